#include "accessible_window.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef ZIRVO_HAVE_WAYLAND_CLIENT_PRIVATE
#include <QtWaylandClient/private/qwaylandwindow_p.h>
#endif

namespace zirvo {

QMargins ClientDrawnFrame(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    // A Wayland client knows nothing of a frame the compositor draws: the
    // frame it knows of is its own decoration.
    if (handle == nullptr || handle->handle() == nullptr ||
        QGuiApplication::platformName() != QLatin1String("wayland")) {
        return {};
    }
#ifdef ZIRVO_HAVE_WAYLAND_CLIENT_PRIVATE
    // The decoration's shadows lie around the frame, outside the window's
    // geometry as the window declares it to the compositor; Qt counts them
    // in the frame's margins (Qt 6.8's GNOME frame has them, Qt 6.4's none).
    if (const auto* wayland =
            dynamic_cast<const QtWaylandClient::QWaylandWindow*>(handle->handle())) {
        return wayland->clientSideMargins() - wayland->windowContentMargins();
    }
#endif
    return handle->frameMargins();
}

QRect WindowRectFromFrame(const QRect& content, const QMargins& frame) {
    return content.translated(-frame.left(), -frame.top());
}

AccessibleWindow::AccessibleWindow(QWidget* window, QAccessible::Role role)
    : QAccessibleWidget(window, role) {}

QRect AccessibleWindow::rect() const {
    return WindowRectFromFrame(QAccessibleWidget::rect(), ClientDrawnFrame(*widget()));
}

}  // namespace zirvo
