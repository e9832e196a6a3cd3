/*
 * Checks how ToNumber reads text and how FormatNumber writes a double. One table runs from text to
 * value and the other from value to text, and the second also feeds what was written back into
 * ToNumber. The last test repeats a few readings and writings under a locale with a decimal comma.
 * That locale is state of the whole process, so the test needs LOCPATH from its surroundings and
 * sets "C" again at its end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>

#include "number_text.h"

namespace zirvo {
namespace {

struct ReadCase {
    std::string text;
    double value;
};

// GoogleTest finds this through argument-dependent lookup when it prints a parameter. The cut
// keeps reports readable: the text of 400 nines shows 24 of them and three dots.
void PrintTo(const ReadCase& c, std::ostream* os) {
    constexpr std::size_t kShown = 24;
    *os << '"' << c.text.substr(0, kShown) << (c.text.size() > kShown ? "...\"" : "\"");
}

class ToNumberTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ToNumberTable, ReadsTheLeadingNumber) {
    const double value = ToNumber(GetParam().text);
    EXPECT_EQ(value, GetParam().value);
    EXPECT_TRUE(std::isfinite(value));
}

constexpr double kMax = std::numeric_limits<double>::max();

// The last two texts both stand for 1: 10^500 times 10^-500, and 10^-501 times 10^501. Digits and
// exponent must be weighed together, since clamping either part alone would give the largest
// double or 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToNumberTable,
    testing::Values(
        // the examples a player may type
        ReadCase{"42", 42}, ReadCase{"   7", 7}, ReadCase{"\t \t7", 7}, ReadCase{"+7", 7},
        ReadCase{"12abc", 12}, ReadCase{"37.5", 37.5}, ReadCase{".5", 0.5}, ReadCase{"5.", 5},
        ReadCase{"-5", -5}, ReadCase{"2,5", 2}, ReadCase{"abc", 0}, ReadCase{"", 0},
        ReadCase{"0.1", 0.1}, ReadCase{"007", 7}, ReadCase{"50.000", 50},
        // what is not a number
        ReadCase{".", 0}, ReadCase{"-", 0}, ReadCase{"+-5", 0}, ReadCase{"--5", 0},
        ReadCase{"- 5", 0}, ReadCase{"  ", 0}, ReadCase{"\n5", 0}, ReadCase{"x5", 0},
        ReadCase{"inf", 0}, ReadCase{"nan", 0}, ReadCase{"-infinity", 0}, ReadCase{"0x1A", 0},
        // only one point; the rest of the text is ignored
        ReadCase{"1.2.3", 1.2}, ReadCase{"5 6", 5}, ReadCase{"42 ", 42},
        // exponents, with digits after the "e" only
        ReadCase{"1e3", 1000}, ReadCase{"2.5E-1", 0.25}, ReadCase{"1e+2", 100}, ReadCase{"12e", 12},
        ReadCase{"12e+", 12}, ReadCase{"7E-x", 7}, ReadCase{".5e1", 5},
        // too large or too small for a double: finite all the same
        ReadCase{"1e400", kMax}, ReadCase{"-1e400", -kMax}, ReadCase{std::string(400, '9'), kMax},
        ReadCase{"1e99999999999999999999", kMax}, ReadCase{"1e-400", 0},
        ReadCase{"0.000e999999", 0}, ReadCase{"0.0001e-99999", 0},
        ReadCase{"1" + std::string(500, '0') + "e-500", 1},
        ReadCase{"0." + std::string(500, '0') + "1e501", 1}));

TEST(ToNumber, NegativeZeroReadsAsZero) {
    EXPECT_EQ(ToNumber("-0"), 0.0);
    EXPECT_EQ(ToNumber("-abc"), 0.0);
}

struct FormCase {
    double value;
    std::string text;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.text; }

class FormatNumberTable : public testing::TestWithParam<FormCase> {};

TEST_P(FormatNumberTable, WritesTheShortestFormThatReadsBack) {
    const FormCase& c = GetParam();
    EXPECT_EQ(FormatNumber(c.value), c.text);
    // Holds for -0.0 as well: it is written "0" and reads back as 0.0, which compares equal to
    // -0.0.
    EXPECT_EQ(ToNumber(FormatNumber(c.value)), c.value);
}

// The pairs 1e20 and 1e21, and 0.000001 and 1e-7, stand on either side of the change from plain
// digits to an exponent.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatNumberTable,
    testing::Values(FormCase{42, "42"}, FormCase{0, "0"}, FormCase{-0.0, "0"}, FormCase{-5, "-5"},
                    FormCase{37.5, "37.5"}, FormCase{0.5, "0.5"}, FormCase{0.1, "0.1"},
                    FormCase{150, "150"}, FormCase{100000000, "100000000"},
                    FormCase{0.1 + 0.2, "0.30000000000000004"}, FormCase{-0.25, "-0.25"},
                    FormCase{1e20, "100000000000000000000"}, FormCase{1e21, "1e+21"},
                    FormCase{0.000001, "0.000001"}, FormCase{1e-7, "1e-07"},
                    FormCase{kMax, "1.7976931348623157e+308"},
                    FormCase{-kMax, "-1.7976931348623157e+308"}, FormCase{5e-324, "5e-324"}));

// The C library reads and writes numbers in the locale's form; the game must
// not. The test is run with a German locale in LOCPATH (see CMakeLists).
TEST(NumberText, IgnoresTheLocalesDecimalComma) {
    ASSERT_NE(std::getenv("LOCPATH"), nullptr) << "run through CTest";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "German locale missing";
    // Proves that the comma is in force: strtod stops at the point and gives 37. Without this, the
    // checks below could pass under a locale that changes nothing.
    EXPECT_EQ(std::strtod("37.5", nullptr), 37.0) << "the locale should change strtod";
    EXPECT_EQ(ToNumber("37.5"), 37.5);
    EXPECT_EQ(ToNumber("37,5"), 37);
    EXPECT_EQ(FormatNumber(37.5), "37.5");
    EXPECT_EQ(FormatNumber(-1e300), "-1e+300");
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace zirvo
