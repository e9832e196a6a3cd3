// The desktop's bell, on whichever display server the game runs.
#pragma once

namespace zirvo {

// Rings the desktop's bell. On X11 it is the X server's bell, which the
// window manager hears and rings the desktop's (GNOME's sound or flash, KDE's
// bell). On Wayland it is the compositor's system bell (xdg-system-bell-v1),
// where the compositor offers one (GNOME's mutter from 47 on), rung through a
// connection of the game's own to the compositor the game runs on. Where the
// compositor offers none (KWin, weston), nothing rings: the session's X
// server is left alone, since KWin 6 starts its Xwayland for the first X
// client that connects.
void RingDesktopBell();

}  // namespace zirvo
