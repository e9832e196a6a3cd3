#include "xsettings_reader.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QUtf8StringView>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#if defined(ZIRVO_HAVE_XCB)
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QtGui/qguiapplication_platform.h>
#endif

namespace zirvo {
namespace {

constexpr std::uint8_t kInteger = 0;
constexpr std::uint8_t kString = 1;
constexpr std::uint8_t kColour = 2;

// Xft/DPI is 1024 times the resolution; -1 stands for the default. The
// resolutions taken: a quarter of 96 dpi to ten times it.
constexpr double kLowestDotsPerInch = 24;
constexpr double kHighestDotsPerInch = 960;
// A theme's name names a folder of themes: no path, nothing hidden.
constexpr qsizetype kLongestThemeName = 255;

bool IsThemeName(QByteArrayView name) {
    if (name.isEmpty() || name.size() > kLongestThemeName || name.front() == '.') return false;
    for (const char c : name) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return QUtf8StringView(name.data(), name.size()).isValidUtf8();
}

// Reads the fields of the property in the byte order its first byte names.
class Fields {
public:
    explicit Fields(QByteArrayView bytes) : bytes_(bytes) {}

    bool has(qsizetype at, std::uint64_t count) const {
        return at >= 0 && at <= bytes_.size() &&
               count <= static_cast<std::uint64_t>(bytes_.size() - at);
    }
    std::uint8_t byte(qsizetype at) const { return static_cast<std::uint8_t>(bytes_[at]); }
    std::uint16_t card16(qsizetype at) const {
        const std::uint16_t a = byte(at), b = byte(at + 1);
        return mostSignificantFirst_ ? static_cast<std::uint16_t>(a << 8 | b)
                                     : static_cast<std::uint16_t>(b << 8 | a);
    }
    std::uint32_t card32(qsizetype at) const {
        const std::uint32_t high = card16(mostSignificantFirst_ ? at : at + 2);
        const std::uint32_t low = card16(mostSignificantFirst_ ? at + 2 : at);
        return high << 16 | low;
    }
    QByteArrayView view(qsizetype at, qsizetype count) const { return bytes_.sliced(at, count); }
    void setMostSignificantFirst(bool first) { mostSignificantFirst_ = first; }

private:
    QByteArrayView bytes_;
    bool mostSignificantFirst_ = false;
};

std::uint64_t Padded(std::uint64_t length) { return (length + 3) & ~std::uint64_t{3}; }

}  // namespace

XSettings ParseXSettings(QByteArrayView bytes) {
    XSettings settings;
    Fields fields(bytes);
    // The byte order, three bytes unused, the serial, the number of settings.
    if (!fields.has(0, 12) || fields.byte(0) > 1) return settings;
    fields.setMostSignificantFirst(fields.byte(0) == 1);
    const std::uint32_t count = fields.card32(8);
    qsizetype at = 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The type, a byte unused, the name's length, the name, padded to
        // four bytes, and the serial of its last change.
        if (!fields.has(at, 4)) return settings;
        const std::uint8_t type = fields.byte(at);
        const std::uint16_t nameLength = fields.card16(at + 2);
        if (!fields.has(at + 4, Padded(nameLength) + 4)) return settings;
        const QByteArrayView name = fields.view(at + 4, nameLength);
        at += 4 + static_cast<qsizetype>(Padded(nameLength)) + 4;
        if (type == kInteger) {
            if (!fields.has(at, 4)) return settings;
            const auto value = static_cast<std::int32_t>(fields.card32(at));
            at += 4;
            const double dotsPerInch = value / 1024.0;
            if (name == "Xft/DPI" && dotsPerInch >= kLowestDotsPerInch &&
                dotsPerInch <= kHighestDotsPerInch) {
                settings.textDotsPerInch = dotsPerInch;
            }
        } else if (type == kString) {
            if (!fields.has(at, 4)) return settings;
            const std::uint32_t length = fields.card32(at);
            if (!fields.has(at + 4, Padded(length))) return settings;
            const QByteArrayView value = fields.view(at + 4, static_cast<qsizetype>(length));
            at += 4 + static_cast<qsizetype>(Padded(length));
            if (name == "Net/ThemeName" && IsThemeName(value)) {
                settings.themeName = QString::fromUtf8(value);
            }
        } else if (type == kColour) {
            // Red, blue, green and alpha; no colour is followed.
            if (!fields.has(at, 8)) return settings;
            at += 8;
        } else {
            return settings;  // a type of unknown length: nothing after it can be read
        }
    }
    return settings;
}

#if defined(ZIRVO_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

// The settings as the display has them when the game starts, read on a
// thread of its own while the game builds its window: the main thread never
// waits for the X server.
struct FirstRead {
    xcb_atom_t selection = XCB_NONE;  // _XSETTINGS_S<screen>
    xcb_atom_t property = XCB_NONE;   // _XSETTINGS_SETTINGS
    xcb_atom_t manager = XCB_NONE;    // MANAGER, what a new owner of a selection announces
    xcb_window_t owner = XCB_NONE;
    XSettings settings;
};

XSettings SettingsOf(const xcb_get_property_reply_t* property, xcb_atom_t type) {
    if (property == nullptr || property->format != 8 || property->type != type) return {};
    const auto length = xcb_get_property_value_length(property);
    return ParseXSettings(
        QByteArrayView(static_cast<const char*>(xcb_get_property_value(property)), length));
}

// XSETTINGS' property is read whole: a desktop's settings are some kilobytes.
constexpr std::uint32_t kLongestProperty = 1 << 20;

// Asks the daemon's window to tell of each change of the settings, and of
// its end.
void FollowWindow(xcb_connection_t* x, xcb_window_t owner) {
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    const xcb_void_cookie_t selected =
        xcb_change_window_attributes_checked(x, owner, XCB_CW_EVENT_MASK, &events);
    // A window gone meanwhile is an error no one needs to hear of.
    xcb_discard_reply(x, selected.sequence);
}

FirstRead ReadFirst(xcb_connection_t* x, const QByteArray& selectionName) {
    FirstRead read;
    const auto intern = [x](const QByteArray& name) {
        return xcb_intern_atom(x, 0, static_cast<std::uint16_t>(name.size()), name.constData());
    };
    const auto atomOf = [x](xcb_intern_atom_cookie_t cookie) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(x, cookie, nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    };
    const auto selection = intern(selectionName);
    const auto property = intern("_XSETTINGS_SETTINGS");
    const auto manager = intern("MANAGER");
    read.selection = atomOf(selection);
    read.property = atomOf(property);
    read.manager = atomOf(manager);
    if (read.selection == XCB_NONE || read.property == XCB_NONE) return read;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, read.selection), nullptr);
    read.owner = owner != nullptr ? owner->owner : XCB_NONE;
    std::free(owner);
    if (read.owner == XCB_NONE) return read;
    FollowWindow(x, read.owner);
    xcb_get_property_reply_t* settings = xcb_get_property_reply(
        x,
        xcb_get_property(x, 0, read.owner, read.property, read.property, 0, kLongestProperty / 4),
        nullptr);
    read.settings = SettingsOf(settings, read.property);
    std::free(settings);
    return read;
}

}  // namespace

struct XSettingsReader::Connection {
    xcb_connection_t* x = nullptr;
    xcb_window_t root = XCB_NONE;
    FirstRead known;  // the atoms, the owner and its settings, once the first read is taken
    std::optional<xcb_get_selection_owner_cookie_t> ownerAsked;
    std::optional<xcb_get_property_cookie_t> settingsAsked;

    std::thread firstReader;
    std::atomic<bool> firstReadDone = false;
    FirstRead firstRead;  // written by the first reader alone, until it is done
    bool firstReadTaken = false;
    bool changedMeanwhile = false;  // an event came that the first read may not have seen

    bool waiting() const { return ownerAsked || settingsAsked; }

    // The reply to a request asked for, once it is there; true once the
    // request is answered, reply or error. Never waits for the X server.
    template <typename Cookie, typename Reply>
    bool answered(std::optional<Cookie>& cookie, Reply*& reply) {
        reply = nullptr;
        if (!cookie) return false;
        void* answer = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(x, cookie->sequence, &answer, &error) == 0) return false;
        std::free(error);
        reply = static_cast<Reply*>(answer);
        cookie.reset();
        return true;
    }
};

std::unique_ptr<XSettingsReader> XSettingsReader::ForThisDisplay() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->x = x11->connection();
    // The screen of the display the toolkit opened, as DISPLAY names it.
    int screenNumber = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screenNumber) == 0) screenNumber = 0;
    std::free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->x));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return nullptr;
    connection->root = screens.data->root;
    auto reader = std::unique_ptr<XSettingsReader>(new XSettingsReader(std::move(connection)));
    Connection& x = *reader->x_;
    XSettingsReader* const told = reader.get();
    x.firstReader = std::thread([&x, told, screenNumber] {
        x.firstRead = ReadFirst(x.x, "_XSETTINGS_S" + QByteArray::number(screenNumber));
        x.firstReadDone.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(told, &XSettingsReader::takeFirstRead, Qt::QueuedConnection);
    });
    return reader;
}

XSettingsReader::XSettingsReader(std::unique_ptr<Connection> connection)
    : x_(std::move(connection)) {
    replies_.setInterval(1);
    connect(&replies_, &QTimer::timeout, this, &XSettingsReader::takeReplies);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XSettingsReader::~XSettingsReader() {
    if (x_->firstReader.joinable()) x_->firstReader.join();
    // Replies still due are dropped as they come.
    if (x_->ownerAsked) xcb_discard_reply(x_->x, x_->ownerAsked->sequence);
    if (x_->settingsAsked) xcb_discard_reply(x_->x, x_->settingsAsked->sequence);
}

void XSettingsReader::catchUp() { takeFirstRead(); }

void XSettingsReader::takeFirstRead() {
    if (x_->firstReadTaken || !x_->firstReadDone.load(std::memory_order_acquire)) return;
    x_->firstReader.join();
    x_->firstReadTaken = true;
    x_->known = x_->firstRead;
    take(x_->known.settings);
    // What changed while the first read was under way is read again.
    if (x_->changedMeanwhile) askForOwner();
}

void XSettingsReader::takeReplies() {
    xcb_get_selection_owner_reply_t* owner = nullptr;
    if (x_->answered(x_->ownerAsked, owner)) {
        follow(owner != nullptr ? owner->owner : XCB_NONE);
        std::free(owner);
    }
    xcb_get_property_reply_t* property = nullptr;
    if (x_->answered(x_->settingsAsked, property)) {
        const XSettings settings = SettingsOf(property, x_->known.property);
        std::free(property);
        take(settings);
    }
    if (!x_->waiting()) replies_.stop();
}

void XSettingsReader::askForOwner() {
    if (x_->known.selection == XCB_NONE || x_->known.property == XCB_NONE) return;
    x_->ownerAsked = xcb_get_selection_owner(x_->x, x_->known.selection);
    xcb_flush(x_->x);
    replies_.start();
}

void XSettingsReader::follow(std::uint32_t owner) {
    x_->known.owner = owner;
    if (owner == XCB_NONE) {
        take(XSettings{});
        return;
    }
    FollowWindow(x_->x, owner);
    askForSettings();
}

void XSettingsReader::askForSettings() {
    if (x_->known.owner == XCB_NONE) return;
    if (x_->settingsAsked) xcb_discard_reply(x_->x, x_->settingsAsked->sequence);
    x_->settingsAsked = xcb_get_property(x_->x, 0, x_->known.owner, x_->known.property,
                                         x_->known.property, 0, kLongestProperty / 4);
    xcb_flush(x_->x);
    replies_.start();
}

bool XSettingsReader::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (!x_->firstReadTaken) {
        // Which window and atoms are the settings' is known once the first
        // read is taken; an event of a kind that may tell of them has the
        // settings read again then.
        const auto kind = event->response_type & ~0x80;
        if (kind == XCB_PROPERTY_NOTIFY || kind == XCB_CLIENT_MESSAGE ||
            kind == XCB_DESTROY_NOTIFY) {
            x_->changedMeanwhile = true;
        }
        return false;
    }
    switch (event->response_type & ~0x80) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
            if (x_->known.owner != XCB_NONE && change->window == x_->known.owner &&
                change->atom == x_->known.property) {
                askForSettings();
            }
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* announced = static_cast<const xcb_client_message_event_t*>(message);
            if (x_->known.manager != XCB_NONE && announced->type == x_->known.manager &&
                announced->format == 32 && announced->window == x_->root &&
                announced->data.data32[1] == x_->known.selection) {
                follow(announced->data.data32[2]);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* ended = static_cast<const xcb_destroy_notify_event_t*>(message);
            if (x_->known.owner != XCB_NONE && ended->window == x_->known.owner) follow(XCB_NONE);
            break;
        }
        default:
            break;
    }
    return false;  // the toolkit sees every event as ever
}

#else

struct XSettingsReader::Connection {};
void XSettingsReader::catchUp() {}
void XSettingsReader::takeFirstRead() {}

std::unique_ptr<XSettingsReader> XSettingsReader::ForThisDisplay() { return nullptr; }

XSettingsReader::XSettingsReader(std::unique_ptr<Connection> connection)
    : x_(std::move(connection)) {}

XSettingsReader::~XSettingsReader() = default;

void XSettingsReader::takeReplies() {}
void XSettingsReader::askForOwner() {}
void XSettingsReader::follow(std::uint32_t) {}
void XSettingsReader::askForSettings() {}
bool XSettingsReader::nativeEventFilter(const QByteArray&, void*, qintptr*) { return false; }

#endif

void XSettingsReader::take(const XSettings& settings) {
    if (settings == settings_) return;
    settings_ = settings;
    emit changed(settings_);
}

}  // namespace zirvo
