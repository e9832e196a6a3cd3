/*
 * Finds a GTK theme's colours from its name. Theme folders are searched in order, and the first
 * whose files give an answer wins; a name that none answers is tried among the built-in themes.
 * Within a theme, a style sheet that imports one of GTK's own themes takes that theme's fixed
 * colours. Otherwise the named colours of all three files are gathered in one table, where later
 * entries replace earlier ones, and ThemeColours is filled from it.
 */
#include "gtk_theme.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringTokenizer>
#include <algorithm>

namespace zirvo {
namespace {

// A theme's file is a few kilobytes; one larger than this is not read.
constexpr qint64 kLongestThemeFile = 1 << 20;

using ColourScheme = QHash<QString, std::uint32_t>;

// Takes what QColor can parse and drops the alpha byte, so "#1a1a1a" gives 0x1a1a1a. GTK
// expressions such as shade(...) or @other_name are not colours to QColor and give nothing.
std::optional<std::uint32_t> ColourOf(QStringView text) {
    const QColor colour = QColor::fromString(text.trimmed());
    if (!colour.isValid()) return std::nullopt;
    return static_cast<std::uint32_t>(colour.rgb() & 0xffffffu);
}

// The text after a line's key and its "=", where the line has that key.
std::optional<QStringView> ValueOf(QStringView line, QStringView key) {
    if (!line.startsWith(key)) return std::nullopt;
    line = line.sliced(key.size()).trimmed();
    // Also turns away longer keys that merely begin with this one, since what follows the key must
    // be "=".
    if (!line.startsWith(u'=')) return std::nullopt;
    return line.sliced(1).trimmed();
}

// GTK 2's colour schemes and GTK 3's settings: lines
//   gtk-color-scheme = "base_color:#ffffff\ntext_color:#1a1a1a"
// (also spelt gtk_color_scheme), each adding to those before.
void TakeColourSchemes(const QString& text, ColourScheme& scheme) {
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        line = line.trimmed();
        std::optional<QStringView> value = ValueOf(line, u"gtk-color-scheme");
        if (!value) value = ValueOf(line, u"gtk_color_scheme");
        if (!value || !value->startsWith(u'"')) continue;
        const QStringView quoted = value->sliced(1);
        const qsizetype end = quoted.indexOf(u'"');
        if (end < 0) continue;
        // The separator is a backslash and the letter n as written in the file, not a line break:
        // the value sits on one line, which has already been split off.
        for (const QStringView entry : QStringTokenizer(quoted.first(end), u"\\n")) {
            const qsizetype colon = entry.indexOf(u':');
            if (colon <= 0) continue;
            QStringView colourText = entry.sliced(colon + 1).trimmed();
            while (colourText.endsWith(u';')) colourText.chop(1);
            if (const auto colour = ColourOf(colourText)) {
                scheme.insert(entry.first(colon).trimmed().toString(), *colour);
            }
        }
    }
}

// GTK 3's named colours whose value is a colour itself:
//   @define-color theme_base_color #ffffff;
void TakeDefinedColours(const QString& text, ColourScheme& scheme) {
    constexpr QStringView kDefine = u"@define-color";
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(kDefine)) continue;
        line = line.sliced(kDefine.size());
        // The keyword must be followed by a blank, so a longer word that begins with it is not
        // taken.
        if (line.isEmpty() || !line.front().isSpace()) continue;
        line = line.trimmed();
        const auto blank =
            std::find_if(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
        const qsizetype space = blank - line.begin();
        const qsizetype end = line.indexOf(u';');
        // A missing semicolon gives end = -1 and is skipped here, as is a line whose semicolon
        // comes before the first blank.
        if (space <= 0 || end < space) continue;
        QStringView name = line.first(space);
        // Without the prefix, theme_base_color shares the key base_color with GTK 2's schemes, so
        // one lookup serves both.
        if (name.startsWith(u"theme_")) name = name.sliced(6);
        if (const auto colour = ColourOf(line.sliced(space, end - space))) {
            scheme.insert(name.toString(), *colour);
        }
    }
}

// A style sheet that is one of GTK's own themes:
//   @import url("resource:///org/gtk/libgtk/theme/Adwaita/gtk-contained-dark.css");
std::optional<ThemeColours> BuiltInImported(const QString& styleSheet) {
    constexpr QStringView kThemes = u"\"resource:///org/gtk/libgtk/theme/";
    for (QStringView line : QStringTokenizer(styleSheet, u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(u"@import")) continue;
        const qsizetype at = line.indexOf(kThemes);
        if (at < 0) continue;
        const QStringView path = line.sliced(at + kThemes.size());
        const qsizetype slash = path.indexOf(u'/');
        // kThemes includes the opening quote, so the first quote found in path is the closing one.
        const qsizetype end = path.indexOf(u'"');
        if (slash <= 0 || end < slash) continue;
        // gtk.css, gtk-contained.css, gtk-dark.css, gtk-contained-dark.css
        QStringView file = path.sliced(slash + 1, end - slash - 1);
        if (!file.startsWith(u"gtk") || !file.endsWith(u".css")) continue;
        // Drops "gtk" and ".css", 7 characters together: "gtk-contained-dark.css" leaves
        // "-contained-dark", then "-dark", and the variant "dark". "gtk.css" leaves an empty
        // variant.
        file = file.sliced(3, file.size() - 7);
        if (file.startsWith(u"-contained")) file = file.sliced(10);
        if (!file.isEmpty() && !file.startsWith(u'-')) continue;
        // The first import that fits decides, even where its theme is not a known one; the caller
        // then falls back to the named colours.
        return GtkBuiltInThemeColours(path.first(slash), file.isEmpty() ? file : file.sliced(1));
    }
    return std::nullopt;
}

// A missing, unreadable or overlong file reads as empty text, which adds no colours, so a theme
// may lack some of its files.
QString ReadThemeFile(const QString& path) {
    QFile file(path);
    if (file.size() > kLongestThemeFile || !file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// The name becomes part of a path: a slash or a leading dot, as in "../x", could lead out of the
// theme folders.
bool IsThemeName(const QString& name) {
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

}  // namespace

QStringList GtkThemeFolders(const std::function<const char*(const char*)>& environment) {
    const auto variable = [&environment](const char* name) {
        const char* value = environment(name);
        return value != nullptr ? QString::fromLocal8Bit(value) : QString();
    };
    // The order is the precedence: the user's own folders come before the system's, so a user's
    // copy of a theme is found first.
    QStringList folders;
    const QString home = variable("HOME");
    QString dataHome = variable("XDG_DATA_HOME");
    if (dataHome.isEmpty() && !home.isEmpty()) dataHome = home + QStringLiteral("/.local/share");
    if (!dataHome.isEmpty()) folders << dataHome + QStringLiteral("/themes");
    if (!home.isEmpty()) folders << home + QStringLiteral("/.themes");
    QString dataDirs = variable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts)) {
        folders << dir + QStringLiteral("/themes");
    }
    return folders;
}

std::optional<ThemeColours> GtkThemeColours(const GtkThemeFiles& files) {
    if (const auto builtIn = BuiltInImported(files.styleSheet)) return builtIn;
    ColourScheme scheme;
    // From the weakest to the strongest: GTK 2's resources, GTK 3's settings, then the style
    // sheet, each replacing colours of the same name.
    TakeColourSchemes(files.resources, scheme);
    TakeColourSchemes(files.settings, scheme);
    TakeDefinedColours(files.styleSheet, scheme);
    const auto base = scheme.constFind(QStringLiteral("base_color"));
    const auto text = scheme.constFind(QStringLiteral("text_color"));
    // Base and text are both required, since IsDark compares them; a default for either could make
    // a dark theme look light.
    if (base == scheme.cend() || text == scheme.cend()) return std::nullopt;
    ThemeColours colours;
    colours.base = *base;
    colours.text = *text;
    // Window colours fall back to the theme's own base and text, while selection colours fall back
    // to ThemeColours' defaults.
    colours.window = scheme.value(QStringLiteral("bg_color"), colours.base);
    colours.windowText = scheme.value(QStringLiteral("fg_color"), colours.text);
    colours.selection = scheme.value(QStringLiteral("selected_bg_color"), colours.selection);
    colours.selectionText =
        scheme.value(QStringLiteral("selected_fg_color"), colours.selectionText);
    return colours;
}

std::optional<ThemeColours> GtkBuiltInThemeColours(QStringView name, QStringView variant) {
    if (name == u"Adwaita" && variant.isEmpty()) {
        // The values follow the order of ThemeColours' fields (base, text, window, windowText,
        // selection, selectionText); all are of one type, so reordering the fields would swap
        // colours without an error.
        return ThemeColours{0xffffff, 0x000000, 0xf6f5f4, 0x2e3436, 0x3584e4, 0xffffff};
    }
    if (name == u"Adwaita" && variant == u"dark") {
        return ThemeColours{0x2d2d2d, 0xffffff, 0x353535, 0xeeeeec, 0x15539e, 0xffffff};
    }
    if (name == u"HighContrast" && variant.isEmpty()) {
        return ThemeColours{0xffffff, 0x000000, 0xffffff, 0x000000, 0x000000, 0xffffff};
    }
    if ((name == u"HighContrast" && variant == u"inverse") ||
        (name == u"HighContrastInverse" && variant.isEmpty())) {
        return ThemeColours{0x000000, 0xffffff, 0x000000, 0xffffff, 0xffffff, 0x000000};
    }
    return std::nullopt;
}

std::optional<ThemeColours> FindGtkThemeColours(const QString& name,
                                                const QStringList& themeFolders) {
    if (!IsThemeName(name)) return std::nullopt;
    for (const QString& folder : themeFolders) {
        const QDir theme(folder + u'/' + name);
        if (!theme.exists()) continue;
        const GtkThemeFiles files{
            ReadThemeFile(theme.filePath(QStringLiteral("gtk-3.0/gtk.css"))),
            ReadThemeFile(theme.filePath(QStringLiteral("gtk-3.0/settings.ini"))),
            ReadThemeFile(theme.filePath(QStringLiteral("gtk-2.0/gtkrc")))};
        // A folder that has the theme but yields no colours does not end the search; a later
        // folder may hold a fuller copy.
        if (const auto colours = GtkThemeColours(files)) return colours;
    }
    return GtkBuiltInThemeColours(name);
}

}  // namespace zirvo
