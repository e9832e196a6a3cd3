// The window's title as the X11 desktop reads it.
#pragma once

class QWidget;

namespace zirvo {

// Qt puts the application's name into an empty window title; the game's
// title bar is empty, so on X11 the name properties are emptied again.
// Where the window manager then shows a name of its own for the empty one
// (openbox: "Unnamed Window", which it names as the window's visible name),
// the name is written as the list of one empty string instead, which it
// shows as the empty name it is.
void ClearNativeTitle(QWidget& window);

}  // namespace zirvo
