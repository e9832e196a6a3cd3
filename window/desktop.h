// The thin layer between the game and the desktop it runs on: the program's
// start, its icon, and what Qt does differently from one platform to another.
#pragma once

#include <vector>

class QIcon;
class QImage;
class QWidget;

namespace zirvo {

// The application's name, which titles the win box.
inline constexpr const char* kApplicationName = "The Zirvo Game";
// The application id: the desktop file's name and the Wayland app id.
inline constexpr const char* kApplicationId = "org.zirvo.Zirvo";

// The game's icon at the sizes desktops ask for: drawn as images, which any
// thread may do before the application exists, and made into an icon.
std::vector<QImage> DrawApplicationIcon();
QIcon ApplicationIcon(const std::vector<QImage>& pictures);
QIcon ApplicationIcon();

// Qt puts the application's name into an empty window title; the game's
// title bar is empty, so on X11 the name properties are emptied again.
void ClearNativeTitle(QWidget& window);

// The entry point: creates the window, runs its load handler and the event
// loop. Returns 1, after one line on standard error, when no window can be
// opened or a control operation fails.
int RunGame(int argc, char* argv[]);

}  // namespace zirvo
