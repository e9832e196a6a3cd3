// The window's title as the X11 desktop reads it.
#pragma once

class QWidget;

namespace zirvo {

// Qt puts the application's name into an empty window title; the game's
// title bar is empty, so on X11 the name properties are emptied again.
void ClearNativeTitle(QWidget& window);

}  // namespace zirvo
