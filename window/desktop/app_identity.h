// The game's identity on the desktop: its name, its id and its icon.
#pragma once

class QIcon;

namespace zirvo {

// The application's name, which titles the win box and names the game to
// screen readers.
inline constexpr const char* kApplicationName = "The Zirvo Game";
// The application id: the desktop file's name and the Wayland app id.
inline constexpr const char* kApplicationId = "org.zirvo.zirvo";
// The instance and class name of the window's class on X11, which the
// desktop entry names (StartupWMClass).
inline constexpr const char* kWindowClass = "zirvo";

// The game's icon at the sizes desktops ask for.
QIcon ApplicationIcon();

}  // namespace zirvo
