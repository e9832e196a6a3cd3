// The two conversions between the player's text and numbers. Both are pure
// and independent of the locale: the decimal point is always ".".
#pragma once

#include <string>
#include <string_view>

namespace zirvo {

// Reads the number at the start of a guess: blanks (spaces, tabs) skipped, an
// optional sign, digits with at most one ".", an optional exponent (1e3); the
// rest is ignored. Text that does not start with a number gives 0. Always
// finite: a number too large for a double gives the largest double, signed.
double ToNumber(std::string_view text);

// The form of a number in the last-value box: whole values without a point
// (42, -5), others in the shortest text that reads back as the same double
// (37.5, 0.1); exponent form only for very large or very small values.
std::string FormatNumber(double value);

}  // namespace zirvo
