// Fuzzes the two conversions between the player's text and numbers.
//
// For every input it checks that
// - ToNumber gives a finite value, and the same value with a blank in front;
// - a text that starts with a number reads as the negation of itself with a
//   minus sign in front;
// - FormatNumber writes a short, plain form that ToNumber reads back as the
//   same value, both for the value the text reads as and for doubles made from
//   the input's bytes (every finite bit pattern is reachable that way);
// - a whole value below 10^21 is written without a point or an exponent.
// Any failed check aborts, which libFuzzer reports as a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "number_text.h"

namespace {

void Fail(const char* what, double value, std::string_view shown = {}) {
    std::fprintf(stderr, "property failed: %s (value %.17g, shown \"%.*s\")\n", what, value,
                 static_cast<int>(shown.size()), shown.data());
    std::abort();
}

bool StartsWithNumber(std::string_view s) {
    if (s.empty()) return false;
    const bool digit = s[0] >= '0' && s[0] <= '9';
    const bool pointDigit = s.size() > 1 && s[0] == '.' && s[1] >= '0' && s[1] <= '9';
    return digit || pointDigit;
}

void CheckShownForm(double value) {
    const std::string shown = zirvo::FormatNumber(value);
    if (shown.empty() || shown.size() > 32) Fail("shown form empty or too long", value, shown);
    for (const char c : shown) {
        if (std::strchr("0123456789.-+e", c) == nullptr) Fail("unexpected character", value, shown);
    }
    const double back = zirvo::ToNumber(shown);
    if (back != value) Fail("shown form does not read back as the same value", value, shown);
    const bool whole = std::trunc(value) == value && std::fabs(value) < 1e21;
    if (whole && shown.find_first_of(".e") != std::string::npos) {
        Fail("whole value shown with a point or an exponent", value, shown);
    }
    if (shown == "-0") Fail("negative zero shown with a sign", value, shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const double value = zirvo::ToNumber(text);
    if (!std::isfinite(value)) Fail("ToNumber not finite", value);
    CheckShownForm(value);

    const std::string blank = " " + std::string(text);
    if (zirvo::ToNumber(blank) != value) Fail("a leading blank changes the value", value);
    if (StartsWithNumber(text)) {
        const std::string negated = "-" + std::string(text);
        if (zirvo::ToNumber(negated) != -value) Fail("a minus sign does not negate", value);
    }

    for (std::size_t i = 0; i + sizeof(double) <= size; i += sizeof(double)) {
        double made = 0;
        std::memcpy(&made, data + i, sizeof made);
        if (std::isfinite(made)) CheckShownForm(made);
    }
    return 0;
}
