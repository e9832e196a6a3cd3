/*
 * Draws doubles from a Mersenne Twister seeded from one clock reading, so equal readings repeat
 * the same draws.
 */
#include "random_source.h"

#include <chrono>
#include <utility>

namespace zirvo {

std::uint64_t ClockSeededRandom::NanosecondsNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// Reseed calls clock_, so the clock has to be in place first; Next then works without a separate
// Reseed.
ClockSeededRandom::ClockSeededRandom(Clock clock) : clock_(std::move(clock)) { Reseed(); }

void ClockSeededRandom::Reseed() {
    const std::uint64_t t = clock_();
    // seed_seq spreads neighbouring clock readings over the whole engine state.
    std::seed_seq seq{static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t >> 32)};
    engine_.seed(seq);
}

double ClockSeededRandom::Next() { return std::generate_canonical<double, 53>(engine_); }

}  // namespace zirvo
