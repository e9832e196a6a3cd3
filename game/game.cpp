/*
 * Turns random draws into secrets and guesses into hints, with all state kept in the caller's
 * GameState. StartGame sets the bound and secret that JudgeGuess reads, so it has to run first: in
 * a default state the bound is 0 and a finite guess is always out of range. The count goes back to
 * 0 only through ResetCount.
 */
#include "game.h"

#include <algorithm>
#include <cmath>

namespace zirvo {
namespace {

constexpr std::int32_t kLowestGuess = 1;
constexpr std::int32_t kGameUpperBound = 100;
constexpr double kNear = 10.0;  // a distance below this is "a little"
constexpr double kFar = 40.0;   // a distance above this is "way"

Verdict Counted(HintKind kind, const char* text) {
    return Verdict{kind, text, true, kind == HintKind::Exact};
}

}  // namespace

std::int32_t SecretFromDraw(double r, std::int32_t bound) {
    if (!(r > 0.0)) return kLowestGuess;  // also catches NaN
    if (r >= 1.0) return bound;
    // With bound 100, r = 0.5 scales to 50 and gives 51; r = 0.999 floors to 99 and gives 100.
    const double scaled = std::floor(static_cast<double>(bound) * r);
    return std::min(static_cast<std::int32_t>(scaled) + 1, bound);
}

void StartGame(GameState& state, RandomSource& source) {
    source.Reseed();
    state.UpperBound = kGameUpperBound;
    state.SecretNumber = SecretFromDraw(source.Next(), state.UpperBound);
}

void ResetCount(GameState& state) { state.GuessCount = 0; }

Verdict JudgeGuess(GameState& state, double guess) {
    if (guess < kLowestGuess || guess > state.UpperBound) {
        return Verdict{HintKind::OutOfRange,
                       "The range is from 1 to " + std::to_string(state.UpperBound), false, false};
    }
    ++state.GuessCount;
    const double secret = state.SecretNumber;
    // With secret 50, 41 is 9 away and "A little Higher."; 40 and 10, exactly 10 and 40 away, both
    // get the plain "Higher".
    if (guess < secret) {
        const double d = secret - guess;
        if (d < kNear) return Counted(HintKind::BelowNear, "A little Higher.");
        if (d > kFar) return Counted(HintKind::BelowFar, "Way Higher!");
        return Counted(HintKind::Below, "Higher");
    }
    if (guess > secret) {
        const double d = guess - secret;
        if (d < kNear) return Counted(HintKind::AboveNear, "A little Lower");
        if (d > kFar) return Counted(HintKind::AboveFar, "Way Lower!");
        return Counted(HintKind::Above, "Lower!");
    }
    return Counted(HintKind::Exact, "Right!");
}

}  // namespace zirvo
