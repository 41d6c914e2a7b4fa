// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed inputs of the fuzz targets from bases the fixture builder
// makes the way the mail software does: both layouts, deleted mail at every
// position of the free chain, frames reused with slack, an empty and a full
// base, and a few damaged ones so that the fuzzer starts next to the
// refusals too.  Usage: tavrin-fuzz-seeds CORPUS_DIR (writes seed-* files
// into CORPUS_DIR/<target>/).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "tests/support/fixture.h"

using fixture::Base;
using fixture::Layout;

namespace {

struct Seed {
    std::string name;
    Base base;
};

const char* const kCharsets[] = {"CP850 2", "CP866 2", "UTF-8 4", "LATIN-1 2", ""};

void tossSome(Base& b, std::mt19937& rng, int n, int serial0 = 0) {
    for (int k = 0; k < n; ++k)
        b.toss(fixture::sampleMessage(rng, serial0 + k, kCharsets[(serial0 + k) % 5]));
}

// A short message, so that it fits a freed frame with room to spare.
fixture::Message shortMessage(int serial) {
    fixture::Message m;
    m.from = "Heike Boehm";
    m.to = "All";
    m.subject = "Kurz";
    m.date = fixture::dosDate(2001, 4, 9);
    m.time = fixture::dosTime(10, 20, 30);
    char id[64];
    std::snprintf(id, sizeof id, "MSGID: 2:240/5 %08x", 0x1000u + static_cast<unsigned>(serial));
    m.kludges = {id, "CHRS: CP850 2"};
    m.text = "Ja.\r--- \r * Origin: Kurz (2:240/5)\rSEEN-BY: 240/100\r\x01PATH: 240/5\r";
    return m;
}

std::vector<Seed> seeds() {
    std::vector<Seed> out;
    for (Layout l : {Layout::WithNul, Layout::NoNul}) {
        const std::string p = l == Layout::WithNul ? "nul-" : "nonul-";
        std::mt19937 rng(l == Layout::WithNul ? 11 : 12);
        out.push_back({p + "empty", Base(l)});
        {
            Base b(l);
            tossSome(b, rng, 3);
            b.markRead(1);
            out.push_back({p + "live", b});
        }
        {   // free frames taken from the middle, the head and the tail
            Base b(l);
            tossSome(b, rng, 6);
            b.remove(4);
            b.remove(1);
            b.remove(b.numMsg());
            out.push_back({p + "deleted", b});
        }
        {
            Base b(l);
            tossSome(b, rng, 3);
            while (b.numMsg()) b.remove(1);
            out.push_back({p + "alldeleted", b});
        }
        {   // one reused frame deleted again, one live, both with slack
            Base b(l);
            tossSome(b, rng, 5);
            b.remove(2);
            b.remove(3);
            b.toss(shortMessage(1), true);
            b.toss(shortMessage(2), true);
            b.remove(b.numMsg());
            out.push_back({p + "slack", b});
        }
        {   // num_msg at max_msg: the undelete has to raise the limit
            Base b(l, 4);
            tossSome(b, rng, 5);
            b.remove(2);
            out.push_back({p + "full", b});
        }
    }

    {   // stored without NULs, free-text last kludges glued to the text: the
        // catalogue learns from the live messages
        Base b(Layout::NoNul);
        const char* const lasts[] = {"TID: hpt/lnx 1.9.0-cur 2024-03-02", "PID: GoldED+/LNX 1.1.5-b20070503",
                                     "NOTE: weitergeleitet", "CODEPAGE: CP866", "TID: Mystic BBS 1.12 A48"};
        for (int k = 0; k < 10; ++k) {
            fixture::Message m = shortMessage(100 + k);
            m.kludges.push_back(lasts[k % 5]);
            m.text = (k % 2 ? "Hallo Bernd,\r" : "2 Leute\r") + m.text;
            b.toss(m);
        }
        for (std::uint32_t n : {9u, 7u, 4u, 3u, 1u}) b.remove(n);
        out.push_back({"nonul-glued", b});
    }

    // Damaged bases, built from a sound one.
    auto deleted = [] {
        std::mt19937 rng(13);
        Base b(Layout::NoNul);
        tossSome(b, rng, 5);
        b.remove(2);
        b.remove(b.numMsg());  // the last frame of the file is free
        return b;
    };
    {
        Base b = deleted();
        b.setFrameField(b.baseField(fixture::kLastFreeFrame), fixture::kNext, b.baseField(fixture::kFreeFrame));
        out.push_back({"damaged-freeloop", b});
    }
    {
        Base b = deleted();
        b.sqi().resize((b.numMsg() - 1) * 12);
        out.push_back({"damaged-shortindex", b});
    }
    {
        Base b = deleted();
        b.setFrameField(b.baseField(fixture::kLastFreeFrame), fixture::kFrameLength, 0x00100000);
        out.push_back({"damaged-beyondeof", b});
    }
    {
        Base b = deleted();
        b.setFrameField(b.baseField(fixture::kFreeFrame), fixture::kType, 0);
        out.push_back({"damaged-freetype", b});
    }
    {
        Base b = deleted();
        b.setBaseField(fixture::kLastFrame, b.baseField(fixture::kBeginFrame));
        out.push_back({"damaged-lastframe", b});
    }
    // Damage a writer that trusted the counts, the index or the lengths
    // turned into lost mail: each must be refused with both files as they were.
    {
        Base b = deleted();
        b.setBaseField(fixture::kNumMsg, 1);
        b.setBaseField(fixture::kHighMsg, 1);
        out.push_back({"damaged-countsone", b});
    }
    {
        Base b = deleted();
        b.interruptLastAppend();
        out.push_back({"damaged-countsshort", b});
    }
    {
        Base b = deleted();
        b.setIndexField(2, fixture::kIdxOfs, b.baseField(fixture::kFreeFrame));
        out.push_back({"damaged-indexfree", b});
    }
    {
        Base b = deleted();
        b.setIndexField(2, fixture::kIdxOfs, b.indexOffset(1));
        out.push_back({"damaged-indexdup", b});
    }
    {
        Base b = deleted();
        const std::uint32_t f = b.indexOffset(1);
        b.setFrameField(f, fixture::kMsgLength, b.frameField(f, fixture::kFrameLength) + 200);
        out.push_back({"damaged-msglength", b});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const char* t : {"catalogue", "check", "undelete", "pack", "render"})
        std::filesystem::create_directories(root / t);
    std::vector<fuzz::Bytes> dataFiles;  // the catalogue and the rendering read the data file only
    for (Seed& s : seeds()) {
        const std::string name = "seed-" + s.name;
        if (std::find(dataFiles.begin(), dataFiles.end(), s.base.sqd()) == dataFiles.end()) {
            dataFiles.push_back(s.base.sqd());
            for (const char* t : {"catalogue", "render"})
                fuzz::writeFile((root / t / name).string(), s.base.sqd());
        }
        const fuzz::Bytes both = fuzz::join(s.base.sqd(), s.base.sqi());
        for (const char* t : {"check", "undelete", "pack"})
            fuzz::writeFile((root / t / name).string(), both);
    }
    return 0;
}
