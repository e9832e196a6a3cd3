#include "number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace zirvo {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The extent of the number at the front of a text, in the grammar ToNumber
// reads, with what is needed to tell overflow from underflow.
struct NumberExtent {
    std::size_t length = 0;      // characters of the number, sign excluded
    std::int64_t magnitude = 0;  // decimal exponent of the leading non-zero digit
    bool hasNonZeroDigit = false;
};

NumberExtent ScanNumber(std::string_view s) {
    NumberExtent n;
    std::size_t i = 0;
    std::size_t digits = 0;
    std::int64_t intDigitsAfterLead = 0;  // integer digits from the first non-zero one
    std::int64_t zerosAfterPoint = 0;     // fraction zeros before the first non-zero digit
    while (i < s.size() && IsDigit(s[i])) {
        if (s[i] != '0') n.hasNonZeroDigit = true;
        if (n.hasNonZeroDigit) ++intDigitsAfterLead;
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            if (!n.hasNonZeroDigit) {
                if (s[i] == '0') {
                    ++zerosAfterPoint;
                } else {
                    n.hasNonZeroDigit = true;
                }
            }
            ++i;
            ++digits;
        }
    }
    if (digits == 0) return NumberExtent{};
    n.length = i;

    // An exponent counts only when at least one digit follows the "e" and its sign.
    std::int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        bool negative = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            negative = s[j] == '-';
            ++j;
        }
        if (j < s.size() && IsDigit(s[j])) {
            constexpr std::int64_t kCap = 1'000'000'000;  // far past any double's range
            while (j < s.size() && IsDigit(s[j])) {
                if (exponent < kCap) exponent = exponent * 10 + (s[j] - '0');
                ++j;
            }
            if (negative) exponent = -exponent;
            n.length = j;
        }
    }
    n.magnitude =
        exponent + (intDigitsAfterLead > 0 ? intDigitsAfterLead - 1 : -zerosAfterPoint - 1);
    return n;
}

}  // namespace

double ToNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view rest = text.substr(i);
    const NumberExtent n = ScanNumber(rest);
    if (n.length == 0) return 0.0;

    double value = 0.0;
    if (n.hasNonZeroDigit) {
        const char* first = rest.data();
        const auto [end, error] = std::from_chars(first, first + n.length, value);
        if (error == std::errc::result_out_of_range) {
            value = n.magnitude > 0 ? std::numeric_limits<double>::max() : 0.0;
        } else if (error != std::errc{} || end != first + n.length) {
            value = 0.0;  // cannot happen for text the scanner accepted
        }
    }
    return negative ? -value : value;
}

std::string FormatNumber(double value) {
    if (value == 0.0) return "0";  // also for -0
    std::array<char, 64> buffer{};
    const double size = std::fabs(value);
    // Plain digits from a millionth up to 10^21, exponent form beyond.
    const std::chars_format format =
        (size >= 1e-6 && size < 1e21) ? std::chars_format::fixed : std::chars_format::scientific;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace zirvo
