// Properties of the rules over arbitrary finite guesses: huge, tiny,
// fractional, near the bounds of the range and near the distances where the
// hint changes, against random secrets from 1 to 100.
//
// Each run draws new guesses; the seed is printed, and
// ZIRVO_PROPERTY_SEED=<seed> replays a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "fixed_source.h"
#include "game.h"

namespace zirvo {
namespace {

constexpr int kGuessesPerTest = 200'000;

std::uint64_t RunSeed() {
    static const std::uint64_t seed = [] {
        const char* given = std::getenv("ZIRVO_PROPERTY_SEED");
        const std::uint64_t s = given != nullptr ? std::strtoull(given, nullptr, 10)
                                                 : (std::uint64_t{std::random_device{}()} << 32) |
                                                       std::random_device{}();
        std::cout << "property seed: " << s << " (replay with ZIRVO_PROPERTY_SEED=" << s << ")\n";
        return s;
    }();
    return seed;
}

class Guesses {
public:
    explicit Guesses(std::uint64_t seed) : rng_(seed) {}

    int Secret() { return Int(1, 100); }

    // A finite double from one of several families, some of them close to
    // the secret or to the bounds of the range.
    double Next(int secret) {
        constexpr double kMax = std::numeric_limits<double>::max();
        switch (Int(0, 8)) {
            case 0:
                return std::uniform_real_distribution<double>(-50.0, 150.0)(rng_);
            case 1:
                return Int(-5, 105);
            case 2:  // a few steps from a bound
                return Steps(Int(0, 1) == 0 ? 1.0 : 100.0, Int(-4, 4));
            case 3: {  // a few steps from the secret, or from 10 or 40 away from it
                const double offsets[] = {0.0, 10.0, -10.0, 40.0, -40.0};
                return Steps(secret + offsets[Int(0, 4)], Int(-4, 4));
            }
            case 4: {  // huge
                const double huge = std::pow(10.0, Int(17, 308)) * Unit();
                const double extremes[] = {huge, kMax, -kMax, std::nextafter(kMax, 0.0)};
                return Sign() * extremes[Int(0, 3)];
            }
            case 5: {  // tiny
                const double tiny = std::pow(10.0, Int(-307, -1)) * Unit();
                const double extremes[] = {tiny, std::numeric_limits<double>::denorm_min(),
                                           std::numeric_limits<double>::min(), 0.0};
                return Sign() * extremes[Int(0, 3)];
            }
            case 6:  // a whole number plus a binary fraction
                return Int(-2, 102) + Int(-7, 7) / 8.0;
            case 7:  // the secret plus a small real offset
                return secret + std::uniform_real_distribution<double>(-1.0, 1.0)(rng_);
            default:  // any finite bit pattern
                while (true) {
                    const double d = std::bit_cast<double>(rng_());
                    if (std::isfinite(d)) return d;
                }
        }
    }

private:
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double Unit() { return std::uniform_real_distribution<double>(1.0, 10.0)(rng_); }
    double Sign() { return Int(0, 1) == 0 ? 1.0 : -1.0; }
    static double Steps(double from, int steps) {
        const double towards = steps < 0 ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity();
        for (int i = 0; i < std::abs(steps); ++i) from = std::nextafter(from, towards);
        return from;
    }

    std::mt19937_64 rng_;
};

GameState StartedWithSecret(int secret) {
    GameState state;
    FixedSource source({DrawFor(secret)});
    StartGame(state, source);
    return state;
}

bool Contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// Properties of one judgement, from the rules and not from the code: a guess
// counts exactly when it lies from 1 to 100; the hint names the direction of
// the secret (and "a little" or "way" its distance); the count moves by one
// per counted guess.
void ExpectJudgedByTheRules(GameState& state, double guess) {
    static const std::set<std::string> kHints = {
        "A little Higher.", "Way Higher!", "Higher", "A little Lower",
        "Way Lower!",       "Lower!",      "Right!", "The range is from 1 to 100"};
    const int secret = state.SecretNumber;
    const int countBefore = state.GuessCount;
    const bool inRange = std::clamp(guess, 1.0, 100.0) == guess;

    const Verdict v = JudgeGuess(state, guess);

    ASSERT_TRUE(kHints.contains(v.HintText)) << v.HintText;
    ASSERT_EQ(v.Counted, inRange);
    ASSERT_EQ(state.GuessCount, countBefore + (inRange ? 1 : 0));
    ASSERT_EQ(state.SecretNumber, secret);
    ASSERT_EQ(state.UpperBound, 100);
    if (!inRange) {
        ASSERT_EQ(v.HintText, "The range is from 1 to 100");
        ASSERT_EQ(v.Kind, HintKind::OutOfRange);
        ASSERT_FALSE(v.Won);
        return;
    }
    const double toGo = secret - guess;  // exact for guesses inside the range
    ASSERT_EQ(Contains(v.HintText, "Higher"), toGo > 0);
    ASSERT_EQ(Contains(v.HintText, "Lower"), toGo < 0);
    ASSERT_EQ(v.HintText == "Right!", toGo == 0);
    ASSERT_EQ(v.Won, toGo == 0);
    ASSERT_EQ(Contains(v.HintText, "A little"), toGo != 0 && std::fabs(toGo) < 10);
    ASSERT_EQ(Contains(v.HintText, "Way"), std::fabs(toGo) > 40);
}

TEST(GameProperties, EveryFiniteGuessIsJudgedByTheRules) {
    const std::uint64_t seed = RunSeed();
    Guesses guesses(seed);
    for (int i = 0; i < kGuessesPerTest; ++i) {
        const int secret = guesses.Secret();
        GameState state = StartedWithSecret(secret);
        ASSERT_EQ(state.SecretNumber, secret);
        state.GuessCount = i % 1000;
        const double guess = guesses.Next(secret);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", secret " << secret << ", guess "
                                        << std::hexfloat << guess);
        ExpectJudgedByTheRules(state, guess);
        if (HasFatalFailure()) return;
    }
}

TEST(GameProperties, AGameCountsExactlyItsGuessesInTheRange) {
    const std::uint64_t seed = RunSeed() ^ 0x9e3779b97f4a7c15u;
    Guesses guesses(seed);
    int wins = 0;
    for (int game = 0; game < kGuessesPerTest / 1000; ++game) {
        const int secret = guesses.Secret();
        GameState state = StartedWithSecret(secret);
        int inRange = 0;
        for (int i = 0; i < 1000; ++i) {
            const double guess = guesses.Next(secret);
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", secret " << secret
                                            << ", guess " << std::hexfloat << guess);
            if (guess >= 1 && guess <= 100) ++inRange;
            if (guess == secret) ++wins;
            ExpectJudgedByTheRules(state, guess);
            if (HasFatalFailure()) return;
        }
        // a win ends nothing: the same secret stays and the count goes on
        EXPECT_EQ(state.GuessCount, inRange);
        EXPECT_EQ(state.SecretNumber, secret);
    }
    EXPECT_GT(wins, 0) << "the guesses near the secret should hit it now and then";
}

}  // namespace
}  // namespace zirvo
