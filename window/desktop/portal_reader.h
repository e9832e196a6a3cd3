// The desktop's settings portal (org.freedesktop.portal.Settings), which
// publishes the desktop's look to every program on the session bus.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <utility>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QVariant;

namespace zirvo {

// The settings as the desktop's settings portal publishes them to every
// program (org.freedesktop.portal.Settings).
struct PortalSettings {
    unsigned colorScheme = 0;        // org.freedesktop.appearance: 1 dark, 2 light, 0 no preference
    unsigned contrast = 0;           // org.freedesktop.appearance: 1 high (GNOME 45 and later)
    bool gnomeHighContrast = false;  // org.gnome.desktop.a11y.interface high-contrast
    double textScalingFactor = 1.0;  // org.gnome.desktop.interface text-scaling-factor
    bool operator==(const PortalSettings&) const = default;
};

// Takes one setting the portal published into settings, where it is one
// of those the look follows and its value is of the setting's type and
// range. Returns whether it was taken.
bool TakePortalSetting(PortalSettings& settings, const QString& group, const QString& key,
                       const QVariant& value);

// One namespace of settings, as the portal's ReadAll lists it.
using PortalGroup = std::pair<QString, QVariantMap>;

// The settings of a whole ReadAll answer, in its order. Where a desktop has
// more than one portal backend (GNOME's and KDE's side by side), older
// portals (xdg-desktop-portal 1.16) list a namespace once for each backend,
// the desktop's own first: the first value of a setting holds, as it does
// in the portal's own Read.
PortalSettings TakeAllPortalSettings(const QList<PortalGroup>& groups);

// Reads the settings once the portal answers, and follows their changes:
// it never waits for the portal, which a desktop may not run (the settings
// are then the defaults), and it starts none. A change is taken only from
// the portal itself.
class PortalReader final : public QObject {
    Q_OBJECT

public:
    explicit PortalReader(QObject* parent = nullptr);

    const PortalSettings& settings() const { return settings_; }

signals:
    void changed(const PortalSettings& settings);

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void readAll();
    void takeAll(QDBusPendingCallWatcher* call);

    PortalSettings settings_;
    QString portalOwner_;  // the portal's own name on the bus, once the bus has told it
};

}  // namespace zirvo
