#include "desktop.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "form1.h"
#include "game_application.h"

#if __has_include(<xcb/xcb.h>) && defined(ZIRVO_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#define ZIRVO_X11 1
#endif

namespace zirvo {
namespace {

void Report(const std::string& what) { std::fprintf(stderr, "zirvo: %s\n", what.c_str()); }

// While Qt looks for a display it may print pages of plugin advice and then
// abort. Its messages are held back until the application stands; if it
// cannot stand, the player gets one line instead.
class StartupMessages {
public:
    StartupMessages() : previous_(qInstallMessageHandler(&StartupMessages::Hold)) {}
    ~StartupMessages() { Release(); }
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

    // The application stands: the held messages go where they would have.
    void Release() {
        if (released_) return;
        released_ = true;
        qInstallMessageHandler(previous_);
        for (const auto& m : Held()) {
            previous_(m.type, QMessageLogContext(), m.text);
        }
        Held().clear();
    }

private:
    struct Message {
        QtMsgType type;
        QString text;
    };
    // Qt's message handler is a plain function, so what it holds cannot
    // belong to an object.
    static std::vector<Message>& Held() {
        static std::vector<Message> held;
        return held;
    }
    static void Hold(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg) {
            Report(
                "cannot open a window: no display could be reached (is DISPLAY or "
                "WAYLAND_DISPLAY set?)");
            std::_Exit(1);
        }
        Held().push_back({type, text});
    }

    QtMessageHandler previous_;
    bool released_ = false;
};

}  // namespace

bool GameApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Report(std::string("a control operation failed: ") + e.what());
    } catch (...) {
        Report("a control operation failed");
    }
    QCoreApplication::exit(1);
    return true;
}

QIcon ApplicationIcon() {
    // The emblem of icons/zirvo.svg, drawn in code: no image plugin to load
    // and nothing to decode at start, and sharp at every size.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 64.0, size / 64.0);  // the picture's own 64-unit grid
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x25, 0x63, 0xa8));
        painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const QPointF up[] = {{18, 27}, {32, 13}, {46, 27}};
        const QPointF down[] = {{18, 37}, {32, 51}, {46, 37}};
        painter.drawPolyline(up, 3);
        painter.drawPolyline(down, 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xff, 0xc9, 0x33));
        painter.drawEllipse(QPointF(32, 32), 5.5, 5.5);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void ClearNativeTitle(QWidget& window) {
#ifdef ZIRVO_X11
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

int RunGame(int argc, char* argv[]) {
    try {
        StartupMessages startup;
        // Qt titles a window that has no title with the application's name,
        // and where none is set takes it from the program's path. Given
        // neither, the game's window has an empty title on Wayland. On X11
        // the name is also the window's class, so there the game has its
        // name, and ClearNativeTitle empties the title again.
        char noName[] = "";
        if (argc > 0) argv[0] = noName;
        QApplication::setDesktopFileName(QString::fromUtf8(kApplicationId));
        GameApplication app(argc, argv);
        startup.Release();
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QApplication::setApplicationName(QStringLiteral("zirvo"));
            qputenv("RESOURCE_NAME", QByteArrayLiteral("zirvo"));  // the class's instance name
        }

        Form1 form;
        // The form has loaded the icon already; decoding its seven pictures
        // again for the application would only slow the start.
        QApplication::setWindowIcon(form.windowIcon());
        form.load();
        if (!form.isVisible()) form.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        Report(std::string("cannot start: ") + e.what());
    }
    return 1;
}

}  // namespace zirvo
