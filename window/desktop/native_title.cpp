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
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#endif

namespace zirvo {

#if defined(ZIRVO_HAVE_XCB)
namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The length of a window's property, or 0 where it has none.
uint32_t PropertyLength(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    const auto cookie =
        xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    const uint32_t length = reply != nullptr ? reply->bytes_after : 0;
    std::free(reply);
    return length;
}

// An empty name of no bytes at all is, to some window managers, no name:
// they show one of their own, and say so in the window's visible name. The
// name is then written again as one empty string with its terminating
// null, which reads as the empty name everywhere; elsewhere it is left as
// it is. Watches the window, which it is made a child of, until then.
class EmptyName final : public QObject, public QAbstractNativeEventFilter {
public:
    static constexpr const char* kName = "zirvo-empty-name";

    // name and utf8 are the atoms _NET_WM_NAME and UTF8_STRING.
    EmptyName(QWidget& window, xcb_connection_t* connection, xcb_atom_t name, xcb_atom_t utf8)
        : QObject(&window),
          connection_(connection),
          window_(static_cast<xcb_window_t>(window.winId())),
          name_(name),
          visibleName_(Atom(connection, "_NET_WM_VISIBLE_NAME")),
          utf8_(utf8) {
        setObjectName(QLatin1String(kName));
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~EmptyName() override {
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
    }

    EmptyName(const EmptyName&) = delete;
    EmptyName& operator=(const EmptyName&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (written_ || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window != window_ || notify->atom != visibleName_ ||
            notify->state != XCB_PROPERTY_NEW_VALUE || visibleName_ == XCB_ATOM_NONE) {
            return false;
        }
        if (PropertyLength(connection_, window_, visibleName_) == 0 ||
            PropertyLength(connection_, window_, name_) != 0) {
            return false;
        }
        written_ = true;
        // The string literal's terminating null: a name of one byte.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, name_, utf8_, 8, 1, "");
        xcb_flush(connection_);
        return false;
    }

private:
    xcb_connection_t* const connection_;
    const xcb_window_t window_;
    const xcb_atom_t name_;
    const xcb_atom_t visibleName_;
    const xcb_atom_t utf8_;
    bool written_ = false;
};

}  // namespace
#endif

void ClearNativeTitle(QWidget& window) {
#if defined(ZIRVO_HAVE_XCB)
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr || window.windowHandle() == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t name = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t type = Atom(connection, "UTF8_STRING");
    if (window.findChild<QObject*>(QLatin1String(EmptyName::kName), Qt::FindDirectChildrenOnly) ==
        nullptr) {
        new EmptyName(window, connection, name, type);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, "");
    if (name != XCB_ATOM_NONE && type != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, name, type, 8, 0, "");
    }
    xcb_flush(connection);
#else
    (void)window;
#endif
}

}  // namespace zirvo
