/*
 * Merges the lxqt.conf files into one LxqtPalette of colour texts, then turns that into
 * ThemeColours, filling gaps from the colours that are there. LxqtReader drives this from a zero
 * timer, from catchUp or from its file watcher, and each way ends in read(), which starts over
 * from an empty palette. It emits changed only when the result differs from the last one. Only the
 * first file in the list is watched.
 */
#include "lxqt_reader.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringTokenizer>
#include <QTimer>

namespace zirvo {
namespace {

constexpr qint64 kLongestConfiguration = 1 << 20;

// Unset and empty variables both come out as an empty string, so callers test only isEmpty().
QString Variable(const std::function<const char*(const char*)>& environment, const char* name) {
    const char* value = environment(name);
    return value != nullptr ? QString::fromLocal8Bit(value) : QString();
}

// Takes colour names as well as hex forms. The mask drops the alpha byte: "#80ff0000" gives
// 0xff0000.
std::optional<std::uint32_t> ColourOf(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    const QColor colour = QColor::fromString(text);
    if (!colour.isValid()) return std::nullopt;
    return static_cast<std::uint32_t>(colour.rgb() & 0xffffffu);
}

}  // namespace

void TakeLxqtConfiguration(const QString& text, LxqtPalette& palette) {
    QString section;
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.sliced(1, line.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Drops lines with no '=' (-1) and lines with nothing before it (0).
        if (equals <= 0) continue;
        const QStringView key = line.first(equals).trimmed();
        QStringView value = line.sliced(equals + 1).trimmed();
        // The size check keeps a lone quote mark from being sliced to a length of -1.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
            value = value.sliced(1, value.size() - 2);
        }
        if (key == u"palette_override" && (section == u"Palette" || section == u"Qt")) {
            // Any value but "false" turns the palette on, so a later file can undo an earlier
            // file's false.
            palette.overridden = value.compare(u"false", Qt::CaseInsensitive) != 0;
            continue;
        }
        if (section != u"Palette") continue;
        // Only a colour is taken; the rest stays as earlier files gave it.
        if (!ColourOf(value.toString())) continue;
        if (key == u"window_color") palette.window = value.toString();
        if (key == u"window_text_color") palette.windowText = value.toString();
        if (key == u"base_color") palette.base = value.toString();
        if (key == u"text_color") palette.text = value.toString();
        if (key == u"highlight_color") palette.highlight = value.toString();
        if (key == u"highlighted_text_color") palette.highlightedText = value.toString();
    }
}

std::optional<ThemeColours> LxqtColours(const LxqtPalette& palette) {
    const auto window = ColourOf(palette.window);
    if (!palette.overridden || !window) return std::nullopt;
    ThemeColours colours;
    colours.window = *window;
    // As Qt makes a palette of one colour: text in black or white, whichever
    // stands out from it.
    const bool darkWindow = QColor::fromRgb(*window).lightness() < 128;
    // A window of #202020 has lightness 32, so its text defaults to white; #f0f0f0 has 240 and
    // gets black.
    colours.windowText = ColourOf(palette.windowText).value_or(darkWindow ? 0xffffffu : 0u);
    // Base falls back to the window and text to the window's text, so those two must be set first.
    // The selection colours fall back to the defaults of ThemeColours.
    colours.base = ColourOf(palette.base).value_or(colours.window);
    colours.text = ColourOf(palette.text).value_or(colours.windowText);
    colours.selection = ColourOf(palette.highlight).value_or(colours.selection);
    colours.selectionText = ColourOf(palette.highlightedText).value_or(colours.selectionText);
    return colours;
}

QStringList LxqtConfigurationFiles(const std::function<const char*(const char*)>& environment) {
    QStringList files;
    QString configHome = Variable(environment, "XDG_CONFIG_HOME");
    const QString home = Variable(environment, "HOME");
    // With neither variable set, the list holds only the system's files, and the first of those is
    // then the one LxqtReader watches.
    if (configHome.isEmpty() && !home.isEmpty()) configHome = home + QStringLiteral("/.config");
    if (!configHome.isEmpty()) files << configHome + QStringLiteral("/lxqt/lxqt.conf");
    QString configDirs = Variable(environment, "XDG_CONFIG_DIRS");
    if (configDirs.isEmpty()) configDirs = QStringLiteral("/etc/xdg");
    for (const QString& dir : configDirs.split(u':', Qt::SkipEmptyParts)) {
        files << dir + QStringLiteral("/lxqt/lxqt.conf");
    }
    return files;
}

LxqtReader::LxqtReader(QStringList files) : files_(std::move(files)) {
    // The player's file, and its folder, where the settings write a new file
    // in place of the old one.
    if (!files_.isEmpty()) {
        const QFileInfo own(files_.constFirst());
        if (own.dir().exists()) watcher_.addPath(own.absolutePath());
        if (own.exists()) watcher_.addPath(own.absoluteFilePath());
    }
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &LxqtReader::read);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &LxqtReader::read);
    // Waiting for the event loop lets the owner connect to changed before the first read. The
    // timer is tied to this object, so it does not fire after its destruction.
    QTimer::singleShot(0, this, &LxqtReader::catchUp);
}

void LxqtReader::catchUp() {
    // Keeps the timer from reading again when a caller has already caught up.
    if (!read_) read();
}

void LxqtReader::read() {
    read_ = true;
    // A fresh palette each time, so a key deleted from a file does not linger from the read
    // before.
    LxqtPalette palette;
    // The list has the strongest file first, so going backwards lets it be laid on last.
    for (auto file = files_.crbegin(); file != files_.crend(); ++file) {
        QFile configuration(*file);
        if (configuration.size() > kLongestConfiguration ||
            !configuration.open(QIODevice::ReadOnly)) {
            continue;
        }
        TakeLxqtConfiguration(QString::fromUtf8(configuration.readAll()), palette);
    }
    if (!files_.isEmpty()) {
        const QString own = QFileInfo(files_.constFirst()).absoluteFilePath();
        // QFileSystemWatcher drops a file that is removed or replaced. The folder's signal leads
        // back here, where the new file is watched again.
        if (QFileInfo::exists(own) && !watcher_.files().contains(own)) watcher_.addPath(own);
    }
    const std::optional<ThemeColours> colours = LxqtColours(palette);
    // A first read that finds no colours emits nothing, as colours_ starts out empty.
    if (colours == colours_) return;
    // Stored before the signal, so a slot that calls colours() sees the new value.
    colours_ = colours;
    emit changed(colours_);
}

}  // namespace zirvo
