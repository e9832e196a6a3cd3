// What one guess costs the game apart from the window: reading the typed
// text (ToNumber), writing the last value (FormatNumber) and judging the
// guess (JudgeGuess), and how reading grows with the length of the text.
//
//   guess_bench [--table] [Google Benchmark flags]
//
// With --table the results come as a short table instead of the usual report.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game.h"
#include "number_text.h"

namespace {

using zirvo::FormatNumber;
using zirvo::ToNumber;

// Guesses as a player types them.
const std::vector<std::string> kTypedGuesses = {"37", "50.5", "  -12", "100", "", "abc", "1e2"};

void BM_ToNumber_Typed(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ToNumber(kTypedGuesses[i]));
        i = (i + 1) % kTypedGuesses.size();
    }
}
BENCHMARK(BM_ToNumber_Typed);

void BM_FormatNumber(benchmark::State& state) {
    const double values[] = {37, 50.5, -12, 100, 0, 0.1, 1e300};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatNumber(values[i]));
        i = (i + 1) % std::size(values);
    }
}
BENCHMARK(BM_FormatNumber);

// Secret 50: the guesses cover every hint, the out-of-range one included.
void BM_JudgeGuess(benchmark::State& state) {
    const double guesses[] = {37, 50.5, 1, 100, 45, 95, 150, 0, 50};
    zirvo::GameState game;
    game.SecretNumber = 50;
    game.UpperBound = 100;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zirvo::JudgeGuess(game, guesses[i]));
        i = (i + 1) % std::size(guesses);
    }
}
BENCHMARK(BM_JudgeGuess);

// Growth with the length of the text, from one byte to 10 MiB, for the three
// shapes a long text can take: all of it a number, blanks before a number,
// or a number followed by text that is never read.
std::string LongNumber(std::size_t n) {
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('1' + i % 9);
    return s;
}

void RunToNumber(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(ToNumber(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(static_cast<int64_t>(text.size()));
}

void BM_ToNumber_Digits(benchmark::State& state) {
    RunToNumber(state, LongNumber(static_cast<std::size_t>(state.range(0))));
}

void BM_ToNumber_LeadingBlanks(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    RunToNumber(state, std::string(n > 2 ? n - 2 : 0, ' ') + std::string("42").substr(0, n));
}

void BM_ToNumber_TrailingText(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    RunToNumber(state, std::string("42").substr(0, n) + std::string(n > 2 ? n - 2 : 0, 'x'));
}

constexpr int64_t kLongest = 10 << 20;
BENCHMARK(BM_ToNumber_Digits)->RangeMultiplier(16)->Range(1, kLongest)->Complexity(benchmark::oN);
BENCHMARK(BM_ToNumber_LeadingBlanks)
    ->RangeMultiplier(16)
    ->Range(1, kLongest)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ToNumber_TrailingText)
    ->RangeMultiplier(16)
    ->Range(1, kLongest)
    ->Complexity(benchmark::o1);

// Whether a run was skipped or ended on an error: Google Benchmark 1.8 and
// later say so in `skipped`, earlier versions in `error_occurred`.
template <typename Run>
bool DidNotComplete(const Run& run) {
    if constexpr (requires { run.skipped; }) {
        return static_cast<bool>(run.skipped);
    } else {
        return run.error_occurred;
    }
}

// One line per plain benchmark, and for each growth series its largest case
// and the fitted cost per byte.
class TableReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override {
        std::printf("Per guess (Google Benchmark, CPU time)\n");
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (DidNotComplete(run)) continue;
            const std::string name = run.benchmark_name();
            const double ns = run.GetAdjustedCPUTime() *
                              benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                              benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "BigO") {
                    const char* order = run.complexity == benchmark::oN ? "O(N)" : "O(1)";
                    std::printf("  %-38s %10.3f ns%s  (fitted %s)\n", name.c_str(), ns,
                                run.complexity == benchmark::oN ? " per byte" : "", order);
                } else if (run.aggregate_name == "RMS") {
                    std::printf("  %-38s %9.0f %%\n", name.c_str(), run.GetAdjustedCPUTime() * 100);
                }
                continue;
            }
            // Of a growth series only the ends are shown.
            const auto slash = name.find('/');
            if (slash != std::string::npos) {
                const long n = std::stol(name.substr(slash + 1));
                if (n != 1 && n != kLongest) continue;
            }
            if (ns >= 1e6) {
                std::printf("  %-38s %10.2f ms\n", name.c_str(), ns / 1e6);
            } else {
                std::printf("  %-38s %10.1f ns\n", name.c_str(), ns);
            }
        }
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    bool table = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--table") == 0) {
            table = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    if (table) {
        TableReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
