// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of the listing and the undelete against their floors, printed
// with the ratio to the floor beside each: a listing as fast as reading the
// data file, an undelete in the desktop program as fast as on the command
// line.  Nothing here passes or fails on a figure.
//
// The floors depend on how a file came into the page cache: written in large
// pieces, as the fixtures are, it is held in large folios and reads up to
// three times faster than after piecewise writes (a tosser's) or after being
// dropped and read back.  A figure and its floor meet the same state; two
// runs need not.
//
//   tavrin-figures --cli PATH [--dir DIR] [--quick] [--no-large] [--large-dir DIR]
//
// The fixtures are generated into DIR (kept for the next run) or into a
// temporary directory: an area of about 33 MB with 4,800 deleted mails in
// CP866 and CP850 and one of 100,000 messages with 25,000 deleted.  One of
// 1,000,000 messages with 250,000 deleted (about 860 MB) is generated into a
// temporary directory for each run and removed after it (--large-dir: kept
// in DIR instead), unless --no-large.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QTableView>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "operations/jobs.h"
#include "platform/file.h"
#include "platform/heap.h"
#include "platform/threads.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/profile.h"
#include "platform/ui/system.h"
#include "preview/preview_dialog.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "tests/support/fixture.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

struct Config {
    std::string cli;
    std::string dir;
    bool quick = false;
    bool large = true;
    int runs = 5;
    std::string largeDir;  // keeps the 1M-message area there instead of a temporary directory
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "tavrin-figures: %s\n", what.c_str());
    std::exit(1);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs a program with its output to /dev/null; the wall time, and the peak
// memory in KiB through maxRss.
double runProgram(const std::vector<std::string>& args, long* maxRss = nullptr,
                  double* cpu = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) die("cannot run " + args[0]);
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&fa);
    if (maxRss) *maxRss = ru.ru_maxrss;
    if (cpu)
        *cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return s;
}


// A figure and its floor measured by turns, so that both meet the same
// state of a machine whose speed drifts (other guests on its host): the
// medians of each.
std::pair<double, double> medianPairs(int runs, const std::function<double()>& figure,
                                      const std::function<double()>& floor) {
    figure();
    floor();
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(figure());
        b.push_back(floor());
    }
    return {median(a), median(b)};
}

void line(const char* what, double figure, const char* floorName, double floor, double target) {
    const double ratio = figure / floor;
    std::printf("%-44s %9.1f ms   %-28s %9.1f ms   %5.2fx  (target <= %.1fx)%s\n", what,
                figure * 1e3, floorName, floor * 1e3, ratio, target, ratio <= target ? "" : "  OVER");
}

struct Fixture {
    std::string name;
    long messages;
    long deleted;
    std::size_t minText;
    bool mixedCharsets;
    std::string dir;  // where it is generated
    long listRss = 0, catRss = 0;  // peak memory of list --json and of cat, KiB
};

// Deletes the messages numbered in order (1-based, as tossed, none deleted
// before) the way the mail software deletes, but rewrites the index once at
// the end instead of shifting it at every delete.
void removeAll(fixture::Base& b, const std::vector<std::uint32_t>& order) {
    using namespace fixture;
    const std::uint32_t count = b.numMsg();
    std::vector<std::uint32_t> offsets(count);
    for (std::uint32_t n = 1; n <= count; ++n) offsets[n - 1] = b.indexOffset(n);
    std::vector<bool> gone(count);
    for (const std::uint32_t n : order) {
        const std::uint32_t f = offsets[n - 1];
        gone[n - 1] = true;
        const std::uint32_t p = b.frameField(f, kPrev), nx = b.frameField(f, kNext);
        if (p) b.setFrameField(p, kNext, nx); else b.setBaseField(kBeginFrame, nx);
        if (nx) b.setFrameField(nx, kPrev, p); else b.setBaseField(kLastFrame, p);
        if (b.baseField(kFreeFrame) == 0) {
            b.setBaseField(kFreeFrame, f);
            b.setFrameField(f, kPrev, 0);
        } else {
            b.setFrameField(b.baseField(kLastFreeFrame), kNext, f);
            b.setFrameField(f, kPrev, b.baseField(kLastFreeFrame));
        }
        b.setFrameField(f, kNext, 0);
        b.setBaseField(kLastFreeFrame, f);
        b.setFrameField(f, kType, 1);
        b.setFrameField(f, kMsgLength, 0);
        b.setFrameField(f, kClen, 0);
    }
    std::vector<std::uint8_t>& sqi = b.sqi();
    std::size_t kept = 0;
    for (std::uint32_t n = 0; n < count; ++n)
        if (!gone[n]) std::memmove(sqi.data() + 12 * kept++, sqi.data() + 12 * n, 12);
    for (std::size_t r = kept; r < count; ++r) {
        const std::uint8_t blank[12] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(sqi.data() + 12 * r, blank, 12);
    }
    b.setBaseField(kNumMsg, static_cast<std::uint32_t>(kept));
    b.setBaseField(kHighMsg, static_cast<std::uint32_t>(kept));
}

// Generates DIR/NAME.sqd/.sqi unless present.  Deleted mails are picked at
// random, so that the free chain jumps about the file.
void generate(const std::string& dir, const Fixture& f) {
    if (fs::exists(dir + "/" + f.name + ".sqd") && fs::exists(dir + "/" + f.name + ".sqi")) return;
    std::fprintf(stderr, "generating %s (%ld messages, %ld deleted)...\n", f.name.c_str(), f.messages,
                 f.deleted);
    fixture::Base b(fixture::Layout::NoNul);
    std::mt19937 rng(static_cast<unsigned>(f.messages));
    auto charset = [&](long i) { return f.mixedCharsets && (i % 2) ? "CP866 2" : "CP850 2"; };
    if (f.messages > 200000) {
        // A pool of samples tossed over and over (a sample costs far more
        // than its toss), and the deleted ones all removed at once.
        std::vector<fixture::Message> pool;
        for (int i = 0; i < 4096; ++i) pool.push_back(fixture::sampleMessage(rng, i, charset(i), f.minText));
        for (long i = 0; i < f.messages; ++i) b.toss(pool[static_cast<std::size_t>(i % 4096)]);
        std::vector<std::uint32_t> all(static_cast<std::size_t>(f.messages));
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint32_t>(i + 1);
        std::shuffle(all.begin(), all.end(), rng);
        all.resize(static_cast<std::size_t>(f.deleted));
        removeAll(b, all);
        b.save(dir, f.name);
        return;
    }
    for (long i = 0; i < f.messages; ++i) b.toss(fixture::sampleMessage(rng, static_cast<int>(i), charset(i), f.minText));
    // Removing shifts the later index records.
    for (long k = 0; k < f.deleted; ++k) {
        const std::uint32_t n = b.numMsg();
        b.remove(n - static_cast<std::uint32_t>(rng() % n));
    }
    b.save(dir, f.name);
}

double sequentialRead(const std::string& path) {
    return seconds([&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        static std::vector<char> buf(1 << 20);
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
    });
}

// The data file read as the listing reads it, without looking at a byte:
// in pieces of some 4 MiB (at least two, at most 64) taken in turn by two
// threads, 256 KiB at a time.  How much of the listing's time is the copy
// out of the page cache alone.
double readOnTwoThreads(const std::string& path) {
    constexpr std::size_t kChunk = 256u << 10;
    static std::vector<char> bufs[2] = {std::vector<char>(kChunk), std::vector<char>(kChunk)};
    return seconds([&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const off_t end = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
        if (end < 0) die("cannot read " + path);
        const std::size_t size = static_cast<std::size_t>(end);
        const std::size_t pieces = std::clamp<std::size_t>(size / (4u << 20), 2, 64);
        const std::size_t piece = size / pieces + 1;
        std::atomic<std::size_t> next{0};
        auto work = [&](std::vector<char>& buf) {
            for (std::size_t p; (p = next.fetch_add(1)) < pieces;) {
                const std::size_t end = std::min(size, (p + 1) * piece);
                for (std::size_t at = p * piece; at < end; at += kChunk)
                    if (::pread(fd, buf.data(), std::min(kChunk, end - at), static_cast<off_t>(at)) <= 0) break;
            }
        };
        std::thread helper([&] { work(bufs[1]); });
        platform::RunBesideCaller(helper.native_handle());  // as the listing's helper
        work(bufs[0]);
        helper.join();
        ::close(fd);
    });
}

// The whole process of tavrin-cli against cat.  Run before this process
// grows: a child starts with its parent's memory counted in its peak.
void commandLineFigures(const Config& cfg, Fixture& f) {
    const std::string sqd = f.dir + "/" + f.name + ".sqd";
    const double size = static_cast<double>(fs::file_size(sqd));
    std::printf("\n%s: %.1f MB, %ld messages, %ld deleted\n", f.name.c_str(), size / 1e6, f.messages,
                f.deleted);
    std::vector<double> catCpu, listCpu;
    long rss = 0, catRss = 0;
    const auto [list, cat] = medianPairs(
        cfg.runs,
        [&] {
            double c = 0;
            const double s = runProgram({cfg.cli, "list", "--json", f.dir, f.name}, &rss, &c);
            listCpu.push_back(c);
            return s;
        },
        [&] {
            double c = 0;
            const double s = runProgram({"/bin/cat", sqd}, &catRss, &c);
            catCpu.push_back(c);
            return s;
        });
    line("tavrin-cli list --json (whole process)", list, "cat of the data file", cat, 3.0);
    // On a machine busy with other work the wall times wait for the CPU;
    // the processor time shows that.  A large listing runs on two cores, so
    // its processor time is the work of both, not a figure with a target.
    std::printf("%-44s %9.1f ms   %-28s %9.1f ms   %5.2fx\n", "  the same, processor time of all threads",
                median(listCpu) * 1e3, "cat, processor time", median(catCpu) * 1e3,
                median(listCpu) / median(catCpu));
    f.listRss = rss;
    f.catRss = catRss;
}

// The listing inside the process against one sequential read of the file.
void inProcessFigures(const Config& cfg, const Fixture& f) {
    const std::string sqd = f.dir + "/" + f.name + ".sqd";
    std::size_t entries = 0, held = 0;
    const auto [inProcess, read] = medianPairs(
        cfg.runs,
        [&] {
            squish::MailCatalogue mails;
            const double s = seconds([&] { ops::ListDeletedMails(sqd, mails); });
            entries = mails.size();
            held = mails.memoryUsed();
            return s;
        },
        [&] { return sequentialRead(sqd); });
    const double catalogue = static_cast<double>(held) / 1024;
    std::printf("\n%s: %zu entries, catalogue %.0f KiB\n", f.name.c_str(), entries, catalogue);
    line("catalogue in process (decoded)", inProcess, "sequential read", read, 1.5);
    // No target: shows what is left for the mails once the bytes are in.
    const auto [copy, read2] = medianPairs(cfg.runs, [&] { return readOnTwoThreads(sqd); },
                                           [&] { return sequentialRead(sqd); });
    std::printf("%-44s %9.1f ms   %-28s %9.1f ms   %5.2fx\n", "  of which the same reads alone, two threads",
                copy * 1e3, "sequential read", read2 * 1e3, copy / read2);
    // The JSON is streamed: list --json needs the catalogue and what any
    // small program needs (cat's peak stands for that), not more.
    const double floor = catalogue + static_cast<double>(f.catRss);
    std::printf("%-44s %9ld KiB   %-28s %9.0f KiB   %5.2fx\n", "peak memory of list --json", f.listRss,
                "catalogue + peak of cat", floor, static_cast<double>(f.listRss) / floor);
}

// The desktop program's undelete of every deleted mail of the area against
// tavrin-cli's, each on a fresh copy; the job time is as long as the area is
// held against the mail software.
void undeleteFigures(const Config& cfg, const Fixture& f, int argc, char** argv) {
    QApplication qapp(argc, argv);
    const fs::path work = fs::path(cfg.dir) / "undelete-work";
    auto freshCopy = [&] {
        fs::remove_all(work);
        fs::create_directories(work);
        for (const char* ext : {".sqd", ".sqi"})
            fs::copy_file(cfg.dir + "/" + f.name + ext, work / (f.name + ext));
    };
    std::vector<double> cliTimes, guiTimes;
    for (int run = 0; run < 3; ++run) {
        freshCopy();
        cliTimes.push_back(runProgram({cfg.cli, "undelete", "--all", work.string(), f.name}));
    }

    RegisterUndeleteAndPreview();
    platform::ui::SetProfilePath(QString::fromStdString((work.parent_path() / "figures.ini").string()));
    platform::ui::SetMessageBoxHook([](const platform::ui::MessageBoxRequest&) { return 1; });
    for (int run = 0; run < 3; ++run) {
        freshCopy();
        Settings s;
        std::snprintf(s.echomailDir, sizeof s.echomailDir, "%s/", work.c_str());
        platform::ui::WriteProfileData(QString::fromUtf8(resources::FindString(ids::STR_TITLE)),
                                       QString::fromUtf8(resources::FindString(ids::STR_KEY_DATA)),
                                       EncodeSettings(s));
        std::unique_ptr<Program> prog = StartProgram();
        auto idle = [&] {
            while (prog->app->busy != 0 || platform::ui::RunningThreads() != 0) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::usleep(100);
            }
            QCoreApplication::processEvents();
        };
        idle();
        prog->app->hwndAreaCombo->list()->setCurrentRow(0);
        prog->hwndMain->sendCommand(ids::PB_SHOW_DELETED);
        idle();
        prog->app->hwndContainer->leftView()->selectAll();
        const unsigned listed = prog->app->hwndContainer->recordCount();
        guiTimes.push_back(seconds([&] {
            prog->hwndMain->sendCommand(ids::PB_UNDELETE);
            idle();
        }));
        if (prog->app->hwndContainer->recordCount() != 0 || listed == 0)
            std::fprintf(stderr, "warning: %u of %u records left after the undelete\n",
                         prog->app->hwndContainer->recordCount(), listed);
        prog->hwndMain->send({platform::ui::DlgMsg::Close});
        prog.reset();
    }
    fs::remove_all(work);
    const double cli = median(cliTimes), gui = median(guiTimes);
    std::printf("\nundelete of all %ld deleted mails of %s\n", f.deleted, f.name.c_str());
    line("desktop program (job, area held)", gui, "tavrin-cli undelete --all", cli, 1.5);
    std::printf("%-44s %9.1f ms   %-28s %9.1f ms   (target <= 1000 ms each)\n",
                "longest hold: desktop", gui * 1e3, "command line (whole process)", cli * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    Config cfg;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cli" && i + 1 < argc) cfg.cli = argv[++i];
        else if (a == "--dir" && i + 1 < argc) cfg.dir = argv[++i];
        else if (a == "--quick") cfg.quick = true;
        else if (a == "--large") cfg.large = true;
        else if (a == "--no-large") cfg.large = false;
        else if (a == "--large-dir" && i + 1 < argc) cfg.largeDir = argv[++i];
        else die("usage: tavrin-figures --cli PATH [--dir DIR] [--quick] [--no-large] [--large-dir DIR]");
    }
    if (cfg.cli.empty()) die("--cli PATH is needed");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bool temporary = false;
    if (cfg.dir.empty()) {
        cfg.dir = (fs::temp_directory_path() / ("tavrin-figures-" + std::to_string(::getpid()))).string();
        temporary = true;
    }
    fs::create_directories(cfg.dir);
    if (cfg.quick) cfg.runs = 1;

    // About 33 MB with 4,800 deleted mails, CP866 and CP850 mixed.
    const Fixture area33{cfg.quick ? "mixed-small" : "mixed33mb", cfg.quick ? 2000 : 19000,
                         cfg.quick ? 480 : 4800, 1500, true, cfg.dir};
    std::vector<Fixture> listings = {area33};
    if (!cfg.quick) listings.push_back({"msgs100k", 100000, 25000, 0, true, cfg.dir});
    // Too large to keep: made for this run only.
    const std::string largeDir =
        !cfg.largeDir.empty()
            ? cfg.largeDir
            : (fs::temp_directory_path() / ("tavrin-figures-1m-" + std::to_string(::getpid()))).string();
    if (cfg.large && !cfg.quick) {
        fs::create_directories(largeDir);
        listings.push_back({"msgs1m", 1000000, 250000, 0, true, largeDir});
    }
    // Generated in a child, so that this process stays small for the
    // memory figures of the processes it starts.
    if (const pid_t gen = ::fork(); gen == 0) {
        for (const Fixture& f : listings) generate(f.dir, f);
        std::_Exit(0);
    } else {
        int status = 0;
        ::waitpid(gen, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("generating the fixtures failed");
    }

    std::printf("figures (median of %d warm runs; ratio = figure / floor)\n", cfg.runs);
    for (Fixture& f : listings) commandLineFigures(cfg, f);
    // The heap as both programs keep it: a listing reuses the memory of the
    // one before.
    platform::KeepHeapForListings();
    for (const Fixture& f : listings) inProcessFigures(cfg, f);
    if (cfg.largeDir.empty()) fs::remove_all(largeDir);
    undeleteFigures(cfg, area33, argc, argv);
    if (temporary) fs::remove_all(cfg.dir);
    return 0;
}
