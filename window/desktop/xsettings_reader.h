// What an X desktop publishes to every program through XSETTINGS: its
// settings daemon (xfsettingsd, mate-settings-daemon, csd-xsettings,
// lxsession, gsd-xsettings) owns the selection _XSETTINGS_S<screen> and
// keeps the settings in a property of the selection's window.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>

namespace zirvo {

// The settings the look follows.
struct XSettings {
    QString themeName;           // Net/ThemeName: the GTK theme's name
    double textDotsPerInch = 0;  // Xft/DPI: the resolution for text; 0 where not given
    bool operator==(const XSettings&) const = default;
};

// Takes the settings the look follows out of the property's bytes. A
// setting of another type, out of its range, or reaching past the end is
// left out; bytes that are not XSETTINGS' give none.
XSettings ParseXSettings(QByteArrayView bytes);

// Reads the display's XSETTINGS on the toolkit's own X connection without
// ever waiting for the X server, and follows them: a change of a setting,
// a daemon that starts (or starts again) and one that ends.
class XSettingsReader final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // A reader where the application runs on X11; none elsewhere.
    static std::unique_ptr<XSettingsReader> ForThisDisplay();
    ~XSettingsReader() override;

    const XSettings& settings() const { return settings_; }

    // Takes the settings the display had at start if they have been read
    // by now, without waiting; they are taken as soon as they are read in
    // any case.
    void catchUp();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void changed(const XSettings& settings);

private:
    struct Connection;
    explicit XSettingsReader(std::unique_ptr<Connection> connection);

    void takeFirstRead();
    void takeReplies();
    void askForOwner();
    void follow(std::uint32_t owner);
    void askForSettings();
    void take(const XSettings& settings);

    std::unique_ptr<Connection> x_;
    QTimer replies_;  // looks for the replies asked for since the first read, while any is due
    XSettings settings_;
};

}  // namespace zirvo
