#include "desktop_bell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <cstdlib>

#if defined(ZIRVO_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace zirvo {
namespace {

// The bell of the X server that DISPLAY names, through a connection of its
// own, made and closed for it.
void RingXServerBell() {
#if defined(ZIRVO_HAVE_XCB)
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        xcb_bell(connection, 0);
        // A round trip: the bell has been rung before the connection closes.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
#endif
}

}  // namespace

void RingDesktopBell() {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        RingXServerBell();
    } else {
        QApplication::beep();
    }
}

}  // namespace zirvo
