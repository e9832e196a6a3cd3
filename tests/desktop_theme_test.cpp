// What the X desktops publish of their look, as the game takes it: the
// XSETTINGS property's bytes, a GTK theme's files and LXQt's lxqt.conf,
// each from a table of what the desktops write.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QPalette>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "desktop_look.h"
#include "desktop_settings.h"
#include "form_colours.h"
#include "gtk_theme.h"
#include "lxqt_reader.h"
#include "xsettings_reader.h"

using namespace zirvo;

namespace {

// Writes an XSETTINGS property as a settings daemon does, in either byte order.
class XSettingsBytes {
public:
    // Lays down the 12-byte property header: one byte for the order, three of padding, a 4-byte
    // serial and a 4-byte count. The order is fixed before the first card32 call, because that
    // call already converts by it. The count goes in as 0 to hold its place at offset 8, where
    // counted() writes over it.
    explicit XSettingsBytes(bool mostSignificantFirst = false) : msb_(mostSignificantFirst) {
        bytes_.append(static_cast<char>(msb_ ? 1 : 0));
        bytes_.append(3, '\0');
        card32(7);  // serial
        card32(0);  // the number of settings, counted as they are added
    }
    // The cast keeps the bit pattern, so a negative value survives the unsigned writer: -1 goes
    // out as four 0xff bytes.
    XSettingsBytes& integer(const QByteArray& name, std::int32_t value) {
        header(0, name);
        card32(static_cast<std::uint32_t>(value));
        return counted();
    }
    // The length written is that of the text without its padding. "Menta" gives a length of 5, its
    // five bytes and then three zero bytes, so that the next setting starts on a multiple of four.
    XSettingsBytes& string(const QByteArray& name, const QByteArray& value) {
        header(1, name);
        card32(static_cast<std::uint32_t>(value.size()));
        bytes_.append(value);
        pad();
        return counted();
    }
    // A colour's value is 8 bytes, four 16-bit channels, with no length before it. A reader has to
    // know that size to reach the setting that follows.
    XSettingsBytes& colour(const QByteArray& name) {
        header(2, name);
        bytes_.append(8, '\x7f');
        return counted();
    }
    QByteArray bytes() const { return bytes_; }

private:
    // Writes what a setting has before its value: type, an unused byte, a 16-bit name length, the
    // name padded to four bytes, and a serial. The length leaves the padding out: "Net/ThemeName"
    // is written as 13 but takes up 16 bytes, which makes this part 24 bytes long.
    void header(char type, const QByteArray& name) {
        bytes_.append(type);
        bytes_.append('\0');
        card16(static_cast<std::uint16_t>(name.size()));
        bytes_.append(name);
        pad();
        card32(1);  // the serial of its last change
    }
    // Ends the writing of a setting. The total in the header is overwritten in place, in the
    // property's own byte order, so the bytes are a complete property after any number of
    // settings. The offset 8 must stay in step with what the constructor writes.
    XSettingsBytes& counted() {
        ++count_;
        std::uint32_t value = msb_ ? qToBigEndian(count_) : qToLittleEndian(count_);
        std::memcpy(bytes_.data() + 8, &value, 4);
        return *this;
    }
    // The value is swapped first, so that its bytes in memory already lie in the wanted order and
    // can be copied as they are, whichever order the machine itself uses.
    void card16(std::uint16_t v) {
        v = msb_ ? qToBigEndian(v) : qToLittleEndian(v);
        bytes_.append(reinterpret_cast<const char*>(&v), 2);
    }
    void card32(std::uint32_t v) {
        v = msb_ ? qToBigEndian(v) : qToLittleEndian(v);
        bytes_.append(reinterpret_cast<const char*>(&v), 4);
    }
    // Pads by the size of the whole property and not of the last item. That gives the same result
    // because the header is 12 bytes and each setting ends on a multiple of four. Nothing is added
    // when the size already fits.
    void pad() {
        while (bytes_.size() % 4 != 0) bytes_.append('\0');
    }

    bool msb_;
    std::uint32_t count_ = 0;
    QByteArray bytes_;
};

// The expected values use the parser's own marks for "not taken": an empty theme name and a
// resolution of 0. The resolution is in dots per inch, not in the property's 1024ths.
struct XSettingsCase {
    std::string name;
    QByteArray bytes;
    QString themeName;
    double textDotsPerInch;
};

// GoogleTest finds this overload by the argument's type and uses it in failure messages, which
// then show the case's name instead of a dump of the struct's bytes.
void PrintTo(const XSettingsCase& c, std::ostream* out) { *out << c.name; }

class XSettingsTable : public testing::TestWithParam<XSettingsCase> {};

TEST_P(XSettingsTable, TakesTheThemeAndTheResolutionOnlyWithTheirTypeAndRange) {
    const XSettingsCase& c = GetParam();
    // Malformed bytes are no separate outcome here: the parser returns a value for them too, and
    // the rows tell from its two fields what was kept.
    const XSettings settings = ParseXSettings(c.bytes);
    EXPECT_EQ(settings.themeName, c.themeName);
    EXPECT_DOUBLE_EQ(settings.textDotsPerInch, c.textDotsPerInch);
}

// As xfsettingsd publishes Greybird-dark at 144 dpi, among its other settings.
QByteArray Xfce() {
    // Xft/DPI counts in 1024ths of a dot per inch, so 144 is sent as 147456. The order of the
    // settings matters to the cases below: the colour comes before the theme name, so it must be
    // stepped over correctly, and the resolution comes last, so cutting two bytes off the end
    // breaks its value and leaves the theme name whole.
    return XSettingsBytes()
        .string("Gtk/FontName", "Sans 10")
        .colour("Gtk/ColorPalette")
        .string("Net/ThemeName", "Greybird-dark")
        .integer("Xft/Antialias", 1)
        .integer("Xft/DPI", 144 * 1024)
        .bytes();
}

// Works on its own copy of the bytes. Cut to 20, the Xfce property keeps the 12-byte header, the 4
// bytes that start the first setting and just "Gtk/" of its 12-character name.
QByteArray Cut(QByteArray bytes, qsizetype size) {
    bytes.truncate(size);
    return bytes;
}

// Each rejected value is paired with the field's "not taken" mark. 100000 * 1024 still fits in 32
// signed bits, so that row tests the range and not an overflow. The last argument turns the case's
// name into the test's name, so names must be unique and hold nothing but letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, XSettingsTable,
    testing::Values(
        XSettingsCase{"AsXfcePublishesThem", Xfce(), "Greybird-dark", 144},
        XSettingsCase{"MostSignificantByteFirst",
                      XSettingsBytes(true)
                          .string("Net/ThemeName", "BlackMATE")
                          .integer("Xft/DPI", 96 * 1024)
                          .bytes(),
                      "BlackMATE", 96},
        XSettingsCase{"TheDefaultResolution", XSettingsBytes().integer("Xft/DPI", -1).bytes(), "",
                      0},
        XSettingsCase{"AResolutionOutOfRange",
                      XSettingsBytes().integer("Xft/DPI", 100000 * 1024).bytes(), "", 0},
        XSettingsCase{"AThemeNameOfTheWrongType",
                      XSettingsBytes().integer("Net/ThemeName", 3).bytes(), "", 0},
        XSettingsCase{"AResolutionOfTheWrongType",
                      XSettingsBytes().string("Xft/DPI", "144").bytes(), "", 0},
        XSettingsCase{"AThemeNameThatIsAPath",
                      XSettingsBytes().string("Net/ThemeName", "../../etc").bytes(), "", 0},
        XSettingsCase{"AThemeNameInAnotherFolder",
                      XSettingsBytes().string("Net/ThemeName", "a/b").bytes(), "", 0},
        XSettingsCase{"AThemeNameNotInUtf8",
                      XSettingsBytes().string("Net/ThemeName", "Dark\xff").bytes(), "", 0},
        XSettingsCase{"CutShortInTheLastSetting", Cut(Xfce(), Xfce().size() - 2), "Greybird-dark",
                      0},
        XSettingsCase{"CutShortInAName", Cut(Xfce(), 20), "", 0},
        XSettingsCase{"AStringLongerThanTheProperty",
                      [] {
                          QByteArray bytes =
                              XSettingsBytes().string("Net/ThemeName", "Adwaita").bytes();
                          bytes[28] = '\xff';  // the length's low byte
                          bytes[31] = '\x7f';  // and its high byte
                          return bytes;
                      }(),
                      "", 0},
        XSettingsCase{"AnUnknownByteOrder", QByteArray(16, '\x02'), "", 0},
        XSettingsCase{"NothingAtAll", QByteArray(), "", 0}),
    [](const testing::TestParamInfo<XSettingsCase>& param) { return param.param.name; });

TEST(XSettings, ATypeOfUnknownLengthEndsTheReadingButKeepsWhatCameBefore) {
    QByteArray bytes =
        XSettingsBytes().string("Net/ThemeName", "Menta").integer("Xft/DPI", 120 * 1024).bytes();
    // The second setting's type made one no daemon writes.
    const qsizetype second = 12 + 4 + 16 + 4 + 4 + 8;
    // The sum adds the 12-byte header, 4 bytes of type and name length, the 13-byte name padded to
    // 16, the serial, the string's length, and "Menta" padded to 8. Byte 48 is therefore the type
    // of Xft/DPI, 0 for an integer. Changing the first setting's name or value moves it.
    ASSERT_EQ(bytes[second], '\0');
    // The length of a value follows from its type, so with type 9 there is no telling where this
    // setting ends or the next begins.
    bytes[second] = '\x09';
    const XSettings settings = ParseXSettings(bytes);
    EXPECT_EQ(settings.themeName, QStringLiteral("Menta"));
    // The 120 dpi are still in the bytes; 0 shows that they were not read under the unknown type.
    EXPECT_EQ(settings.textDotsPerInch, 0);
}

// The files are given in the order style sheet, GTK 3 settings, GTK 2 resources, and the colours
// as base, text, window, window text, selection, selected text. An empty optional means that the
// files yield no set of colours.
struct ThemeCase {
    std::string name;
    GtkThemeFiles files;
    std::optional<ThemeColours> colours;
};

void PrintTo(const ThemeCase& c, std::ostream* out) { *out << c.name; }

class GtkThemeTable : public testing::TestWithParam<ThemeCase> {};

TEST_P(GtkThemeTable, TakesTheColoursTheThemeDeclares) {
    const ThemeCase& c = GetParam();
    // Compares the optionals themselves, so a missing result matches nothing but an expected
    // std::nullopt, and no dereference is needed.
    EXPECT_EQ(GtkThemeColours(c.files), c.colours);
}

// The lines as Debian's themes have them.
const QString kGreybirdDarkResources = QStringLiteral(
    "gtk-color-scheme\t= \"bg_color:#3b3e3f\\nselected_bg_color:#398ee7\\nbase_color:#2d2e30\" "
    "# Background, base.\n"
    "gtk-color-scheme\t= \"fg_color:#eeeeec\\nselected_fg_color:#ffffff\\ntext_color:#ffffff\" "
    "# Foreground, text.\n");
// The doubled backslash puts a backslash and an n into the text, as the file spells it, and not a
// line break. The semicolon after fg_color's value must not cost that colour: the case expects
// 0xffffff for it.
const QString kBlackMateSettings = QStringLiteral(
    "[Settings]\ngtk-auto-mnemonics = 1\n"
    "gtk-color-scheme = \"base_color:#3b3b3e\\nbg_color:#3b3b3e\\ntooltip_bg_color:#000000\\n"
    "selected_bg_color:#666669\\ntext_color:#ffffff\\nfg_color:#ffffff;\\n"
    "tooltip_fg_color:#eeeeee\\nselected_fg_color:#ffffff\"\n");
const QString kBlackMateResources =
    QStringLiteral("#gtk_color_scheme = \"bg_color:#3b3b3e\\nbg_active_color:#666669\"\n");
// The entries stand in another order than the fields of ThemeColours, so they must be matched by
// name. The hex digits are in upper case here: #86ABD9 is expected as 0x86abd9.
const QString kClearlooksResources = QStringLiteral(
    "gtk-color-scheme = \"base_color:#ffffff\\nfg_color:#000000\\ntooltip_fg_color:#000000\\n"
    "selected_bg_color:#86ABD9\\nselected_fg_color:#ffffff\\ntext_color:#1A1A1A\\n"
    "bg_color:#EDECEB\\ntooltip_bg_color:#F5F5B5\"\n");
// Declares no colour itself. The theme and its variant have to be read out of the imported path:
// "Adwaita" from the folder and "dark" from the file's name.
const QString kAdwaitaDarkStyleSheet = QStringLiteral(
    "@import url(\"resource:///org/gtk/libgtk/theme/Adwaita/gtk-contained-dark.css\");\n");
// This base colour differs on purpose of the test from a built-in answer: were the resources
// allowed to override the import, 0x232729 could show up in the result.
const QString kAdwaitaDarkResources =
    QStringLiteral("gtk-color-scheme = \"text_color:white\\nbase_color:#232729\"\n");
// The selection refers to @base_color, which this sheet does not define, so it gives no value. The
// case that pairs it with Greybird-dark's resources expects 0x398ee7 from there, while base, text,
// window and window text stay the sheet's own. The resources fill gaps and do not override.
const QString kTraditionalStyleSheet = QStringLiteral(
    "@define-color theme_base_color #ffffff;\n@define-color theme_bg_color #edeceb;\n"
    "@define-color theme_fg_color #000000;\n@define-color theme_text_color #1a1a1a;\n"
    "@define-color theme_selected_bg_color @base_color;\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, GtkThemeTable,
    testing::Values(
        ThemeCase{"GreybirdDarksResources",
                  {{}, {}, kGreybirdDarkResources},
                  ThemeColours{0x2d2e30, 0xffffff, 0x3b3e3f, 0xeeeeec, 0x398ee7, 0xffffff}},
        // BlackMATE is dark without saying so in its name; its GTK 3
        // settings hold its scheme, and its resources' one is commented out.
        ThemeCase{"BlackMatesSettings",
                  {{}, kBlackMateSettings, kBlackMateResources},
                  ThemeColours{0x3b3b3e, 0xffffff, 0x3b3b3e, 0xffffff, 0x666669, 0xffffff}},
        ThemeCase{"ClearlooksResources",
                  {{}, {}, kClearlooksResources},
                  ThemeColours{0xffffff, 0x1a1a1a, 0xedeceb, 0x000000, 0x86abd9, 0xffffff}},
        // Adwaita-dark's style sheet is GTK's own dark Adwaita, whatever its
        // GTK 2 resources say.
        ThemeCase{"AdwaitaDarkIsGtksOwn",
                  {kAdwaitaDarkStyleSheet, {}, kAdwaitaDarkResources},
                  GtkBuiltInThemeColours(u"Adwaita", u"dark")},
        ThemeCase{"TheStyleSheetsColoursHold",
                  {kTraditionalStyleSheet, {}, kGreybirdDarkResources},
                  ThemeColours{0xffffff, 0x1a1a1a, 0xedeceb, 0x000000, 0x398ee7, 0xffffff}},
        ThemeCase{
            "ABrokenColourIsLeftOut",
            {{}, {}, QStringLiteral("gtk-color-scheme = \"base_color:#zzz\\ntext_color:#000\"\n")},
            std::nullopt},
        ThemeCase{"NoColoursAtAll", {QStringLiteral("* { color: red; }"), {}, {}}, std::nullopt}),
    [](const testing::TestParamInfo<ThemeCase>& param) { return param.param.name; });

TEST(GtkTheme, DarkAndLightAreTheThemesOwnColoursNotItsName) {
    const auto blackMate = GtkThemeColours({{}, kBlackMateSettings, {}});
    ASSERT_TRUE(blackMate.has_value());
    EXPECT_TRUE(IsDark(*blackMate));
    const auto clearlooks = GtkThemeColours({{}, {}, kClearlooksResources});
    ASSERT_TRUE(clearlooks.has_value());
    EXPECT_FALSE(IsDark(*clearlooks));
    EXPECT_FALSE(IsDark(*GtkBuiltInThemeColours(u"Adwaita")));
    EXPECT_TRUE(IsDark(*GtkBuiltInThemeColours(u"HighContrastInverse")));
    // The built-in themes are looked up by plain name, with the dark variant as a separate
    // argument, so the joined name finds nothing.
    EXPECT_FALSE(GtkBuiltInThemeColours(u"Adwaita-dark").has_value());
}

// The window and text colours are set together or left out together. The test checks for the
// window's and then reads both.
struct LxqtCase {
    std::string name;
    std::vector<QString> files;  // in the order they count: the system's first
    std::optional<std::uint32_t> window;
    std::optional<std::uint32_t> text;
};

void PrintTo(const LxqtCase& c, std::ostream* out) { *out << c.name; }

class LxqtTable : public testing::TestWithParam<LxqtCase> {};

TEST_P(LxqtTable, TakesThePaletteTheDesktopsQtProgramsShow) {
    const LxqtCase& c = GetParam();
    LxqtPalette palette;
    // One palette gathers all the files, so a later file's keys replace those of an earlier one.
    // Reading them in another order would let the system's defaults win over the player's choice.
    for (const QString& file : c.files) TakeLxqtConfiguration(file, palette);
    const std::optional<ThemeColours> colours = LxqtColours(palette);
    // Must be an ASSERT: it stops the test when one side is missing, and together with the return
    // below it makes the dereferences that follow valid.
    ASSERT_EQ(colours.has_value(), c.window.has_value());
    if (!colours) return;
    // For the Dark palette this is window_color, 0x232323. The text compared next is text_color,
    // 0xb8b8b8, and not window_text_color, 0xe1e6e6.
    EXPECT_EQ(colours->window, *c.window);
    EXPECT_EQ(colours->text, *c.text);
}

// LXQt's Dark palette, as its appearance settings write it into lxqt.conf.
const QString kDarkPalette = QStringLiteral(
    "[General]\ntheme=dark\n\n[Palette]\nbase_color=#282828\nhighlight_color=#640b0c\n"
    "highlighted_text_color=#ebfdff\nlink_color=#8c9bff\ntext_color=#b8b8b8\n"
    "window_color=#232323\nwindow_text_color=#e1e6e6\n");
// Names a theme but has no [Palette] section. The NoPalette case expects no colours from it, so
// the theme's name alone does not produce any.
const QString kSystemDefaults = QStringLiteral("[General]\ntheme=Clearlooks\n[Qt]\nstyle=Fusion\n");

// PaletteTurnedOff appends its key to a text that ends inside [Palette], so the key belongs to
// that section. With a window colour alone, #101010, the text is expected to come out white, so a
// missing text colour is filled in to be readable on the window.
INSTANTIATE_TEST_SUITE_P(
    Cases, LxqtTable,
    testing::Values(
        LxqtCase{"DarkPalette", {kSystemDefaults, kDarkPalette}, 0x232323, 0xb8b8b8},
        LxqtCase{"NoPalette", {kSystemDefaults}, std::nullopt, std::nullopt},
        LxqtCase{"PaletteTurnedOff",
                 {kDarkPalette + QStringLiteral("palette_override=false\n")},
                 std::nullopt,
                 std::nullopt},
        LxqtCase{"TheirOwnFileOverTheSystems",
                 {kDarkPalette,
                  QStringLiteral("[Palette]\nwindow_color=#efefef\nwindow_text_color=#000000\n"
                                 "base_color=#ffffff\ntext_color=#000000\n")},
                 0xefefef,
                 0x000000},
        LxqtCase{"AWindowColourOnly",
                 {QStringLiteral("[Palette]\nwindow_color=#101010\n")},
                 0x101010,
                 0xffffff},
        LxqtCase{"NotAColour",
                 {QStringLiteral("[Palette]\nwindow_color=dark please\n")},
                 std::nullopt,
                 std::nullopt},
        LxqtCase{"AnotherSectionsKey",
                 {QStringLiteral("[General]\nwindow_color=#101010\n")},
                 std::nullopt,
                 std::nullopt}),
    [](const testing::TestParamInfo<LxqtCase>& param) { return param.param.name; });

TEST(Session, IsTheOneXdgCurrentDesktopNames) {
    // Stands in for the environment lookup: one variable has an answer and other names get a null
    // pointer, as for an unset variable. The real environment is neither read nor changed.
    const auto with = [](const char* desktops) {
        return IsSessionOf("LXQt", [desktops](const char* name) {
            return std::string(name) == "XDG_CURRENT_DESKTOP" ? desktops : nullptr;
        });
    };
    EXPECT_TRUE(with("LXQt"));
    EXPECT_TRUE(with("X-Generic:LXQt"));
    EXPECT_FALSE(with("XFCE"));
    // An entry of the colon-separated list must match as a whole; a matching beginning is not
    // enough.
    EXPECT_FALSE(with("LXQtish"));
    EXPECT_FALSE(with(nullptr));
}

TEST(LookOf, ADarkThemeMakesTheLookDarkAndKeepsItsColours) {
    const ThemeColours dark{0x2d2e30, 0xffffff, 0x3b3e3f, 0xeeeeec, 0x398ee7, 0xffffff};
    const DesktopLook look = LookOf(PortalSettings{}, false, DesktopTheme{dark, 144});
    EXPECT_TRUE(look.dark);
    EXPECT_EQ(look.colours, dark);
    EXPECT_EQ(look.textDotsPerInch, 144);
    // Default-constructed theme colours are a light set, which the next check relies on.
    const ThemeColours light{};
    EXPECT_FALSE(LookOf(PortalSettings{}, false, DesktopTheme{light, 0}).dark);
    PortalSettings portalDark;
    // The value 1 is the portal's wish for a dark style. It makes the look dark even though the
    // theme's own colours are light.
    portalDark.colorScheme = 1;
    EXPECT_TRUE(LookOf(portalDark, false, DesktopTheme{light, 0}).dark);
}

// Each channel is made linear before the weighting, since the stored values are not proportional
// to light. The weights add up to 1, so black gives 0 and white gives 1.
double Luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the two colours does not matter, as the lighter one is put on top. Black against
// white gives 1.05 / 0.05, or 21, the highest ratio there is; two equal colours give 1.
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct ColoursCase {
    std::string name;
    ThemeColours theme;
    bool portalDark;
    std::uint32_t window;  // the form's background
};

void PrintTo(const ColoursCase& c, std::ostream* out) { *out << c.name; }

class ThemeColoursTable : public testing::TestWithParam<ColoursCase> {};

TEST_P(ThemeColoursTable, TheFormTakesTheThemesColoursWithTextAtSevenToOne) {
    const ColoursCase& c = GetParam();
    PortalSettings portal;
    portal.colorScheme = c.portalDark ? 1 : 0;
    const DesktopLook look = LookOf(portal, false, DesktopTheme{c.theme, 0});
    // Qt's own palette stays light, as it does without a platform theme.
    const FormColours colours = ColoursFor(QPalette(Qt::black, QColor(0xefefef)), look);
    const QColor window = colours.form.color(QPalette::Active, QPalette::Window);
    // QColor::rgb() carries an alpha of 0xff in its top byte, which the mask removes. The
    // background expected is the theme's base colour and not its window colour: for Greybird-dark
    // 0x2d2e30, not 0x3b3e3f.
    EXPECT_EQ(window.rgb() & 0xffffffu, c.window);
    EXPECT_GE(Contrast(colours.form.color(QPalette::Active, QPalette::WindowText), window), 7.0);
    EXPECT_GE(Contrast(colours.form.color(QPalette::Active, QPalette::Text),
                       colours.form.color(QPalette::Active, QPalette::Base)),
              7.0);
    // Against the button's colour, and against the lighter face a style
    // draws of a dark one (Fusion's, measured: #515455 for #3b3e3f).
    const QColor button = colours.buttons.color(QPalette::Active, QPalette::Button);
    const QColor caption = colours.buttons.color(QPalette::Active, QPalette::ButtonText);
    EXPECT_GE(Contrast(caption, button), 7.0);
    // lighter(137) multiplies the colour's HSV value by 1.37. For #3b3e3f the brightest channel,
    // 63, becomes about 86, close to the 85 (0x55) of the measured face.
    EXPECT_GE(Contrast(caption, button.lighter(137)), 7.0);
    EXPECT_GE(Contrast(colours.buttonEdge, window), 3.0);
}

// In the theme rows the expected background repeats the first colour, the base. The last row
// differs: the portal asks for dark while the theme is light, and 0x242424 is not one of the
// colours the other rows supply.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeColoursTable,
    testing::Values(ColoursCase{"GreybirdDark",
                                {0x2d2e30, 0xffffff, 0x3b3e3f, 0xeeeeec, 0x398ee7, 0xffffff},
                                false,
                                0x2d2e30},
                    ColoursCase{"BlackMate",
                                {0x3b3b3e, 0xffffff, 0x3b3b3e, 0xffffff, 0x666669, 0xffffff},
                                false,
                                0x3b3b3e},
                    // Greybird's buttons: #3c3c3c on #cecece is below 7:1 by itself.
                    ColoursCase{"Greybird",
                                {0xfcfcfc, 0x212121, 0xcecece, 0x3c3c3c, 0x398ee7, 0xffffff},
                                false,
                                0xfcfcfc},
                    ColoursCase{"Menta",
                                {0xf7f7f7, 0x2c2c2c, 0xdcdcdc, 0x2c2c2c, 0xaccd8a, 0xf5f5f5},
                                false,
                                0xf7f7f7},
                    // A light theme where the desktop asks for its dark style: GNOME's dark.
                    ColoursCase{"LightThemeDarkStyle", ThemeColours{}, true, 0x242424}),
    [](const testing::TestParamInfo<ColoursCase>& param) { return param.param.name; });

// On X11 the form's scale is the desktop's text resolution divided by the one the toolkit has
// taken in: 144 / 96 is 1.5. Once the toolkit reports 144 too, the ratio falls to 1, so the same
// change is not applied twice.
TEST(FormScale, AnXDesktopsResolutionForTextIsTheFormsWhateverTheToolkitRead) {
    // The same object goes through all the calls, in the order in which a running game would see
    // the changes, so the checks are not independent of each other.
    CarriedTextScale carried;
    // The toolkit read 96 dpi at start; the desktop's text is now at 144.
    EXPECT_DOUBLE_EQ(FormScale(1.0, true, 96, carried, 144), 1.5);
    // The toolkit has followed it as well: counted once.
    EXPECT_DOUBLE_EQ(FormScale(1.0, true, 144, carried, 144), 1.0);
    // And back.
    EXPECT_DOUBLE_EQ(FormScale(1.0, true, 144, carried, 96), 96.0 / 144.0);
    // Where the game is not on X11, the text size alone counts.
    EXPECT_DOUBLE_EQ(FormScale(1.25, false, 96, carried, 144), 1.25);
}

}  // namespace
