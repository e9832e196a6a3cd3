// Start-up, seen from outside: from the exec of a program to the end of its
// first paint on a private Xvfb, and its peak resident memory at that moment.
// The programs are run in turn, A B C A B C, and the first one's medians
// compared with each other's; with --cold, again with the page cache emptied
// before every start, where this process may empty it.
//
//   startup_bench [--runs N] [--cold N] [--trace] [--desktop COMMAND] NAME=PROGRAM NAME=PROGRAM...
// --desktop runs COMMAND (with sh, DISPLAY set to the Xvfb) beside the
// programs for as long as they are measured: a desktop's settings daemon,
// for the start as that desktop's players have it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "x_probe.h"

namespace zirvo::bench {
namespace {

// The first paint is the first report of damage on the mapped window and the
// ones that follow it closely: it ends when no damage has come for this long.
constexpr auto kBurstGap = std::chrono::milliseconds(50);
constexpr auto kStartTimeout = std::chrono::seconds(30);

struct Start {
    double firstDamageMs = 0;  // exec to the first report of damage
    double paintedMs = 0;      // exec to the last report of the first burst
    double peakKiB = 0;        // VmHWM when that last report came
    double privateKiB = 0;     // its own dirty pages then, which no other program shares
    double cpuMs = 0;          // CPU time of all its threads by then
};

struct Sample {
    std::vector<double> firstDamageMs, paintedMs, peakKiB, privateKiB, cpuMs;
    void Add(const Start& s) {
        cpuMs.push_back(s.cpuMs);
        privateKiB.push_back(s.privateKiB);
        firstDamageMs.push_back(s.firstDamageMs);
        paintedMs.push_back(s.paintedMs);
        peakKiB.push_back(s.peakKiB);
    }
};

Start Measure(DamageWatch& watch, const std::string& program, const std::string& display,
              const std::string& runtimeDir, bool trace) {
    watch.Reset();
    const Clock::time_point exec = Clock::now();
    const pid_t pid = Spawn(program, display, runtimeDir);
    const auto first = watch.NextDamage(exec + kStartTimeout);
    if (!first) {
        Kill(pid);
        throw std::runtime_error(program + " drew nothing within 30 s");
    }
    Start s;
    s.firstDamageMs = MillisecondsBetween(exec, first->when);
    long peak = PeakResidentKiB(pid);
    double cpu = CpuMilliseconds(pid);
    Damage last = *first;
    if (trace)
        std::printf("  %8.3f ms  %dx%d+%d+%d\n", s.firstDamageMs, first->area.width,
                    first->area.height, first->area.x, first->area.y);
    while (const auto next = watch.NextDamage(last.when + kBurstGap)) {
        last = *next;
        peak = PeakResidentKiB(pid);
        cpu = CpuMilliseconds(pid);
        if (trace)
            std::printf("  %8.3f ms  %dx%d+%d+%d\n", MillisecondsBetween(exec, next->when),
                        next->area.width, next->area.height, next->area.x, next->area.y);
    }
    s.paintedMs = MillisecondsBetween(exec, last.when);
    s.peakKiB = static_cast<double>(peak);
    s.privateKiB = static_cast<double>(PrivateDirtyKiB(pid));
    s.cpuMs = cpu;
    Kill(pid);
    // Let the server tear the old client down before the next one starts.
    while (watch.NextDamage(Clock::now() + std::chrono::milliseconds(100))) {
    }
    return s;
}

// Empties the page cache, so that the next start reads every library and
// configuration file from disk; false where this process may not (only root
// may, and not in every container).
// A program file written in the last minutes (a fresh build) has its pages
// still dirty in the page cache, and the kernel counts every dirty page a
// process maps as that process's own dirty memory: the private figure of a
// program just built would count its whole mapped file. Each program is
// written back to disk first.
void WriteBack(const std::string& program) {
    const int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + program + ": " + std::strerror(errno));
    const bool written = fsync(fd) == 0;
    close(fd);
    if (!written) throw std::runtime_error("cannot write back " + program);
}

bool DropPageCache() {
    sync();
    const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY);
    if (fd < 0) return false;
    const bool dropped = write(fd, "3\n", 2) == 2;
    close(fd);
    return dropped;
}

struct Program {
    std::string name;
    std::string path;
};

// Starts the programs in turn, A B C A B C..., each runs times; with cold,
// the page cache is emptied before every start.
std::vector<Sample> Interleaved(DamageWatch& watch, const std::vector<Program>& programs, int runs,
                                bool cold, const std::string& display,
                                const std::string& runtimeDir, bool trace) {
    std::vector<Sample> samples(programs.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t which = 0; which < programs.size(); ++which) {
            if (cold && !DropPageCache()) throw std::runtime_error("cannot drop the page cache");
            if (trace) std::printf("%s, run %d\n", programs[which].name.c_str(), run + 1);
            samples[which].Add(Measure(watch, programs[which].path, display, runtimeDir, trace));
        }
    }
    return samples;
}

void PrintTable(const std::vector<Program>& programs, const std::vector<Sample>& samples) {
    // The first program against each of the others, in rows of their own.
    std::vector<std::string> names;
    for (const auto& p : programs) names.push_back(p.name);
    for (std::size_t i = 1; i < programs.size(); ++i) {
        names.push_back(programs[0].name + " / " + programs[i].name);
    }
    int width = 0;
    for (const auto& n : names) width = std::max(width, static_cast<int>(n.size()));

    std::printf("  %-*s %12s %12s %12s %12s %12s %12s\n", width, "", "first damage", "painted",
                "min painted", "CPU used", "peak RSS", "private");
    for (std::size_t i = 0; i < programs.size(); ++i) {
        std::printf("  %-*s %9.1f ms %9.1f ms %9.1f ms %9.1f ms %8.2f MiB %8.2f MiB\n", width,
                    names[i].c_str(), Median(samples[i].firstDamageMs),
                    Median(samples[i].paintedMs), Percentile(samples[i].paintedMs, 0.0),
                    Median(samples[i].cpuMs), Median(samples[i].peakKiB) / 1024.0,
                    Median(samples[i].privateKiB) / 1024.0);
    }
    for (std::size_t i = 1; i < programs.size(); ++i) {
        const auto ratio = [&](const std::vector<double> Sample::*field) {
            return Median(samples[0].*field) / Median(samples[i].*field);
        };
        std::printf("  %-*s %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f\n", width,
                    names[programs.size() + i - 1].c_str(), ratio(&Sample::firstDamageMs),
                    ratio(&Sample::paintedMs),
                    Percentile(samples[0].paintedMs, 0.0) / Percentile(samples[i].paintedMs, 0.0),
                    ratio(&Sample::cpuMs), ratio(&Sample::peakKiB), ratio(&Sample::privateKiB));
    }
}

int Main(int argc, char* argv[]) {
    int runs = 20;
    int coldRuns = 0;
    bool trace = false;
    std::string desktop;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (arg == "--cold" && i + 1 < argc) {
            coldRuns = std::atoi(argv[++i]);
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--desktop" && i + 1 < argc) {
            desktop = argv[++i];
        } else if (const auto equals = arg.find('='); equals != std::string_view::npos) {
            programs.push_back(
                {std::string(arg.substr(0, equals)), std::string(arg.substr(equals + 1))});
        } else {
            programs.push_back({std::string(arg), std::string(arg)});
        }
    }
    if (programs.size() < 2 || runs < 1 || coldRuns < 0) {
        std::fprintf(
            stderr,
            "usage: startup_bench [--runs N] [--cold N] [--trace] [--desktop COMMAND] NAME=PROGRAM "
            "NAME=PROGRAM...\n");
        return 2;
    }

    for (const auto& p : programs) WriteBack(p.path);
    Xvfb xvfb;
    const DesktopSession session(xvfb.display(), desktop);
    RuntimeDir runtime;
    DamageWatch watch(xvfb.display());

    // One start of each first, so that all find the same warm caches.
    for (const auto& p : programs) Measure(watch, p.path, xvfb.display(), runtime.path(), false);

    std::printf(
        "Start-up, warm: exec to end of first paint, median of %d starts each (A B C A B "
        "C...)\n",
        runs);
    PrintTable(programs,
               Interleaved(watch, programs, runs, false, xvfb.display(), runtime.path(), trace));

    if (coldRuns == 0) return 0;
    std::printf("\n");
    if (!DropPageCache()) {
        std::printf(
            "Start-up, cold: not measured: this process may not write "
            "/proc/sys/vm/drop_caches (only root may, and not in every container)\n");
        return 0;
    }
    std::printf(
        "Start-up, cold: the page cache emptied before every start, median of %d starts "
        "each (A B C...)\n",
        coldRuns);
    PrintTable(programs,
               Interleaved(watch, programs, coldRuns, true, xvfb.display(), runtime.path(), trace));
    return 0;
}

}  // namespace
}  // namespace zirvo::bench

int main(int argc, char* argv[]) {
    return zirvo::bench::RunReportingErrors("startup_bench", zirvo::bench::Main, argc, argv);
}
