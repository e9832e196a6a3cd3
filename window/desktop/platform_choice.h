// Which of Qt's platform plugins the game starts on, decided from the
// environment and the Qt the game runs on, before Qt starts: Qt's own
// choice, except on GNOME's Wayland session with a Qt before 6.8 and on KDE
// Plasma's where its zoom follows the focus, where the game runs through
// Xwayland.
#pragma once

#include <string>
#include <vector>

#include "app_identity.h"
#include "environment_lookup.h"

namespace zirvo {

// The version of the Qt libraries the game runs on.
struct QtVersion {
    int major = 0;
    int minor = 0;
};

// "6.8.2" as {6, 8}; {0, 0} where it is not such a version.
QtVersion ParseQtVersion(const char* version);

// The Qt the game runs on, as qVersion() tells.
QtVersion RunningQtVersion();

struct PlatformChoice {
    // What the game gives Qt as its -platform argument; empty where Qt's own
    // choice stands.
    std::string requested;
    // The plugin Qt tries first ("xcb", "wayland", "offscreen"...), by Qt's
    // rules and the request.
    std::string first;
    // Whether Qt takes that plugin from its own folder: no plugin path is set.
    bool fromQtFolder = true;
    // Whether Qt loads its own input context for composed keys on X11.
    bool composeInput = true;
};

// GNOME draws no frames for Wayland windows. Before 6.8, Qt's Wayland plugin
// draws a frame of its own there that is not GNOME's, and cannot tell GNOME
// that a box is modal; for X11 windows mutter does both, as on its X11
// session. So, as Qt 5 did, on GNOME's Wayland session a game on a Qt before
// 6.8 runs through Xwayland, with Wayland as the fallback. Qt 6.8 draws
// GNOME's own frame (its "adwaita" decoration, with the buttons GNOME's
// settings name), tells mutter of the box's modality (xdg-dialog-v1), and is
// sharp at fractional scales, where an Xwayland window is scaled up blurred:
// on it the game is a Wayland client of GNOME's, as of every other
// compositor.
//
// KDE Plasma's zoom, where the player has it follow the focus or the caret,
// aims at the point the focused control gives in screen coordinates. A
// Wayland client cannot know where its window is, and counts them from its
// own content, so the zoom would show an empty corner of the screen; an X11
// client knows, and its controls' points are their places on the screen. So
// on KDE's Wayland session, where its zoom follows the focus
// (kwinZoomFollowsFocus), the game runs through Xwayland too, with Wayland
// as the fallback.
//
// A QT_QPA_PLATFORM the player sets always stands.
PlatformChoice ChoosePlatform(const EnvironmentLookup& lookup, QtVersion qt,
                              bool kwinZoomFollowsFocus = false);

// The same, for the Qt the game runs on, with KWin's zoom as the player's
// kwinrc sets it, read on KDE's Wayland session only.
PlatformChoice ChoosePlatform(const EnvironmentLookup& lookup);

// What the player asks of Qt that the game would otherwise choose itself:
// read from the command line the way Qt reads it (an option may start with
// one dash or two, takes the next argument as its value, and the last one
// given counts), and from the environment.
struct PlayerQtOptions {
    // The value of -platform; empty where none is given.
    std::string platform;
    // Whether -platformpluginpath is given: Qt's plugins come from elsewhere.
    bool pluginPath = false;
    // Whether the player names the window's class instance on X11: -name,
    // or RESOURCE_NAME, which X11 programs read where no -name is given.
    bool instanceName = false;
};

// Qt reads some options only on some platforms; the game's choice tells
// which platform Qt holds before it reads the player's.
PlayerQtOptions ReadPlayerQtOptions(int argc, const char* const argv[],
                                    const PlatformChoice& choice, const EnvironmentLookup& lookup);

// The choice, where the player's -platform overrules it: Qt then starts on
// the player's platform, and the game asks for none.
PlatformChoice FollowPlayer(PlatformChoice choice, const PlayerQtOptions& player);

// The command line Qt is given: an empty program name, the options the game
// chooses, then the player's arguments, so that for every option Qt reads
// the player's comes last and counts. Qt titles a window that has no title
// with the application's name, and where none is set takes it from the
// program's path; given neither, the game's window has an empty title on
// Wayland. On X11 the instance name of the window's class is given instead
// (-name), unless the player names it, and ClearNativeTitle empties the title
// the class name puts there.
class QtCommandLine {
public:
    QtCommandLine(int argc, char* argv[], const PlatformChoice& choice,
                  const PlayerQtOptions& player);
    QtCommandLine(const QtCommandLine&) = delete;
    QtCommandLine& operator=(const QtCommandLine&) = delete;

    // Qt keeps both, and takes out the options it reads.
    int& count() { return count_; }
    char** arguments() { return arguments_.data(); }

private:
    std::string noName_;
    std::string platformOption_ = "-platform";
    std::string platform_;
    std::string nameOption_ = "-name";
    std::string instanceName_ = kWindowClass;
    std::vector<char*> arguments_;
    int count_ = 0;
};

}  // namespace zirvo
