// Where the game's secret numbers come from. The game reseeds its source at
// every new game; tests give the game a source whose values they choose.
#pragma once

#include <cstdint>
#include <functional>
#include <random>

namespace zirvo {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void Reseed() = 0;
    // A value uniformly distributed in [0, 1).
    virtual double Next() = 0;
};

// A Mersenne Twister reseeded from a clock with nanosecond resolution, so
// that games started within the same second still draw independently.
class ClockSeededRandom final : public RandomSource {
public:
    using Clock = std::function<std::uint64_t()>;

    // The system clock, in nanoseconds.
    static std::uint64_t NanosecondsNow();

    explicit ClockSeededRandom(Clock clock = NanosecondsNow);

    void Reseed() override;
    double Next() override;

private:
    Clock clock_;
    std::mt19937_64 engine_;
};

}  // namespace zirvo
