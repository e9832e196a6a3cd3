// The desktop's bell, on whichever display server the game runs.
#pragma once

namespace zirvo {

// Rings the desktop's bell. On X11 it is the X server's bell, which the
// window manager hears and rings the desktop's (GNOME's sound or flash, KDE's
// bell). Wayland has no bell that the compositors of the game's desktops
// offer to every program (GNOME's is a protocol of its own; KWin 5.27, sway
// and weston have none), and Qt rings nothing there; the game rings the bell
// of the session's X server, Xwayland, which the desktop hears as it hears
// any X program's, and nothing where the session has no X server.
void RingDesktopBell();

}  // namespace zirvo
