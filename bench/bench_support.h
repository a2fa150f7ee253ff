#pragma once
// What every benchmark shares: the clocks, the median, the two run modes, the equality check that
// comes before any timing, the report that judges ratios, and the inventory the store benchmarks
// build.
//
//   int main(int argc, char** argv) {
//       bench::Report report("store", bench::Mode::parse(argc, argv));
//       ...
//       auto result = measured();
//       bench::spoil(result);  // only under KITLIST_BENCH_BREAK
//       if (report.checkEqual("(c) visible items", result, floor())) {
//           auto t = bench::alternate(report.mode(), {.rounds = 31}, [&] { bench::keep(measured()); },
//                                     [&] { bench::keep(floor()); });
//           report.add("(c) visible items", t, 2.0);
//       }
//       return report.finish();
//   }
//
// Full mode (no arguments) times at full size and fails when a ratio is over its limit. --short is
// the smoke run `make test` registers: small sizes, the measured code once, its result checked;
// the time is printed but not judged. Either mode fails when a result differs from its baseline's.
// With KITLIST_BENCH_RESULTS set, every case is also appended to that file as one tab-separated
// line (benchmark, case, ratio, limit, verdict), which `make bench` gathers into one table.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/entry.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/kitbag_model.h"
#include "platform/runtime/service_check.h"
#include "platform/store/store.h"

namespace bench {

// ---- clocks ----

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall seconds that f takes.
template <class F>
double secondsOf(F&& f) {
    const auto t0 = Clock::now();
    f();
    return seconds(Clock::now() - t0);
}

// CPU seconds used so far by this thread and by the whole process.
struct Cpu {
    double thread = 0, process = 0;
};

inline double cpuClock(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline Cpu cpuNow() { return {cpuClock(CLOCK_THREAD_CPUTIME_ID), cpuClock(CLOCK_PROCESS_CPUTIME_ID)}; }

// CPU seconds that f takes in the whole process, its other threads included: what it costs without
// the waits for the disk or for a busy machine to hand a thread a core.
template <class F>
double cpuSecondsOf(F&& f) {
    const double t0 = cpuClock(CLOCK_PROCESS_CPUTIME_ID);
    f();
    return cpuClock(CLOCK_PROCESS_CPUTIME_ID) - t0;
}

// CPU seconds that f takes on this thread alone: for work done on one thread, without the waits for
// a busy machine to hand the thread a core.
template <class F>
double threadCpuSecondsOf(F&& f) {
    const double t0 = cpuClock(CLOCK_THREAD_CPUTIME_ID);
    f();
    return cpuClock(CLOCK_THREAD_CPUTIME_ID) - t0;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Keeps a result alive so the optimizer cannot drop the work that made it.
template <class T>
inline void keep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

// Measured and baseline times of the runs of one case, taken alternately so that neither profits
// alone from a warm cache.
struct Timings {
    std::vector<double> measured, baseline;
    bool slowed = false;    // the measured side ran twice a round (KITLIST_BENCH_SLOW)
    bool quickest = false;  // the quickest round of each side decides (Rounds::quickest)
    void add(double m, double b) {
        measured.push_back(m);
        baseline.push_back(b);
    }
};

// How a case's sides are timed. Every benchmark times through alternate() below, so that all of them
// measure one way: CPU time of the thread that does the work unless the case says otherwise.
enum class On {
    thread,   // CPU time of the calling thread: work done on it, whatever else the machine runs
    process,  // CPU time of the whole process: work the side hands to threads of its own
    wall,     // wall time: only where waiting is the point, and the case says so
};

// The clock a case is timed on, read now in seconds.
inline double clockNow(On on) {
    switch (on) {
        case On::thread: return cpuClock(CLOCK_THREAD_CPUTIME_ID);
        case On::process: return cpuClock(CLOCK_PROCESS_CPUTIME_ID);
        case On::wall: break;
    }
    return seconds(Clock::now().time_since_epoch());
}

template <class F>
double timeOf(On on, F&& f) {
    const double t0 = clockNow(on);
    f();
    return clockNow(on) - t0;
}

// Keeps this thread busy until `on` has advanced by `s` seconds: a pass of exactly that cost.
inline void burn(On on, double s) {
    const double until = clockNow(on) + s;
    volatile std::uint64_t spin = 0;
    while (clockNow(on) < until)
        for (int i = 0; i < 256; ++i) spin = spin + 1;
}

// ---- a deliberately broken result ----

// KITLIST_BENCH_BREAK set: each benchmark spoils its measured side's result before the check, which
// must then fail; `make test` runs every benchmark so once and expects that failure. "1" (or any
// value no benchmark names) spoils every case's result the plain way (spoil() below: a row
// dropped); a named fault ("weight", "swap", ...) is one a benchmark plants itself where it says so
// (Report::plant), in the cases it names.
inline std::string_view breakingWith() {
    static const std::string fault = [] {
        const char* v = std::getenv("KITLIST_BENCH_BREAK");
        return std::string(v && *v && std::strcmp(v, "0") != 0 ? v : "");
    }();
    return fault;
}
inline bool breaking() { return !breakingWith().empty(); }

// The faults benchmarks plant by name; any other value of KITLIST_BENCH_BREAK spoils the plain way.
inline constexpr std::string_view kNamedFaults[] = {"weight", "category", "location", "label", "swap",
                                                    "title",  "order",    "copy",     "frame", "stale",
                                                    "uuid",   "mode",     "leak",     "slower"};

inline bool spoiling() {
    if (!breaking()) return false;
    for (std::string_view named : kNamedFaults)
        if (breakingWith() == named) return false;
    return true;
}

// A result with its last row dropped (an empty one gains a row), as a faulty measured side might
// give it; nothing when not breaking.
template <class T>
void spoil(std::vector<T>& rows) {
    if (!spoiling()) return;
    if (rows.empty())
        rows.emplace_back();
    else
        rows.pop_back();
}
inline void spoil(std::string& text) {
    if (!spoiling()) return;
    if (text.empty())
        text = "?";
    else
        text.pop_back();
}
// One value changed.
template <class T>
requires std::is_arithmetic_v<T>
void spoil(T& value) {
    if (spoiling()) value = static_cast<T>(value + 1);
}

// ---- a deliberately slowed measured side ----

// KITLIST_BENCH_SLOW set: the measured side costs twice what it did, as a pass of the same cost added
// by mistake would; every case's limit must then catch it (scripts/run-benchmarks.sh --slowed expects
// every verdict over). alternate() follows each measured run with a busy pass of exactly the time it
// took on the case's clock (running the work itself twice would find the second run warm and cost
// less than double); a case timed otherwise burns its measured side's time once more itself, or has
// its measured time (or its ratio) doubled when reported. A memory case holds as much memory again
// as its measured side measured (holdMemory), so that the reading itself doubles.
inline bool slowing() {
    static const bool on = [] {
        const char* v = std::getenv("KITLIST_BENCH_SLOW");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return on;
}

// ---- memory held on purpose ----

// Holds `bytes` more of heap, every page written so that it is resident, until the process ends: a
// leak planted where a benchmark asks for one (KITLIST_BENCH_BREAK=leak), or under KITLIST_BENCH_SLOW
// the measured side holding as much again as it measured (a memory case's 2x).
inline void holdMemory(std::size_t bytes) {
    static std::vector<std::unique_ptr<unsigned char[]>> held;
    if (bytes == 0) return;
    auto block = std::make_unique_for_overwrite<unsigned char[]>(bytes);
    const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    for (std::size_t at = 0; at < bytes; at += static_cast<std::size_t>(page)) block[at] = 1;
    block[bytes - 1] = 1;
    keep(block);
    held.push_back(std::move(block));
}

// ---- modes and the report ----

// What this benchmark was built with that it then times beside the app's code (the tests' checks, the
// sanitizers, no optimisation; bench/CMakeLists.txt), or nothing for a build fit to measure.
inline const char* checkedBuild() {
#ifdef KITLIST_BENCH_CHECKED_BUILD
    return KITLIST_BENCH_CHECKED_BUILD;
#else
    return nullptr;
#endif
}

struct Mode {
    bool smoke = false;

    static Mode parse(int argc, char** argv) {
        Mode m;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--short") == 0) m.smoke = true;
        return m;
    }
    // How often a timed loop runs: once in the smoke run.
    int runs(int full) const { return smoke ? 1 : full; }
    template <class T>
    T pick(T smokeValue, T fullValue) const {
        return smoke ? smokeValue : fullValue;
    }
};

// How often alternate() times a case: untimed warm-up rounds first (both sides), then `rounds`
// timed ones; the median of the timed rounds decides. The smoke run times one round and warms none.
struct Rounds {
    int rounds = 31;
    int warmup = 2;
    On on = On::thread;
    // The quickest round of each side decides, not the median: for work whose time a busy machine
    // only ever lengthens (threads handing work to each other), the least disturbed round.
    bool quickest = false;
    // The measured side runs its work twice itself under KITLIST_BENCH_SLOW (a side that cannot
    // simply be called twice, such as a tap prepared ahead of each round).
    bool slowsItself = false;
};

// The one way every benchmark measures: `before` (untimed, e.g. a tap the screen reloads after) runs
// ahead of each round, then both sides are timed, the side that goes first taking turns, so neither
// profits alone from a warm cache or a quiet moment of the machine.
template <class M, class F, class B>
Timings alternate(const Mode& mode, Rounds r, M&& measured, F&& floor, B&& before) {
    Timings t;
    t.slowed = slowing();
    t.quickest = r.quickest;
    auto side = [&] {
        if (!t.slowed || r.slowsItself) {
            measured();
            return;
        }
        const double t0 = clockNow(r.on);
        measured();
        burn(r.on, clockNow(r.on) - t0);
    };
    if (!mode.smoke)
        for (int i = 0; i < r.warmup; ++i) {
            before();
            measured();
            before();
            floor();
        }
    const int rounds = mode.runs(r.rounds);
    for (int run = 0; run < rounds; ++run) {
        before();
        double m = 0, b = 0;
        if (run % 2) {
            b = timeOf(r.on, floor);
            m = timeOf(r.on, side);
        } else {
            m = timeOf(r.on, side);
            b = timeOf(r.on, floor);
        }
        t.add(m, b);
    }
    return t;
}
template <class M, class F>
Timings alternate(const Mode& mode, Rounds r, M&& measured, F&& floor) {
    return alternate(mode, r, measured, floor, [] {});
}

class Report {
public:
    // How finish() ends when a result differed from its floor's (1 when only a ratio is over), and
    // when every case caught a deliberately broken result.
    static constexpr int kDiffers = 3;
    static constexpr int kCaughtBroken = 3;

    Report(std::string benchmark, Mode mode) : benchmark_(std::move(benchmark)), mode_(mode) {}

    const Mode& mode() const { return mode_; }

    // True when the named fault is to be planted in this case (KITLIST_BENCH_BREAK=fault); the case
    // must then catch it. Every case that plants a fault must fail its check for the run to pass.
    bool plant(std::string_view fault, std::string_view caseName) {
        if (breakingWith() != fault) return false;
        planted_.push_back({std::string(caseName), false});
        return true;
    }
    // The same for a fault that no result shows, only the case's ratio (memory kept, a side slowed):
    // it is caught when the ratio is over its limit, judged for it even in the smoke run.
    bool plantInRatio(std::string_view fault, std::string_view caseName) {
        if (breakingWith() != fault) return false;
        planted_.push_back({std::string(caseName), true});
        return true;
    }

    // A line printed with the results (sizes, a sample).
    void note(std::string line) { notes_.push_back(std::move(line)); }

    // Compares what the measured code returned with what its baseline returned; a difference is a
    // failed case, and the caller times nothing of it.
    template <class A, class B>
    bool checkEqual(std::string_view caseName, const A& measured, const B& baseline) {
        if (measured == baseline) return true;
        differs(caseName, "the measured code and its baseline give different results");
        return false;
    }

    // A result that is wrong on its own (not what the case built).
    void differs(std::string_view caseName, std::string_view why) {
        rows_.push_back({std::string(caseName), 0, 0, 0, 0, std::string(why)});
    }

    // A case timed against its baseline: the ratio of the medians (of the quickest rounds when the
    // case asked for them).
    void add(std::string_view caseName, const Timings& t, double limit) {
        auto pick = [&t](const std::vector<double>& v) {
            return t.quickest && !v.empty() ? *std::min_element(v.begin(), v.end()) : median(v);
        };
        const double m = pick(t.measured), b = pick(t.baseline);
        addTimes(caseName, slowing() && !t.slowed ? 2 * m : m, b, limit);
    }
    void add(std::string_view caseName, double measured, double baseline, double limit) {
        addTimes(caseName, slowing() ? 2 * measured : measured, baseline, limit);
    }
    // A case whose ratio is not of two times (per-item time at two sizes, say). Under
    // KITLIST_BENCH_SLOW the ratio is doubled unless the case made its measured side cost twice itself
    // (`slowedItself`: a memory case holding as much again, a side burning its own time once more).
    void addRatio(std::string_view caseName, double ratio, double limit, bool slowedItself = false) {
        rows_.push_back({std::string(caseName), -1, -1, slowing() && !slowedItself ? 2 * ratio : ratio, limit, {}});
    }

    // Prints every case and says how the run ends: 1 when a result differed or (full mode) a ratio
    // is over its limit, else 0.
    int finish() const {
        std::printf("%s benchmark (%s)\n", benchmark_.c_str(), mode_.smoke ? "short: a smoke run, not judged" : "full");
        if (!mode_.smoke && checkedBuild())
            std::printf(
                "  built with %s: the times below include the tests' checks and mean nothing; no ratio is judged\n",
                checkedBuild());
        for (const auto& n : notes_) std::printf("  %s\n", n.c_str());
        bool failed = false;
        std::FILE* table = nullptr;
        if (const char* path = std::getenv("KITLIST_BENCH_RESULTS"); path && *path) table = std::fopen(path, "a");
        for (const Row& r : rows_) {
            const char* verdict = verdictOf(r);
            if (std::strcmp(verdict, "ok") != 0 && std::strcmp(verdict, "not judged") != 0) failed = true;
            if (!r.problem.empty()) {
                std::printf("  %-56s %s: %s\n", r.name.c_str(), verdict, r.problem.c_str());
            } else if (r.measured >= 0) {
                std::printf("  %-56s measured %10.3f ms  baseline %10.3f ms  ratio %6.2f  limit %4.2f  %s\n",
                            r.name.c_str(), r.measured * 1e3, r.baseline * 1e3, r.ratio, r.limit, verdict);
            } else {
                std::printf("  %-56s ratio %6.2f  limit %4.2f  %s\n", r.name.c_str(), r.ratio, r.limit, verdict);
            }
            if (table)
                std::fprintf(table, "%s\t%s\t%.2f\t%.2f\t%s\n", benchmark_.c_str(), r.name.c_str(), r.ratio, r.limit,
                             verdict);
        }
        if (table) std::fclose(table);
        if (rows_.empty()) {
            std::printf("  no case ran\n");
            return 1;
        }
        if (spoiling()) {
            // Every case must have caught the spoilt result.
            bool all = true;
            for (const Row& r : rows_)
                if (r.problem.empty()) {
                    std::printf("  %s: the broken result passed its check\n", r.name.c_str());
                    all = false;
                }
            return all ? kCaughtBroken : 1;
        }
        if (breaking()) {
            // A named fault: every case it was planted in must have caught it.
            if (planted_.empty()) {
                std::printf("  the fault %s was planted nowhere\n", std::string(breakingWith()).c_str());
                return 1;
            }
            bool all = true;
            for (const auto& [name, byRatio] : planted_) {
                const bool caught = std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) {
                    return r.name == name && (!r.problem.empty() || (byRatio && r.ratio > r.limit));
                });
                if (!caught) {
                    std::printf("  %s: the planted fault %s passed its check\n", name.c_str(),
                                std::string(breakingWith()).c_str());
                    all = false;
                }
            }
            return all ? kCaughtBroken : 1;
        }
        bool differed = false;
        for (const Row& r : rows_) differed = differed || !r.problem.empty();
        return differed ? kDiffers : failed ? 1 : 0;
    }

private:
    struct Row {
        std::string name;
        double measured, baseline, ratio, limit;
        std::string problem;  // set when the case failed before any timing
    };

    void addTimes(std::string_view caseName, double measured, double baseline, double limit) {
        rows_.push_back({std::string(caseName), measured, baseline, baseline > 0 ? measured / baseline : 0, limit, {}});
    }

    const char* verdictOf(const Row& r) const {
        if (!r.problem.empty()) return "DIFFERS";
        if (mode_.smoke) return "not judged";
        // A full run of a checked build ends as a failure: `make bench` must not pass on figures
        // that mean nothing.
        if (checkedBuild()) return "CHECKED BUILD";
        if (!(r.ratio > 0)) return "NO TIME";  // a baseline too fast to time judges nothing
        return r.ratio > r.limit ? "OVER" : "ok";
    }

    std::string benchmark_;
    Mode mode_;
    std::vector<Row> rows_;
    std::vector<std::string> notes_;
    std::vector<std::pair<std::string, bool>> planted_;  // the case, and whether its ratio shows the fault
};

// Ends the benchmark when what it builds on cannot be made (no store, no file).
[[noreturn]] inline void cannot(const std::string& what) {
    std::fprintf(stderr, "cannot %s\n", what.c_str());
    std::exit(2);
}

// Services this benchmark leaves out on purpose (the watch's feed, the search index): their do-nothing
// stand-ins are part of what it measures, so their use is neither logged as a wiring fault nor allowed to
// print into the results. Any other service used while missing ends the run, as its figures would then
// leave out work the app does.
inline void leaveOut(std::initializer_list<std::string_view> services) {
    std::vector<std::string> names(services.begin(), services.end());
    plat::rt::setMissingServiceHandler([names = std::move(names)](const std::string& service) {
        if (std::find(names.begin(), names.end(), service) != names.end()) return;
        std::fprintf(stderr, "cannot measure: %s is used but was not installed\n", service.c_str());
        std::_Exit(2);
    });
}

// ---- files and stores ----

// A fresh folder (under the temporary folder unless told), removed with its contents at the end of the scope.
class TempDir {
public:
    explicit TempDir(const std::string& prefix,
                     const std::filesystem::path& under = std::filesystem::temp_directory_path()) {
        std::string pattern = (under / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) cannot("make a temporary folder");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::shared_ptr<plat::store::Stack> openStore(const std::filesystem::path& file) {
    auto stack = plat::store::Stack::open(file, loadKitbagModel());
    if (!stack->isOpen()) cannot("open the store: " + stack->openError());
    return stack;
}

inline void saveOrExit(const plat::store::ContextPtr& c) {
    std::string error;
    if (!c->saveToPersistentStoreAndWait(&error)) cannot("save the store: " + error);
}

// Item names: a fifth of them carry accents, some start lower case.
inline constexpr const char* kWords[] = {"Socken",     "Zelt",   "Schlafsack", "Ladegerät", "Müsli",      "Sonnencreme",
                                         "towel",      "Kamera", "jacket",     "Öljacke",   "Stirnlampe", "Messer",
                                         "Zahnbürste", "Buch",   "Tasse",      "Çay"};

struct InventorySize {
    int items, categories, locations;
};

struct Inventory {
    std::vector<std::shared_ptr<KITCategory>> categories;
    std::vector<std::shared_ptr<KITStorageLocation>> locations;
    std::vector<std::shared_ptr<Entry>> items;
};

// Categories and storage locations with names and numbers, and items spread over them in turn: an
// English name of a word and a number, the word as German name, a weight on three in four, and one
// in ten hidden, drawn at random so that every category holds weighed, unweighed, hidden and visible
// items.
inline Inventory fillInventory(const plat::store::ContextPtr& c, const InventorySize& n, unsigned seed = 7) {
    Inventory out;
    std::mt19937 rng(seed);
    for (int i = 0; i < n.categories; ++i) {
        auto cat = c->insert<KITCategory>();
        cat->setEnglishName("Category " + std::to_string(i));
        cat->setGermanName("Kategorie " + std::to_string(i));
        cat->setIntID(i + 1);
        cat->setSortOrder(i + 1);
        out.categories.push_back(cat);
    }
    for (int i = 0; i < n.locations; ++i) {
        auto loc = c->insert<KITStorageLocation>();
        loc->setName("Place " + std::to_string(i));
        loc->setShouldBeSaved(true);
        out.locations.push_back(loc);
    }
    for (int i = 0; i < n.items; ++i) {
        auto e = c->insert<Entry>();
        std::string word = kWords[rng() % std::size(kWords)];
        if (rng() % 3 == 0) word[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
        e->setEnglishName(word + " " + std::to_string(rng() % 1000));
        e->setGermanName(word);
        e->setIntID(i + 1);
        e->setUuid("ITEM-" + std::to_string(i));
        if (rng() % 4) e->setWeight(static_cast<double>(rng() % 2000));
        e->setHidden(rng() % 10 == 0);
        if (!out.categories.empty()) e->setCategory(out.categories[static_cast<std::size_t>(i % n.categories)]);
        if (!out.locations.empty()) e->setStorageLocation(out.locations[static_cast<std::size_t>(i % n.locations)]);
        out.items.push_back(e);
    }
    return out;
}

}  // namespace bench
