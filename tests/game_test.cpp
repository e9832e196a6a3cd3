/*
 * Holds the game's rules to literal tables, scripted draws and one statistical check. Guesses are
 * judged against states built by hand, so every expected hint follows from a known secret. Chosen
 * draws then reach StartGame through FixedSource, or go straight to SecretFromDraw, to pin how a
 * draw becomes a secret. The last tests run ClockSeededRandom itself, with a fake clock or its
 * default one, for spread, independence and repeatability. No test depends on another, since each
 * builds its own states and sources.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fixed_source.h"
#include "game.h"

namespace zirvo {
namespace {

// The fields are secret, upper bound and count, in that order. Building the state directly keeps
// the judging tests free of StartGame and of any random source.
GameState GameWithSecret50() { return GameState{50, 100, 0}; }

struct JudgeCase {
    double guess;
    HintKind kind;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JudgeCase; without it a failing row would be shown as raw bytes.
void PrintTo(const JudgeCase& c, std::ostream* os) { *os << "guess " << c.guess; }

class JudgeGuessTable : public testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeGuessTable, GivesHintAndCountsOnlyInsideTheRange) {
    const JudgeCase& c = GetParam();
    GameState state = GameWithSecret50();
    // A count that starts above zero tells adding one apart from setting it to one: a counted
    // guess must give 8, a rejected one must leave 7.
    state.GuessCount = 7;

    const Verdict v = JudgeGuess(state, c.guess);

    EXPECT_EQ(v.Kind, c.kind);
    EXPECT_EQ(v.HintText, c.text);
    const bool inside = c.kind != HintKind::OutOfRange;
    EXPECT_EQ(v.Counted, inside);
    EXPECT_EQ(v.Won, c.kind == HintKind::Exact);
    EXPECT_EQ(state.GuessCount, inside ? 8 : 7);
    EXPECT_EQ(state.SecretNumber, 50);
    EXPECT_EQ(state.UpperBound, 100);
}

constexpr const char* kRange = "The range is from 1 to 100";

// The distance to 50 picks the row's kind: 40.5 is 9.5 away and near, 40 is exactly 10 away and
// plain, 10 is exactly 40 away and still plain, 9.5 is 40.5 away and far.
INSTANTIATE_TEST_SUITE_P(
    SecretFifty, JudgeGuessTable,
    testing::Values(
        // the range and its bounds
        JudgeCase{0, HintKind::OutOfRange, kRange}, JudgeCase{-3, HintKind::OutOfRange, kRange},
        JudgeCase{0.5, HintKind::OutOfRange, kRange},
        JudgeCase{0.999999, HintKind::OutOfRange, kRange},
        JudgeCase{101, HintKind::OutOfRange, kRange},
        JudgeCase{100.5, HintKind::OutOfRange, kRange},
        JudgeCase{-1e300, HintKind::OutOfRange, kRange},
        JudgeCase{1e300, HintKind::OutOfRange, kRange},
        JudgeCase{1, HintKind::BelowFar, "Way Higher!"},
        JudgeCase{100, HintKind::AboveFar, "Way Lower!"},
        // below the secret: 10 and 40 are plain, strictly inside is near or far
        JudgeCase{49.999, HintKind::BelowNear, "A little Higher."},
        JudgeCase{41, HintKind::BelowNear, "A little Higher."},
        JudgeCase{40.5, HintKind::BelowNear, "A little Higher."},
        JudgeCase{40, HintKind::Below, "Higher"}, JudgeCase{25, HintKind::Below, "Higher"},
        JudgeCase{10, HintKind::Below, "Higher"}, JudgeCase{9.5, HintKind::BelowFar, "Way Higher!"},
        JudgeCase{9, HintKind::BelowFar, "Way Higher!"},
        // above the secret
        JudgeCase{50.25, HintKind::AboveNear, "A little Lower"},
        JudgeCase{59, HintKind::AboveNear, "A little Lower"},
        JudgeCase{59.5, HintKind::AboveNear, "A little Lower"},
        JudgeCase{60, HintKind::Above, "Lower!"}, JudgeCase{90, HintKind::Above, "Lower!"},
        JudgeCase{90.5, HintKind::AboveFar, "Way Lower!"},
        JudgeCase{91, HintKind::AboveFar, "Way Lower!"},
        // equal, compared as a real number
        JudgeCase{50, HintKind::Exact, "Right!"}, JudgeCase{50.0, HintKind::Exact, "Right!"}));

TEST(JudgeGuess, OutOfRangeHintNamesTheBoundInForce) {
    // With a bound of 7, the guess 8 is rejected though it lies below the usual 100, so both the
    // check and the text must read the state's bound. The guess 7 is still allowed and is 2 above
    // the secret.
    GameState state{5, 7, 0};
    const Verdict v = JudgeGuess(state, 8);
    EXPECT_EQ(v.Kind, HintKind::OutOfRange);
    EXPECT_EQ(v.HintText, "The range is from 1 to 7");
    EXPECT_EQ(JudgeGuess(state, 7).Kind, HintKind::AboveNear);
}

TEST(JudgeGuess, CountsInRangeGuessesIncludingTheWinAndKeepsTheSecretAfterAWin) {
    GameState state = GameWithSecret50();
    // 150 is out of range and adds nothing; 20 and the winning 50 add one each, which makes 2.
    JudgeGuess(state, 150);
    JudgeGuess(state, 20);
    EXPECT_TRUE(JudgeGuess(state, 50).Won);
    EXPECT_EQ(state.GuessCount, 2);

    // A win is no end state: the same number wins again, and counts again.
    const Verdict again = JudgeGuess(state, 50);
    EXPECT_EQ(again.Kind, HintKind::Exact);
    EXPECT_TRUE(again.Won);
    EXPECT_EQ(state.GuessCount, 3);
    EXPECT_EQ(state.SecretNumber, 50);
    EXPECT_EQ(JudgeGuess(state, 49).Kind, HintKind::BelowNear);
    EXPECT_EQ(state.GuessCount, 4);
}

TEST(StartGame, ReseedsAtEveryGameSetsTheBoundAndLeavesTheCount) {
    int reseeds = 0;
    // Two draws for two games, and a counter that rises with each reseeding. A draw r gives the
    // whole part of 100 * r + 1, so 0.5 becomes 51 and 0.0 becomes 1.
    FixedSource source({0.5, 0.0}, &reseeds);
    GameState state;
    EXPECT_EQ(state.SecretNumber, 0);
    EXPECT_EQ(state.UpperBound, 0);
    EXPECT_EQ(state.GuessCount, 0);
    // Starting a game must not clear the count; that is left to ResetCount, which in turn must
    // leave the secret alone.
    state.GuessCount = 5;

    StartGame(state, source);
    EXPECT_EQ(reseeds, 1);
    EXPECT_EQ(state.UpperBound, 100);
    EXPECT_EQ(state.SecretNumber, 51);
    EXPECT_EQ(state.GuessCount, 5);

    StartGame(state, source);
    EXPECT_EQ(reseeds, 2);
    EXPECT_EQ(state.SecretNumber, 1);
    EXPECT_EQ(state.GuessCount, 5);

    ResetCount(state);
    EXPECT_EQ(state.GuessCount, 0);
    EXPECT_EQ(state.SecretNumber, 1);
}

struct DrawCase {
    double r;
    std::int32_t secret;
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << "r " << c.r; }

class SecretFromDrawTable : public testing::TestWithParam<DrawCase> {};

TEST_P(SecretFromDrawTable, StaysFromOneToTheBound) {
    FixedSource source({GetParam().r});
    GameState state;
    StartGame(state, source);
    EXPECT_EQ(state.SecretNumber, GetParam().secret);
}

// 0.0099999 gives 1.99999 and is cut to 1, while 0.01 just reaches 2. Draws outside the unit
// interval end at the nearer bound, and NaN, which has no nearer bound, must give 1.
INSTANTIATE_TEST_SUITE_P(
    Extremes, SecretFromDrawTable,
    testing::Values(DrawCase{0.0, 1}, DrawCase{std::numeric_limits<double>::denorm_min(), 1},
                    DrawCase{0.0099999, 1}, DrawCase{0.01, 2}, DrawCase{0.5, 51},
                    DrawCase{0.99, 100},
                    DrawCase{static_cast<double>(std::nextafter(1.0F, 0.0F)), 100},
                    DrawCase{std::nextafter(1.0, 0.0), 100},
                    // some standard distributions round up to exactly 1
                    DrawCase{1.0, 100},
                    // nothing a broken source yields escapes the range
                    DrawCase{-0.5, 1}, DrawCase{std::numeric_limits<double>::quiet_NaN(), 1},
                    DrawCase{std::numeric_limits<double>::infinity(), 100}));

TEST(SecretFromDraw, TheLargestDrawsBelowOneGiveTheBound) {
    // 100 * r + 1 rounds up to 101 for r close enough to 1; it must not show.
    double r = 1.0;
    // Walks through 10,000 neighbouring doubles, about 1.1e-12 in all, so every r here stays far
    // above 0.99 and the answer must be 100 each time.
    for (int i = 0; i < 10'000; ++i) {
        r = std::nextafter(r, 0.0);
        ASSERT_EQ(SecretFromDraw(r, 100), 100) << "r=" << r;
    }
}

TEST(ClockSeededRandom, YieldsUniformValuesInTheUnitInterval) {
    // A fake clock that ticks by one nanosecond: every game reseeds from a
    // neighbouring reading, as two games started close together would.
    std::uint64_t tick = 1'700'000'000'000'000'000ULL;
    // The clock holds a reference to tick, so tick must be declared before the source and outlive
    // it.
    ClockSeededRandom source([&tick] { return tick++; });

    constexpr int kDraws = 100'000;
    // One slot more than there are secrets, so a secret indexes its own slot. The range assertions
    // in the loop must come before the increment, as they end the test before a bad index is used.
    std::array<int, 101> counts{};
    GameState state;
    for (int i = 0; i < kDraws; ++i) {
        StartGame(state, source);
        ASSERT_GE(state.SecretNumber, 1);
        ASSERT_LE(state.SecretNumber, 100);
        ++counts[state.SecretNumber];
    }

    double chiSquare = 0;
    // 1000 draws are expected for each value; a value drawn 1030 times adds 30 * 30 / 1000 = 0.9
    // to the sum.
    const double expected = kDraws / 100.0;
    for (int v = 1; v <= 100; ++v) {
        EXPECT_GT(counts[v], 0) << "value " << v << " never drawn";
        chiSquare += (counts[v] - expected) * (counts[v] - expected) / expected;
    }
    // 99 degrees of freedom: 148.2 is the 0.1% point. A secret off by one
    // (0..99 or 2..101) or skewed towards some values lands far above it.
    EXPECT_LT(chiSquare, 148.2);
}

TEST(ClockSeededRandom, GamesStartedWithinOneSecondDrawIndependently) {
    ClockSeededRandom source;
    GameState state;
    std::set<std::int32_t> secrets;
    for (int i = 0; i < 200; ++i) {
        StartGame(state, source);
        secrets.insert(state.SecretNumber);
    }
    // A clock read in whole seconds would give one secret (or two) here.
    EXPECT_GT(secrets.size(), 20U);
}

TEST(ClockSeededRandom, SameClockReadingGivesTheSameDraw) {
    ClockSeededRandom a([] { return std::uint64_t{42}; });
    ClockSeededRandom b([] { return std::uint64_t{42}; });
    // Both sources must be reseeded before drawing, so that each starts from the reading 42. The
    // draws are then compared exactly, without a tolerance.
    a.Reseed();
    b.Reseed();
    const double first = a.Next();
    EXPECT_EQ(first, b.Next());
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 1.0);
}

}  // namespace
}  // namespace zirvo
