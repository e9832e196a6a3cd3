#include "desktop.h"

#include <QApplication>
#include <QColor>
#include <QDBusConnection>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QScopeGuard>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "form1.h"
#include "form_builder.h"
#include "form_layout.h"
#include "game_application.h"
#include "platform_choice.h"

#if defined(ZIRVO_QT_PLUGINS_DIR)
#include <dlfcn.h>
#endif

#if defined(ZIRVO_HAVE_FONTCONFIG)
#include "font_configuration.h"
#endif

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

// The first font the window asks for makes fontconfig read its configuration
// (some fifty files) and map its caches. That is started here on a thread of
// its own, so that it runs while Qt loads its platform plugin and connects to
// the display; the window waits for it before its first font, so that it is
// never done twice. The same thread then runs the desktop's font rules for
// each family of the form's face, which the window would otherwise run as it
// chooses its face. Fontconfig may be used from any thread.
class FontConfigurationLoad {
public:
    FontConfigurationLoad() {
#if defined(ZIRVO_HAVE_FONTCONFIG)
        try {
            thread_ = std::jthread([this] {
                LoadFontConfiguration();
                for (const std::string_view family : kFaceFamilies) {
                    faceAfterSubstitution_.push_back(FamilyAfterSubstitution(family));
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the first font loads it as it always does.
        }
#endif
    }
    // Once the thread has ended: for each family of the form's face, the name
    // the desktop's font rules put first for it; empty where it did not run.
    const std::vector<std::string>& FaceAfterSubstitution() {
        if (thread_.joinable()) thread_.join();
        return faceAfterSubstitution_;
    }

private:
    std::vector<std::string> faceAfterSubstitution_;  // written by the thread only
    std::jthread thread_;  // last: joined, at the latest, before the names go
};

// On X11 the first thing QApplication does that takes time is to load its
// platform plugin and the two dozen X libraries it links, one after the
// other, with the loader's lock held. Loaded here on a thread from the top of
// main, they are mapped and relocated while Qt reads its own settings, and
// Qt's own load of the same file then finds them loaded. Only where Qt will
// choose that plugin from its own folder; elsewhere nothing is loaded. The
// two libraries the plugin itself opens next, for the pointer's cursor theme
// and for composed keys, follow on the same thread.
class PlatformPluginLoad {
public:
    explicit PlatformPluginLoad(const PlatformChoice& choice) {
#if defined(ZIRVO_QT_PLUGINS_DIR)
        if (choice.first != "xcb" || !choice.fromQtFolder) return;
        const bool compose = choice.composeInput;
        try {
            thread_ = std::jthread([compose] {
                // Kept loaded, as Qt keeps them until the end.
                (void)dlopen(ZIRVO_QT_PLUGINS_DIR "/platforms/libqxcb.so", RTLD_NOW | RTLD_LOCAL);
                (void)dlopen("libXcursor.so.1", RTLD_NOW | RTLD_LOCAL);
                if (compose) {
                    (void)dlopen(ZIRVO_QT_PLUGINS_DIR
                                 "/platforminputcontexts/libcomposeplatforminputcontextplugin.so",
                                 RTLD_NOW | RTLD_LOCAL);
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: Qt loads the plugin as it always does.
        }
#else
        (void)choice;
#endif
    }
    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::jthread thread_;  // joined at the latest when the start ends
};

// The command line Qt is given: the program's, with an empty program name,
// and the platform the game asks for. Qt titles a window that has no title
// with the application's name, and where none is set takes it from the
// program's path; given neither, the game's window has an empty title on
// Wayland. On X11 the instance name of the window's class is given instead
// (-name), and ClearNativeTitle empties the title the class name puts there.
class QtCommandLine {
public:
    QtCommandLine(int argc, char* argv[], const PlatformChoice& choice) {
        arguments_.push_back(noName_.data());
        for (int i = 1; i < argc; ++i) arguments_.push_back(argv[i]);
        if (!choice.requested.empty()) {
            platform_ = choice.requested;
            arguments_.push_back(platformOption_.data());
            arguments_.push_back(platform_.data());
        }
        if (choice.first == "xcb") {
            arguments_.push_back(nameOption_.data());
            arguments_.push_back(instanceName_.data());
        }
        count_ = static_cast<int>(arguments_.size());
        arguments_.push_back(nullptr);
    }
    QtCommandLine(const QtCommandLine&) = delete;
    QtCommandLine& operator=(const QtCommandLine&) = delete;

    // Qt keeps both, and takes out the options it reads.
    int& count() { return count_; }
    char** arguments() { return arguments_.data(); }

private:
    std::string noName_;
    std::string platformOption_ = "-platform";
    std::string platform_;
    std::string nameOption_ = "-name";
    std::string instanceName_ = "zirvo";
    std::vector<char*> arguments_;
    int count_ = 0;
};

// Qt's screen-reader bridge, made with the window's first control, connects
// to the session bus and waits until the bus has answered (or, with no bus,
// until libdbus has failed to start one). That connection is asked for on a
// thread of its own the moment the application stands, so that it is made
// while the window's fonts load; the bridge then finds it made, or waits for
// it in Qt's own lock. The thread is started from the top of main and waits
// for the application, as a thread started only then may take milliseconds to
// be given a processor. Only the platforms whose bridge uses it ask.
class SessionBusConnect {
public:
    SessionBusConnect() {
        try {
            thread_ = std::thread([this] {
                if (AwaitApplication()) (void)QDBusConnection::sessionBus();
            });
        } catch (const std::system_error&) {
            // No thread to be had: the bridge connects as it always does.
        }
    }
    ~SessionBusConnect() { Wait(); }
    SessionBusConnect(const SessionBusConnect&) = delete;
    SessionBusConnect& operator=(const SessionBusConnect&) = delete;

    // The application stands: the thread connects, where the platform's
    // bridge will use the connection.
    void ApplicationStands() {
        const QString platform = QGuiApplication::platformName();
        Decide(platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")));
    }

    // Joins the thread; if the application never stood, it does not connect.
    void Wait() {
        Decide(false);
        if (thread_.joinable()) thread_.join();
    }

private:
    void Decide(bool connect) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (decision_ != Decision::Pending) return;
            decision_ = connect ? Decision::Connect : Decision::Skip;
        }
        decided_.notify_one();
    }
    bool AwaitApplication() {
        std::unique_lock<std::mutex> lock(mutex_);
        decided_.wait(lock, [this] { return decision_ != Decision::Pending; });
        return decision_ == Decision::Connect;
    }

    enum class Decision { Pending, Connect, Skip };
    std::mutex mutex_;
    std::condition_variable decided_;
    Decision decision_ = Decision::Pending;
    std::thread thread_;  // last: it starts once the members it uses exist
};

}  // namespace

bool GameApplication::notify(QObject* receiver, QEvent* event) {
    // The desktop's theme has changed (each window is told): Qt has read its
    // colours again, and the game reads its font again, as Qt would have.
    if (event->type() == QEvent::ThemeChange && receiver->isWindowType()) UseDesktopFont();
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

namespace {

// A line through points, width wide, with round ends and round corners, as
// one shape to fill: a band along each segment and a disc at each point.
// Filled, it is what a round-capped, round-joined pen strokes, without the
// stroker's arcs and their trigonometry.
QPainterPath RoundLine(std::initializer_list<QPointF> points, double width) {
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    const double radius = width / 2;
    const QPointF* previous = nullptr;
    for (const QPointF& point : points) {
        if (previous != nullptr) {
            const QPointF along = point - *previous;
            const double length = std::sqrt(QPointF::dotProduct(along, along));
            const QPointF side(-along.y() / length * radius, along.x() / length * radius);
            // Wound the way the discs are, so that the bands and discs add up.
            shape.addPolygon(QPolygonF{*previous + side, *previous - side, point - side,
                                       point + side, *previous + side});
            shape.closeSubpath();
        }
        shape.addEllipse(point, radius, radius);
        previous = &point;
    }
    return shape;
}

}  // namespace

std::vector<QImage> DrawApplicationIcon() {
    // The emblem of icons/zirvo.svg, drawn in code: no image plugin to load
    // and nothing to decode at start, and sharp at every size. Images need no
    // application, so the start draws them while Qt's libraries still load.
    const QPainterPath up = RoundLine({{18, 27}, {32, 13}, {46, 27}}, 7);
    const QPainterPath down = RoundLine({{18, 37}, {32, 51}, {46, 37}}, 7);
    std::vector<QImage> pictures;
    for (const int size : {16, 24, 32, 48, 64}) {
        QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 64.0, size / 64.0);  // the picture's own 64-unit grid
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x25, 0x63, 0xa8));
        painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        painter.setBrush(Qt::white);
        painter.drawPath(up);
        painter.drawPath(down);
        painter.setBrush(QColor(0xff, 0xc9, 0x33));
        painter.drawEllipse(QPointF(32, 32), 5.5, 5.5);
        painter.end();
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

QIcon ApplicationIcon(const std::vector<QImage>& pictures) {
    QIcon icon;
    for (const QImage& picture : pictures) icon.addPixmap(QPixmap::fromImage(picture));
    return icon;
}

QIcon ApplicationIcon() { return ApplicationIcon(DrawApplicationIcon()); }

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
        // The environment is read, and changed, before any thread starts.
        const PlatformChoice platformChoice = ChoosePlatform(&std::getenv);
        // Where Qt's GTK platform theme loads GTK into the game (on GNOME),
        // GTK would register the process a second time on the accessibility
        // bus, as an application with no window; the game's accessibility
        // is Qt's, and GTK is told to keep off the bus.
        setenv("NO_AT_BRIDGE", "1", 1);
        QtCommandLine commandLine(argc, argv, platformChoice);
        // While the loader maps a library it holds the lock that every new
        // thread takes for its thread-local storage; the plugin's thread is
        // therefore started last, so that starting the others never waits
        // for its load.
        FontConfigurationLoad fonts;
        SessionBusConnect bus;
        PlatformPluginLoad platform(platformChoice);
        StartupMessages startup;
        QApplication::setDesktopFileName(QString::fromUtf8(kApplicationId));
        // Drawn while the platform plugin loads, which Qt would only wait for.
        const std::vector<QImage> iconPictures = DrawApplicationIcon();
        GameApplication app(commandLine.count(), commandLine.arguments());
        // The thread uses the application's D-Bus machinery: it is joined
        // before the application goes, whatever ends the start.
        const auto busJoined = qScopeGuard([&bus] { bus.Wait(); });
        startup.Release();
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            // The class name of the window's class.
            QApplication::setApplicationName(QStringLiteral("zirvo"));
        }
        bus.ApplicationStands();
        // The form takes the application's icon as its own.
        QApplication::setWindowIcon(ApplicationIcon(iconPictures));
        platform.Wait();
        const QStringList faceFamilies = LayoutFamilies(fonts.FaceAfterSubstitution());

        Form1 form(std::make_unique<ClockSeededRandom>(), Form1::BeepAndShowWinBox, nullptr,
                   faceFamilies);
        bus.Wait();
        form.load();
        if (!form.isVisible()) form.show();
        // The window has taken its class (on X11) and its empty title from
        // the application's name as it was; screen readers name the
        // application by the game's own.
        QApplication::setApplicationName(QString::fromUtf8(kApplicationName));
        return QApplication::exec();
    } catch (const std::exception& e) {
        Report(std::string("cannot start: ") + e.what());
    }
    return 1;
}

}  // namespace zirvo
