// The desktop's settings as the game takes them: which of the portal's
// values count, and how large the form is drawn for a text size.
#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariant>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "desktop_look.h"
#include "desktop_settings.h"

using namespace zirvo;

namespace {

// One row of the form scale table. The suite's name generator puts the name into the test's name,
// so names must be unique and hold only letters, digits or underscores, as GoogleTest requires.
struct ScaleCase {
    std::string name;
    double textScale;
    bool resolutionFromX11;
    double screenDotsPerInch;
    // What FormScale returns, not the final size on screen. At 144 dpi the resolution already
    // enlarges by 144 / 96 = 1.5, so a text size of 1.5 leaves 1.0 here.
    double expected;
};

class FormScaleTable : public testing::TestWithParam<ScaleCase> {};

// GoogleTest finds this overload through the argument's namespace, so it must stay in the same one
// as ScaleCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

TEST_P(FormScaleTable, CountsTheTextSizeOnce) {
    const ScaleCase& c = GetParam();
    // A new object for each row, so no row depends on what an earlier one left behind.
    CarriedTextScale carried;
    EXPECT_DOUBLE_EQ(FormScale(c.textScale, c.resolutionFromX11, c.screenDotsPerInch, carried),
                     c.expected);
}

// On X11 the toolkit keeps the resolution it read at start, which carried
// the text size of that moment; the form makes up the difference as the
// text size changes, and counts it once where the resolution changes too.
TEST(FormScale, ATextSizeChangedLaterOnX11CountsOnce) {
    struct Step {
        double textScale;
        double dotsPerInch;
        double total;  // the form's size against the design: resolution / 96 × scale
    };
    // The order matters. At 120 dpi the resolution gives 1.25, so the scales wanted from FormScale
    // are 1.0, 1.2, 0.8 and 1.6; at 192 dpi it gives 2.0, and they become 1.0 and 0.625.
    const Step steps[] = {{1.25, 120, 1.25}, {1.5, 120, 1.5}, {1.0, 120, 1.0},
                          {2.0, 120, 2.0},   {2.0, 192, 2.0}, {1.25, 192, 1.25}};
    // Shared by all steps on purpose. The second step, 1.5 at 120 dpi, can only give 1.2 if the
    // first has settled that 120 dpi already carries 1.25; taken alone, the two figures don't
    // match.
    CarriedTextScale carried;
    for (const Step& step : steps) {
        const double scale = FormScale(step.textScale, true, step.dotsPerInch, carried);
        EXPECT_DOUBLE_EQ(step.dotsPerInch / 96.0 * scale, step.total)
            << "text size " << step.textScale << " at " << step.dotsPerInch << " dpi";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormScaleTable,
    testing::Values(ScaleCase{"AsDesigned", 1.0, false, 96, 1.0},
                    ScaleCase{"LargeTextOnWayland", 1.25, false, 96, 1.25},
                    // Wayland's scale is the compositor's, never the text size.
                    ScaleCase{"OnWaylandAtScaleTwo", 2.0, false, 192, 2.0},
                    ScaleCase{"X11WithoutTheSettingsDaemon", 1.5, true, 96, 1.5},
                    ScaleCase{"X11WithTheSettingsDaemonsDpi", 1.5, true, 144, 1.0},
                    ScaleCase{"X11LargeTextDpiRoundedDown", 1.25, true, 120, 1.0},
                    ScaleCase{"X11DpiOfAFactorWrittenWhole", 1.15, true, 110, 1.0},
                    ScaleCase{"X11DoubleScreenCarriesIt", 1.5, true, 288, 1.0},
                    ScaleCase{"X11DoubleScreenWithoutIt", 1.5, true, 192, 1.5},
                    ScaleCase{"X11SomeOtherDpi", 1.25, true, 100, 1.25},
                    ScaleCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), false, 96,
                              1.0},
                    ScaleCase{"Negative", -2.0, false, 96, 1.0}),
    [](const testing::TestParamInfo<ScaleCase>& param) { return param.param.name; });

// The parts of the look the portal's settings decide.
struct Expected {
    // These defaults are the look of untouched settings, so an empty {} in a table row means that
    // the look stays as it was.
    bool dark = false;
    bool highContrast = false;
    double textScale = 1.0;
};

struct SettingCase {
    std::string name;
    QString group;
    QString key;
    // The stored type counts as well as the number: 1u is accepted as a color scheme, a signed 1
    // is not.
    QVariant value;
    // What TakePortalSetting returns. It is kept apart from the look because a setting can be
    // taken and change nothing visible, as "Light" does.
    bool taken;
    Expected look;  // after the setting, from the defaults
};

// Puts the value inside a D-Bus variant, as it may arrive over the bus. Applied twice it nests one
// variant in another, which the reading side has to unwrap down to the plain value.
QVariant Wrapped(const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); }

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kA11y = QStringLiteral("org.gnome.desktop.a11y.interface");

class PortalSettingTable : public testing::TestWithParam<SettingCase> {};

void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.name; }

// Checks the answer and the resulting look together, so a value that is refused but still alters
// the settings fails too.
TEST_P(PortalSettingTable, TakesOnlyTheSettingsTheLookFollows) {
    const SettingCase& c = GetParam();
    PortalSettings settings;
    EXPECT_EQ(TakePortalSetting(settings, c.group, c.key, c.value), c.taken);
    const DesktopLook look = LookOf(settings, false);
    EXPECT_EQ(look.dark, c.look.dark);
    EXPECT_EQ(look.highContrast, c.look.highContrast);
    EXPECT_DOUBLE_EQ(look.textScale, c.look.textScale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalSettingTable,
    testing::Values(
        SettingCase{"Dark", kAppearance, "color-scheme", QVariant(1u), true, {true, false, 1.0}},
        SettingCase{"Light", kAppearance, "color-scheme", QVariant(2u), true, {}},
        SettingCase{"DarkWrappedTwice",
                    kAppearance,
                    "color-scheme",
                    Wrapped(Wrapped(1u)),
                    true,
                    {true, false, 1.0}},
        SettingCase{"SchemeOutOfRange", kAppearance, "color-scheme", QVariant(7u), false, {}},
        SettingCase{"SchemeOfTheWrongType", kAppearance, "color-scheme", QVariant(1), false, {}},
        SettingCase{
            "HighContrast", kAppearance, "contrast", QVariant(1u), true, {false, true, 1.0}},
        SettingCase{
            "GnomeHighContrast", kA11y, "high-contrast", QVariant(true), true, {false, true, 1.0}},
        SettingCase{"HighContrastAsText", kA11y, "high-contrast", QVariant("true"), false, {}},
        SettingCase{"LargeText",
                    kInterface,
                    "text-scaling-factor",
                    QVariant(1.25),
                    true,
                    {false, false, 1.25}},
        SettingCase{"TextTooLarge",
                    kInterface,
                    "text-scaling-factor",
                    QVariant(40.0),
                    true,
                    {false, false, 3.0}},
        SettingCase{"TextTooSmall",
                    kInterface,
                    "text-scaling-factor",
                    QVariant(0.01),
                    true,
                    {false, false, 0.5}},
        SettingCase{"TextScaleNotANumber",
                    kInterface,
                    "text-scaling-factor",
                    QVariant(std::nan("")),
                    false,
                    {}},
        SettingCase{
            "TextScaleOfTheWrongType", kInterface, "text-scaling-factor", QVariant(2u), false, {}},
        SettingCase{"AKeyOfAnotherGroup", kInterface, "color-scheme", QVariant(1u), false, {}},
        SettingCase{"AnotherKey", kAppearance, "accent-color", QVariant(1u), false, {}}),
    [](const testing::TestParamInfo<SettingCase>& param) { return param.param.name; });

struct AnswerCase {
    std::string name;
    QList<PortalGroup> answer;  // a ReadAll answer, in the order the portal gives it
    Expected look;
};

class ReadAllAnswerTable : public testing::TestWithParam<AnswerCase> {};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

// A group may occur several times in one answer, and the first usable value of a key wins over
// later ones.
TEST_P(ReadAllAnswerTable, TheFirstValueOfEachSettingHolds) {
    const AnswerCase& c = GetParam();
    const DesktopLook look = LookOf(TakeAllPortalSettings(c.answer), false);
    EXPECT_EQ(look.dark, c.look.dark);
    EXPECT_EQ(look.highContrast, c.look.highContrast);
    EXPECT_DOUBLE_EQ(look.textScale, c.look.textScale);
}

// As GNOME's portal backend answers with KDE's installed beside it (KDE's
// has no dark style of its own set, and answers light).
const QList<PortalGroup> kGnomeDarkThenKdeLight = {
    {kAppearance, {{"color-scheme", Wrapped(1u)}, {"contrast", Wrapped(0u)}}},
    {kA11y, {{"high-contrast", Wrapped(true)}}},
    {kInterface, {{"text-scaling-factor", Wrapped(1.5)}}},
    {kAppearance, {{"color-scheme", Wrapped(2u)}}},
    {kInterface, {{"text-scaling-factor", Wrapped(1.0)}}}};

// A value of the wrong type does not use up the first place: the signed 1 is passed over and the
// later 1u makes the look dark. In "LightFirst" the 2u does hold the place, although light looks
// the same as the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAllAnswerTable,
    testing::Values(
        AnswerCase{"TheDesktopsOwnBackendFirst", kGnomeDarkThenKdeLight, {true, true, 1.5}},
        AnswerCase{"LightFirst",
                   {{kAppearance, {{"color-scheme", Wrapped(2u)}}},
                    {kAppearance, {{"color-scheme", Wrapped(1u)}}}},
                   {}},
        AnswerCase{"AValueOfTheWrongTypeGivesWay",
                   {{kAppearance, {{"color-scheme", Wrapped(1)}}},
                    {kAppearance, {{"color-scheme", Wrapped(1u)}}}},
                   {true, false, 1.0}},
        AnswerCase{"AnotherGroupsKeyOfTheSameNameIsItsOwn",
                   {{kInterface, {{"color-scheme", Wrapped(QStringLiteral("prefer-dark"))}}},
                    {kAppearance, {{"color-scheme", Wrapped(1u)}}}},
                   {true, false, 1.0}},
        AnswerCase{"NoAnswer", {}, {}}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return param.param.name; });

// Scheme 2 asks for light, yet the toolkit's own dark style, the second argument, still makes the
// look dark.
TEST(LookOf, TheToolkitsDarkStyleCountsAndEitherHighContrastDoes) {
    PortalSettings settings;
    settings.colorScheme = 2;
    EXPECT_TRUE(LookOf(settings, true).dark);
    EXPECT_FALSE(LookOf(settings, false).dark);
    settings.gnomeHighContrast = true;
    EXPECT_TRUE(LookOf(settings, false).highContrast);
    // Cleared first, so that the last check rests on the contrast setting alone.
    settings.gnomeHighContrast = false;
    settings.contrast = 1;
    EXPECT_TRUE(LookOf(settings, false).highContrast);
}

}  // namespace
