// SPDX-License-Identifier: GPL-3.0-or-later
// Speed and memory of the base operations on a large area, printed as a
// table.  Nothing here passes or fails on a figure: the figures are for
// people to watch.
//
//   tavrin-bench [--quick] [--dir DIR] [--only catalogue|pack|undelete]
//
// The base (100,000 messages, 25,000 deleted; 10,000 / 2,500 with --quick)
// is built in DIR and kept there for the next run, or in a temporary
// directory that is removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "squish/catalogue.h"
#include "squish/check.h"
#include "squish/learned_kludges.h"
#include "squish/pack.h"
#include "squish/readahead.h"
#include "squish/undelete.h"
#include "tests/support/fixture.h"

namespace fs = std::filesystem;
using platform::Access;
using platform::Share;

namespace {

// Times listing, packing and undeleting on a generated message base and sets the results beside
// plain file reads and copies of the same data. main fills one Config, reuses or builds the base,
// then passes the Config to the three bench functions, which print their rows as they finish. The
// catalogue part reads the base in place, while pack and undelete work on copies named PACK and
// UNDEL, so the base stays fit for another run. Checks sit outside the timed lambdas, and a failed
// one ends the program through die. The catalogue part has to come first, because its memory
// figure is the rise of a process-wide peak.
struct Config {
    bool quick = false;
    std::string dir;  // empty: a temporary one
    std::string only;  // one part of the benchmark, empty: all
    // buildBase divides messages by deleted to space the deletions, so deleted must be above zero
    // and no larger than messages.
    long messages = 100000;
    long deleted = 25000;
    // The run counts must be at least 1, since median has no answer for an empty list.
    int catalogueRuns = 7;
    int packRuns = 3;
    int undeleteRuns = 3;
    // Keep these ascending and no larger than deleted: the closing ratio divides the last entry's
    // time by the first's, and benchUndelete stops when a count exceeds the catalogue.
    std::vector<long> undeleteCounts = {1000, 10000};
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "tavrin-bench: %s\n", what.c_str());
    std::exit(1);
}

// The steady clock does not jump when the system time is set, so a difference of two readings is a
// true duration.
double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes its own copy to sort, leaving the caller's run order alone. The list must not be empty. An
// odd count gives the middle value, an even one the mean of the middle two: 1, 2, 3, 4 gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// This is a high-water mark that does not fall when memory is freed. A difference of two calls
// therefore shows only growth beyond the earlier peak.
long peakRssKiB() {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Picks the unit by size: 0.0005 prints as 500.0 us, 0.25 as 250.0 ms and 3 as 3.00 s.
std::string human(double s) {
    char buf[32];
    if (s < 1e-3) std::snprintf(buf, sizeof buf, "%.1f us", s * 1e6);
    else if (s < 1) std::snprintf(buf, sizeof buf, "%.1f ms", s * 1e3);
    else std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

std::string mib(double bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return buf;
}

void row(const std::string& what, const std::string& value, const std::string& note = "") {
    std::printf("  %-46s %12s   %s\n", what.c_str(), value.c_str(), note.c_str());
}

// The system's copy as cp does it: copy_file_range, read/write where the
// kernel cannot, then flushed to the disk.
void systemCopy(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) die("cannot copy " + from + " to " + to + ": " + std::strerror(errno));
    bool plain = false;
    for (;;) {
        // With null offsets the call uses and advances both descriptors' own positions, so
        // repeating it continues where the last piece ended. One call may copy less than the 1 GiB
        // asked for; zero means the end of the input.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) break;
        if (n < 0) {
            // These errors mean that this kernel or pair of files cannot do the call, so the plain
            // loop takes over. Any other error is a real failure and ends the run.
            if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP) {
                plain = true;
                break;
            }
            die("copy_file_range: " + std::string(std::strerror(errno)));
        }
    }
    if (plain) {
        // The fallback starts again from nothing: the input is rewound and the output cut to zero
        // length, whatever the first loop had already copied.
        std::vector<char> buf(1 << 20);
        ::lseek(in, 0, SEEK_SET);
        ::ftruncate(out, 0);
        for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
            if (::write(out, buf.data(), static_cast<std::size_t>(n)) != n) die("cannot write " + to);
    }
    // The flush belongs to the measured work, because benchPack uses this function as the floor
    // for a pack.
    if (::fsync(out) != 0) die("cannot flush " + to);
    ::close(in);
    ::close(out);
}

// A copy of the base to work on, flushed so that its dirty pages are not
// paid for by the next timed step.
void freshCopy(const std::string& dir, const std::string& from, const std::string& to) {
    // The backup files go too, so that nothing left by an earlier pack under this name meets the
    // next one. Removing a file that does not exist is no error here.
    for (const char* ext : {".sqd", ".sqi", squish::kDataBackupExt, squish::kIndexBackupExt})
        fs::remove(dir + "/" + to + ext);
    for (const char* ext : {".sqd", ".sqi"}) systemCopy(dir + "/" + from + ext, dir + "/" + to + ext);
    ::sync();
}

// Meant for the working copies PACK and UNDEL. It leaves a .stamp file alone.
void removeArea(const std::string& dir, const std::string& area) {
    for (const char* ext : {".sqd", ".sqi", squish::kDataBackupExt, squish::kIndexBackupExt})
        fs::remove(dir + "/" + area + ext);
}

// Any return code but NO_ERROR ends the program, so callers go on without a check of their own.
std::unique_ptr<platform::File> openFile(const std::string& path, Access a, Share s) {
    std::unique_ptr<platform::File> f;
    if (platform::ApiRet rc = platform::File::open(path, a, s, f); rc != platform::NO_ERROR)
        die("cannot open " + path + " (" + std::to_string(rc) + ")");
    return f;
}

// Opens both files with writers denied, so handles that write to the area have to be closed before
// this is called.
void expectSound(const std::string& dir, const std::string& area, const char* after) {
    auto d = openFile(dir + "/" + area + ".sqd", Access::Read, Share::DenyWrite);
    auto i = openFile(dir + "/" + area + ".sqi", Access::Read, Share::DenyWrite);
    const squish::CheckReport r = squish::CheckBase(*d, *i);
    if (!r.ok()) die(std::string("the base is damaged after ") + after + ": " + r.problems.front());
}

// Echomail as it comes: mostly short messages, some with long quotes, a
// few very long ones; mostly CP850, some other character sets.
fixture::Message realisticMessage(std::mt19937& rng, int serial) {
    static const char* const kCharsets[] = {"CP850 2", "CP850 2", "CP850 2", "LATIN-1 2", "CP866 2", "UTF-8 4"};
    // One draw from 0 to 99 sets the length class: 95 and up (5%) asks for 4000 to 11999 as the
    // minimum text, 70 to 94 (25%) for 1000 to 2999, and the rest for none.
    const unsigned r = rng() % 100;
    std::size_t minText = 0;
    if (r >= 95) minText = 4000 + rng() % 8000;
    else if (r >= 70) minText = 1000 + rng() % 2000;
    return fixture::sampleMessage(rng, serial, kCharsets[rng() % 6], minText);
}

// Built in a child process, so that the peak memory of this process shows
// the measurements and not the builder.
void buildBase(const Config& c, const std::string& dir, const std::string& area) {
    // Output still buffered at the fork would exist in both processes, and the child's own flush
    // would print it a second time.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        // The fixed seed makes every build draw the same sequence, so bases of the same size are
        // comparable between runs.
        std::mt19937 rng(1996);
        fixture::Base b(fixture::Layout::NoNul, 0);
        for (long i = 0; i < c.messages; ++i) b.toss(realisticMessage(rng, static_cast<int>(i)));
        // deletions spread evenly over the area, the free chain in file order
        const long step = c.messages / c.deleted;
        // Runs from the highest number down, so a removal does not renumber the messages still to
        // be removed. With 100,000 and 25,000 the step is 4 and the numbers go 99997, 99993, down
        // to 1.
        for (long k = c.deleted; k-- > 0;) b.remove(static_cast<std::uint32_t>(k * step + 1));
        b.save(dir, area);
        // _exit skips the usual flushing of stdio buffers, so it is done by hand first.
        std::fflush(nullptr);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A die in the child comes back as exit status 1, and a child killed by a signal fails the
    // first test; both stop the parent before it stamps the base.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("building the base failed");
    ::sync();
}

// Identifies a base by its two counts. A change to the messages or deletions that buildBase
// generates needs a different text here, or a kept base of the old kind would still match.
std::string stamp(const Config& c) {
    return "tavrin-bench base v1 " + std::to_string(c.messages) + " " + std::to_string(c.deleted) + "\n";
}

// A missing stamp reads as an empty string and cannot match, so the base is built again.
bool reusable(const Config& c, const std::string& dir, const std::string& area) {
    std::ifstream in(dir + "/" + area + ".stamp");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s == stamp(c) && fs::exists(dir + "/" + area + ".sqd") && fs::exists(dir + "/" + area + ".sqi");
}

// The caller's buffer sets the piece size and is allocated outside the timed part. Opening and
// closing are timed, as they are in the catalogue functions this is compared with.
double sequentialRead(const std::string& path, std::vector<char>& buf) {
    return seconds([&] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) die("cannot open " + path);
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
    });
}

// The count is taken first and handed to the builder; listing gets the same result from a single
// call.
std::size_t catalogue(const std::string& path) {
    auto f = openFile(path, Access::Read, Share::DenyWrite);
    const std::uint32_t n = squish::CountDeletedMails(*f);
    return squish::BuildDeletedCatalogue(*f, n).size();
}

// What the listing runs: counting and building in one walk.
std::size_t listing(const std::string& path) {
    auto f = openFile(path, Access::Read, Share::DenyWrite);
    return squish::ReadDeletedCatalogue(*f).size();
}

// The walk a listing adds when a deleted message's last kludge runs into its
// text: the last kludges of all live messages.
std::size_t learning(const std::string& path) {
    auto f = openFile(path, Access::Read, Share::DenyWrite);
    // The view refers to the file, so it is declared after it and destroyed before it.
    squish::ReadAheadFile view(*f);
    return squish::LearnKludges(view).size();
}

// The catalogue against one plain read of the data file, cache warm.
void benchCatalogue(const Config& c, const std::string& sqd) {
    char ratio[32];
    // Read before the first catalogue and before the read buffer exists, so the growth is the
    // catalogue's own. A later reading would find the peak already raised.
    const long rss0 = peakRssKiB();
    const std::size_t entries = catalogue(sqd);  // also warms the cache
    const long rssCatalogue = peakRssKiB() - rss0;
    // A wrong count would make the timings describe some other amount of work, so it stops the
    // run.
    if (entries != static_cast<std::size_t>(c.deleted))
        die("the catalogue lists " + std::to_string(entries) + " messages, expected " +
            std::to_string(c.deleted));
    std::vector<char> buf(1 << 20);
    sequentialRead(sqd, buf);
    std::vector<double> tCat, tRead, tList, tLearn;
    std::size_t learned = 0;
    // The four measurements take turns within a round, so a machine that slows down for a while
    // affects them alike and the ratios hold better.
    for (int r = 0; r < c.catalogueRuns; ++r) {
        tRead.push_back(sequentialRead(sqd, buf));
        tCat.push_back(seconds([&] { catalogue(sqd); }));
        tList.push_back(seconds([&] { listing(sqd); }));
        tLearn.push_back(seconds([&] { learned = learning(sqd); }));
    }
    const double cat = median(tCat), rd = median(tRead), lst = median(tList), lrn = median(tLearn);
    std::printf("Catalogue (median of %d warm runs)\n", c.catalogueRuns);
    row("count + build the catalogue (" + std::to_string(entries) + " entries)", human(cat));
    row("one sequential read of the data file (1 MiB)", human(rd));
    std::snprintf(ratio, sizeof ratio, "%.2f", cat / rd);
    row("ratio catalogue / read", ratio, "aim: <= 1");
    row("one walk, as the listing runs it", human(lst));
    std::snprintf(ratio, sizeof ratio, "%.2f", lst / rd);
    row("ratio listing walk / read", ratio);
    row("learn the live messages' last kludges (" + std::to_string(learned) + ")", human(lrn),
        "once per listing, only when a split needs it");
    std::snprintf(ratio, sizeof ratio, "%.2f", (lst + lrn) / rd);
    row("ratio listing walk with learning / read", ratio);
    // The peak is counted in KiB and mib expects bytes, hence the factor.
    row("memory growth of the catalogue", mib(rssCatalogue * 1024.0),
        "(entries alone: " + mib(static_cast<double>(entries * sizeof(squish::DeletedMail))) + ")");
    std::printf("\n");
}

// The pack against its physical floor: a backup plus a rewrite is two
// copies of the data file, each flushed.
void benchPack(const Config& c, const std::string& area, const std::string& sqd) {
    char ratio[32];
    std::vector<double> tPack, tFloor;
    for (int r = 0; r < c.packRuns; ++r) {
        freshCopy(c.dir, area, "PACK");
        squish::Status why;
        int packed = 0;
        tPack.push_back(seconds([&] { packed = squish::PackArea(c.dir, "PACK", &why); }));
        // The return value counts packed areas, and exactly one was asked for.
        if (packed != 1) die("the pack failed: " + why.message);
        // Checked after the first run only and outside the timer; every run starts from an
        // identical copy.
        if (r == 0) expectSound(c.dir, "PACK", "the pack");
        // The packed area is removed and the disk synced before the floor is timed, so the copies
        // do not pay for writes the pack left behind.
        removeArea(c.dir, "PACK");
        fs::remove(c.dir + "/FLOOR1.sqd");
        fs::remove(c.dir + "/FLOOR2.sqd");
        ::sync();
        tFloor.push_back(seconds([&] {
            systemCopy(sqd, c.dir + "/FLOOR1.sqd");
            systemCopy(sqd, c.dir + "/FLOOR2.sqd");
        }));
        fs::remove(c.dir + "/FLOOR1.sqd");
        fs::remove(c.dir + "/FLOOR2.sqd");
    }
    const double pack = median(tPack), floorT = median(tFloor);
    std::printf("Pack (median of %d runs, each on a fresh copy)\n", c.packRuns);
    row("pack the area", human(pack));
    row("copy the data file twice, each flushed", human(floorT), "(copy_file_range + fsync)");
    std::snprintf(ratio, sizeof ratio, "%.2f", pack / floorT);
    row("ratio pack / two copies", ratio, "target: <= 1.25");
    std::printf("\n");
}

// Undeletes spread over the free chain, one job for each count.
void benchUndelete(const Config& c, const std::string& area) {
    char ratio[32];
    std::printf("Undelete (median of %d runs, one job each, on a fresh copy)\n", c.undeleteRuns);
    // The job's start walks the whole free chain once, whatever the count;
    // the growth to watch is that of the undeletes themselves.
    std::vector<double> perMessage;
    for (long count : c.undeleteCounts) {
        std::vector<double> tBegin, tLoop;
        for (int r = 0; r < c.undeleteRuns; ++r) {
            freshCopy(c.dir, area, "UNDEL");
            {
                // This block ends the job and closes over both files before expectSound opens them
                // again with writers denied.
                auto d = openFile(c.dir + "/UNDEL.sqd", Access::ReadWrite, Share::DenyReadWrite);
                auto i = openFile(c.dir + "/UNDEL.sqi", Access::ReadWrite, Share::DenyReadWrite);
                const auto list = squish::ReadDeletedCatalogue(*d);
                // Spreads the picks over the whole catalogue: 25,000 entries give a step of 25 for
                // 1,000 undeletes and 2 for 10,000. The last index, (count - 1) * step, stays
                // inside the list. A step of zero means fewer entries than undeletes.
                const std::size_t step = list.size() / static_cast<std::size_t>(count);
                if (step == 0) die("not enough deleted messages for " + std::to_string(count));
                std::vector<squish::DeletedMail> todo;
                for (long k = 0; k < count; ++k)
                    todo.push_back(list[static_cast<std::size_t>(k) * step]);
                squish::UndeleteJob job(*d, *i);
                // begin has to succeed before the first undelete. It is timed apart because its
                // cost does not depend on the count, and mixing it in would flatter the larger
                // job's time per message.
                tBegin.push_back(seconds([&] {
                    if (squish::Status s = job.begin(); !s) die("undelete refused: " + s.message);
                }));
                long done = 0;
                tLoop.push_back(seconds([&] {
                    std::string reason;
                    squish::Status st;
                    for (const auto& e : todo)
                        if (job.undelete(e, reason, st) == squish::UndeleteJob::Result::Undeleted) ++done;
                }));
                // A refused message costs a different amount of work, so the loop's time counts
                // only if all of them came back.
                if (done != count)
                    die("undeleted " + std::to_string(done) + " of " + std::to_string(count));
            }
            if (r == 0) expectSound(c.dir, "UNDEL", "the undelete");
        }
        removeArea(c.dir, "UNDEL");
        const double b = median(tBegin), l = median(tLoop);
        // Leaves the start out: 0.2 s for 10,000 undeletes is 20 us per message.
        perMessage.push_back(l / static_cast<double>(count));
        row("undelete " + std::to_string(count) + " messages, whole job", human(b + l),
            "start " + human(b) + " + " + human(l / static_cast<double>(count)) + " per message");
    }
    // If the smaller job needs 20 us per message and the larger 30 us, this prints 1.50, which
    // shows a cost that rises with the size of the job.
    std::snprintf(ratio, sizeof ratio, "%.2f", perMessage.back() / perMessage.front());
    row("per-message time, larger job / smaller job", ratio, "linear growth: about 1");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    Config c;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--quick") {
            c.quick = true;
            c.messages = 10000;
            c.deleted = 2500;
            c.catalogueRuns = 3;
            c.packRuns = 1;
            c.undeleteRuns = 1;
            c.undeleteCounts = {100, 1000};
        } else if (arg == "--dir" && a + 1 < argc) {
            c.dir = argv[++a];
        } else if (arg == "--only" && a + 1 < argc) {
            c.only = argv[++a];
            if (c.only != "catalogue" && c.only != "pack" && c.only != "undelete") c.only = "?";
        } else {
            c.only = "?";
        }
    }
    if (c.only == "?") {
        std::fprintf(stderr, "usage: tavrin-bench [--quick] [--dir DIR] [--only catalogue|pack|undelete]\n");
        return 2;
    }
    bool temporary = c.dir.empty();
    if (temporary) {
        std::string tmpl = (fs::temp_directory_path() / "tavrin-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) die("cannot create a temporary directory");
        c.dir = tmpl;
    } else {
        fs::create_directories(c.dir);
    }
    const std::string area = c.quick ? "QUICK" : "BENCH";
    const std::string sqd = c.dir + "/" + area + ".sqd";

    if (!reusable(c, c.dir, area)) {
        std::printf("building the base (%ld messages, %ld deleted) in %s ...\n", c.messages, c.deleted,
                    c.dir.c_str());
        const double t = seconds([&] { buildBase(c, c.dir, area); });
        std::ofstream(c.dir + "/" + area + ".stamp") << stamp(c);
        std::printf("built in %s\n", human(t).c_str());
    }
    const auto dataSize = fs::file_size(sqd);
    const auto indexSize = fs::file_size(c.dir + "/" + area + ".sqi");
    std::printf("\nTavrin benchmark: %ld messages, %ld deleted; data file %s, index %s\n", c.messages,
                c.deleted, mib(static_cast<double>(dataSize)).c_str(),
                mib(static_cast<double>(indexSize)).c_str());
    std::printf("  in %s\n\n", c.dir.c_str());

    // --only runs one part, e.g. under a profiler.
    if (c.only.empty() || c.only == "catalogue") benchCatalogue(c, sqd);
    if (c.only.empty() || c.only == "pack") benchPack(c, area, sqd);
    if (c.only.empty() || c.only == "undelete") benchUndelete(c, area);
    row("peak memory of this process (ru_maxrss)", mib(peakRssKiB() * 1024.0));

    if (temporary) fs::remove_all(c.dir);
    return 0;
}
