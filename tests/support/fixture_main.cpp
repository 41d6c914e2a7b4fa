// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line front of the test-base builder.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/support/fixture.h"

// Builds either the demo directory or one large base in memory that is saved only after its
// deletions, returning 2 with a usage line for other arguments.
int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "demo" && argc == 3) {
        fixture::buildDemoDirectory(argv[2]);
        return 0;
    }
    if (cmd == "big" && argc == 6) {
        // big DIR AREA MESSAGES DELETED: a large base, deletions spread evenly
        const long total = std::atol(argv[4]), deleted = std::atol(argv[5]);
        // The fixed seed repeats the same random sequence on every run.
        std::mt19937 rng(7);
        fixture::Base b(fixture::Layout::NoNul, 0);
        for (long i = 0; i < total; ++i) b.toss(fixture::sampleMessage(rng, static_cast<int>(i)));
        const long step = deleted > 0 ? total / deleted : 0;
        // Highest number first, since each removal renumbers the later messages: 10 messages with
        // 3 deletions give step 3 and remove 7, 4, 1.
        for (long k = deleted; k-- > 0;) b.remove(static_cast<std::uint32_t>(k * step + 1));
        b.save(argv[2], argv[3]);
        return 0;
    }
    std::fprintf(stderr, "usage: tavrin-fixture demo DIR | big DIR AREA MESSAGES DELETED\n");
    return 2;
}
