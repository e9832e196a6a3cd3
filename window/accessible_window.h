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

// A top-level window's rectangle, moved to where its client-drawn frame
// begins. Assistive tools on Wayland (GNOME Shell's magnifier among them)
// count a control's window coordinates from the window's frame, the
// rectangle the window declares to the compositor; Qt's bridge counts them
// from this rectangle's corner, so the corner has to be the frame's. Its
// size stays the content's, which tools read as the window's client area.
// Where the desktop draws the frame, it is the window's content, as Qt has it.
QRect WindowRectFromFrame(const QRect& content, const QMargins& frame);

// A top-level window whose accessible rectangle begins at its client-drawn frame.
class AccessibleWindow final : public QAccessibleWidget {
public:
    AccessibleWindow(QWidget* window, QAccessible::Role role);

    QRect rect() const override;
};

}  // namespace zirvo
