// The rules of the game: one secret number, the bound of the valid range and
// the count of guesses, and the two operations that start a game and judge a
// guess. Nothing here knows about windows.
#pragma once

#include <cstdint>
#include <string>

#include "random_source.h"

namespace zirvo {

struct GameState {
    std::int32_t SecretNumber = 0;  // 1..UpperBound once a game has started
    std::int32_t UpperBound = 0;    // 100 once a game has started
    std::int32_t GuessCount = 0;    // guesses judged inside the range
};

enum class HintKind { OutOfRange, BelowNear, BelowFar, Below, AboveNear, AboveFar, Above, Exact };

struct Verdict {
    HintKind Kind = HintKind::OutOfRange;
    std::string HintText;
    bool Counted = false;
    bool Won = false;
};

// Reseeds the source from its clock and draws a new secret from 1 to 100.
// The guess count is left alone.
void StartGame(GameState& state, RandomSource& source);

void ResetCount(GameState& state);

// Judges one finite guess against the secret; a guess inside 1..UpperBound
// adds one to the count.
Verdict JudgeGuess(GameState& state, double guess);

// The secret that a draw r from [0, 1) gives: floor(bound * r) + 1, held to
// 1..bound whatever r is, so rounding can never give 0 or bound + 1.
std::int32_t SecretFromDraw(double r, std::int32_t bound);

}  // namespace zirvo
