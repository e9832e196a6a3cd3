// Start-up, seen from outside: from the exec of a program to the end of its
// first paint on a private Xvfb, and its peak resident memory at that moment.
// Two programs are run in turn, A B A B, and their medians compared.
//
//   startup_bench [--runs N] [--trace] GAME FLOOR

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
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
    double cpuMs = 0;          // CPU time of all its threads by then
};

struct Sample {
    std::vector<double> firstDamageMs, paintedMs, peakKiB, cpuMs;
    void Add(const Start& s) {
        cpuMs.push_back(s.cpuMs);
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
    s.cpuMs = cpu;
    Kill(pid);
    // Let the server tear the old client down before the next one starts.
    while (watch.NextDamage(Clock::now() + std::chrono::milliseconds(100))) {
    }
    return s;
}

int Main(int argc, char* argv[]) {
    int runs = 20;
    bool trace = false;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            trace = true;
        } else {
            programs.emplace_back(argv[i]);
        }
    }
    if (programs.size() != 2 || runs < 1) {
        std::fprintf(stderr, "usage: startup_bench [--runs N] [--trace] GAME FLOOR\n");
        return 2;
    }

    Xvfb xvfb;
    RuntimeDir runtime;
    DamageWatch watch(xvfb.display());

    // One start of each first, so that both find the same warm caches.
    for (const auto& p : programs) Measure(watch, p, xvfb.display(), runtime.path(), false);

    Sample samples[2];
    for (int run = 0; run < runs; ++run) {
        for (int which = 0; which < 2; ++which) {
            if (trace) std::printf("%s, run %d\n", programs[which].c_str(), run + 1);
            samples[which].Add(
                Measure(watch, programs[which], xvfb.display(), runtime.path(), trace));
        }
    }

    const auto median = [](const std::vector<double>& v) { return Median(v); };
    const char* names[2] = {"game", "floor"};
    std::printf("Start-up, exec to end of first paint, median of %d runs each (A B A B)\n", runs);
    std::printf("  %-6s %12s %12s %12s %12s %14s\n", "", "first damage", "painted", "min painted",
                "CPU used", "peak RSS");
    for (int i = 0; i < 2; ++i) {
        std::printf("  %-6s %9.1f ms %9.1f ms %9.1f ms %9.1f ms %10.2f MiB\n", names[i],
                    median(samples[i].firstDamageMs), median(samples[i].paintedMs),
                    Percentile(samples[i].paintedMs, 0.0), median(samples[i].cpuMs),
                    median(samples[i].peakKiB) / 1024.0);
    }
    const auto ratio = [&](const std::vector<double> Sample::*field) {
        return median(samples[0].*field) / median(samples[1].*field);
    };
    std::printf("  %-6s %12.3f %12.3f %12.3f %12.3f %14.3f\n", "ratio",
                ratio(&Sample::firstDamageMs), ratio(&Sample::paintedMs),
                Percentile(samples[0].paintedMs, 0.0) / Percentile(samples[1].paintedMs, 0.0),
                ratio(&Sample::cpuMs), ratio(&Sample::peakKiB));
    return 0;
}

}  // namespace
}  // namespace zirvo::bench

int main(int argc, char* argv[]) {
    return zirvo::bench::RunReportingErrors("startup_bench", zirvo::bench::Main, argc, argv);
}
