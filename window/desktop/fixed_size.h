// A window of a fixed size that keeps it where the desktop's first answer
// gives it another.
#pragma once

#include <QObject>
#include <QSize>

class QEvent;
class QWidget;

namespace zirvo {

// Watches a window whose minimum and maximum sizes are the same. A size
// asked for while the desktop is still placing a window it has just shown
// can be lost: Qt 6.8 on Wayland then keeps the size of the desktop's first
// configure, and on a desktop that gives the window its frame only after
// that, the size it had before the frame, too small for the window with it.
// The window asks for its fixed size again, a few times at most for each
// fixed size, where a desktop insists.
class KeepsFixedSize final : public QObject {
public:
    // Watches window, which it is made a child of.
    explicit KeepsFixedSize(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kRequests = 3;
    QWidget& window_;
    QSize fixed_;       // the fixed size last asked for
    int requests_ = 0;  // how often it was asked for again
};

}  // namespace zirvo
