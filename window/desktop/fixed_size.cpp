/*
 * Reacts to a resize that leaves the window at a size other than its fixed one by asking for that
 * size again, at most kRequests times until the fixed size itself changes.
 */
#include "fixed_size.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace zirvo {

KeepsFixedSize::KeepsFixedSize(QWidget& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
}

bool KeepsFixedSize::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Resize) {
        const QSize fixed = window_.minimumSize();
        if (fixed != fixed_) {
            fixed_ = fixed;
            requests_ = 0;
        }
        if (fixed == window_.maximumSize() && window_.size() != fixed && requests_ < kRequests) {
            ++requests_;
            // Runs after the current resize has been handled, and reads the sizes afresh since
            // they may have changed by then.
            QTimer::singleShot(0, this, [this] {
                const QSize size = window_.minimumSize();
                if (size == window_.maximumSize() && window_.size() != size) window_.resize(size);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zirvo
