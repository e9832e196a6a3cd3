#include "native_title.h"

#include <QGuiApplication>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(ZIRVO_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace zirvo {

void ClearNativeTitle(QWidget& window) {
#if defined(ZIRVO_HAVE_XCB)
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr || window.windowHandle() == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const char* const netWmName = "_NET_WM_NAME";
    const char* const utf8 = "UTF8_STRING";
    auto nameCookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(netWmName)), netWmName);
    auto utf8Cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(utf8)), utf8);
    xcb_intern_atom_reply_t* name = xcb_intern_atom_reply(connection, nameCookie, nullptr);
    xcb_intern_atom_reply_t* type = xcb_intern_atom_reply(connection, utf8Cookie, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, "");
    if (name != nullptr && type != nullptr) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, name->atom, type->atom, 8, 0,
                            "");
    }
    std::free(name);
    std::free(type);
    xcb_flush(connection);
#else
    (void)window;
#endif
}

}  // namespace zirvo
