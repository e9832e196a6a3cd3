// The desktop's settings that the game's look follows: the one place that
// knows them, and tells the window when they change. Each source a desktop
// publishes them through has a reader of its own: the settings portal
// (GNOME, KDE), XSETTINGS (the X desktops' settings daemons), LXQt's
// lxqt.conf, and the toolkit's own hints.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "desktop_look.h"
#include "portal_reader.h"

namespace zirvo {

class LxqtReader;
class XSettingsReader;
struct XSettings;

// What a desktop's theme gives besides the portal: its colours and, on X,
// its resolution for text.
struct DesktopTheme {
    std::optional<ThemeColours> colours;
    double textDotsPerInch = 0;
    bool operator==(const DesktopTheme&) const = default;
};

// Whether the session is the named desktop's ($XDG_CURRENT_DESKTOP names
// it among its desktops, LXQt or KDE, say).
bool IsSessionOf(const char* desktop, const std::function<const char*(const char*)>& environment);

// The look those settings ask for; toolkitDark where the toolkit itself
// tells of the desktop's dark style (Qt 6.5 and later). The desktop is dark
// where any source says so, its theme's colours among them.
DesktopLook LookOf(const PortalSettings& settings, bool toolkitDark,
                   const DesktopTheme& theme = {});

// Reads every source the desktop has, without waiting for any (the look is
// then the one it has, DesktopLook's default, until a source answers), and
// follows their changes.
class DesktopSettings final : public QObject {
    Q_OBJECT

public:
    explicit DesktopSettings(QObject* parent = nullptr);
    ~DesktopSettings() override;

    DesktopLook look() const;

    // Takes what the sources have answered by now, without waiting for
    // any: called before the window is first shown, so that a look already
    // known is the one it is first drawn in.
    void catchUp();

signals:
    void lookChanged(const DesktopLook& look);

private:
    void followXSettings(const XSettings& settings);
    // Tells the look where it is not the one last told.
    void tell();

    PortalReader portal_;
    bool toolkitDark_ = false;
    std::unique_ptr<XSettingsReader> xsettings_;
    std::unique_ptr<LxqtReader> lxqt_;
    DesktopTheme x11Theme_;  // from XSETTINGS
    DesktopLook told_;
};

}  // namespace zirvo
