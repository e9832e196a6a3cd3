// The accessible of one of the game's top-level windows: where assistive
// tools take the window to begin.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMargins>
#include <QRect>

namespace zirvo {

// The frame a window draws around its content itself, as the desktop counts
// it: none where the desktop draws the frame (X11, or a Wayland compositor
// that decorates the window), the title bar and border of Qt's own
// decoration on a Wayland compositor that leaves the frame to the window.
QMargins ClientDrawnFrame(const QWidget& window);

// A top-level window's rectangle with its client-drawn frame around it.
// Assistive tools on Wayland (GNOME Shell's magnifier among them) count a
// control's window coordinates from the window's frame, the rectangle the
// window declares to the compositor; Qt's bridge counts them from this
// rectangle, so it has to start where the frame does. Where the desktop
// draws the frame, it is the window's content, as Qt has it.
QRect WindowRectWithFrame(const QRect& content, const QMargins& frame);

// A top-level window whose accessible rectangle holds its client-drawn frame.
class AccessibleWindow final : public QAccessibleWidget {
public:
    AccessibleWindow(QWidget* window, QAccessible::Role role);

    QRect rect() const override;
};

}  // namespace zirvo
