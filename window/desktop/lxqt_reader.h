// LXQt's look for its Qt programs: the palette its appearance settings
// keep in lxqt.conf, which the desktop's own Qt programs follow as it
// changes.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "desktop_look.h"

namespace zirvo {

// The palette of one lxqt.conf's text ([Palette]: window_color,
// window_text_color, base_color, text_color, highlight_color,
// highlighted_text_color), laid over what earlier files gave. A colour
// that is not one is left out; palette_override=false turns the palette off.
struct LxqtPalette {
    QString window, windowText, base, text, highlight, highlightedText;
    bool overridden = true;  // palette_override
};
void TakeLxqtConfiguration(const QString& text, LxqtPalette& palette);

// The colours of such a palette; none without a window colour.
std::optional<ThemeColours> LxqtColours(const LxqtPalette& palette);

// The lxqt.conf files, those that count last first: the player's own, then
// each of $XDG_CONFIG_DIRS'.
QStringList LxqtConfigurationFiles(const std::function<const char*(const char*)>& environment);

// Reads LXQt's palette once the event loop runs (or when caught up with
// before), and again whenever the player's lxqt.conf changes.
class LxqtReader final : public QObject {
    Q_OBJECT

public:
    explicit LxqtReader(QStringList files);

    const std::optional<ThemeColours>& colours() const { return colours_; }

    // Reads the palette now if it has not been read yet.
    void catchUp();

signals:
    void changed(const std::optional<ThemeColours>& colours);

private:
    void read();

    QStringList files_;
    QFileSystemWatcher watcher_;
    std::optional<ThemeColours> colours_;
    bool read_ = false;
};

}  // namespace zirvo
