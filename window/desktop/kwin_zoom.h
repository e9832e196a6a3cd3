// Whether KWin's zoom, KDE Plasma's magnifier, follows the keyboard focus or
// the text caret. It aims at the point it is told in screen coordinates,
// which a Wayland client cannot know; the platform choice needs to know it
// before Qt starts, so this reads kwinrc as KDE's own settings library does:
// the system's files first, the player's over them, a setting a file locks
// ("[$i]") kept from the files after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "environment_lookup.h"

namespace zirvo {

class KWinZoomSettings {
public:
    // One kwinrc's text, read over what the files before it said.
    void Read(std::string_view text);

    // Whether the zoom is enabled and follows the focus, the caret or both.
    bool FollowsFocus() const;

    struct Setting {
        bool value = false;
        bool locked = false;
    };

private:
    Setting enabled_{true, false};  // [Plugins] zoomEnabled: on unless turned off
    Setting focus_;                 // [Effect-zoom] EnableFocusTracking
    Setting caret_;                 // [Effect-zoom] EnableTextCaretTracking
};

// The kwinrc files KDE reads, lowest first: in each folder of
// XDG_CONFIG_DIRS (/etc/xdg where unset) from the last to the first, then in
// XDG_CONFIG_HOME (~/.config where unset). Folders that are not absolute
// paths are no folders.
std::vector<std::string> KWinConfigFiles(const EnvironmentLookup& lookup);

// What those files say; a file that is missing, unreadable or too large to
// be a kwinrc says nothing.
bool KWinZoomFollowsFocus(const EnvironmentLookup& lookup);

}  // namespace zirvo
