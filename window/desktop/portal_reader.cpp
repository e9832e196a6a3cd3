#include "portal_reader.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaType>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace zirvo {
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeAccessibility = QStringLiteral("org.gnome.desktop.a11y.interface");

// GNOME's own bounds for its text size.
constexpr double kSmallestTextScale = 0.5;
constexpr double kLargestTextScale = 3.0;

// A portal value arrives as a variant, which older portals wrap once more.
QVariant Unwrapped(QVariant value) {
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

bool IsUnsigned(const QVariant& value) { return value.metaType() == QMetaType::fromType<uint>(); }

}  // namespace

bool TakePortalSetting(PortalSettings& settings, const QString& group, const QString& key,
                       const QVariant& wrapped) {
    const QVariant value = Unwrapped(wrapped);
    if (group == kAppearance && IsUnsigned(value)) {
        if (key == QLatin1String("color-scheme") && value.toUInt() <= 2) {
            settings.colorScheme = value.toUInt();
            return true;
        }
        if (key == QLatin1String("contrast") && value.toUInt() <= 1) {
            settings.contrast = value.toUInt();
            return true;
        }
        return false;
    }
    if (group == kGnomeAccessibility && key == QLatin1String("high-contrast") &&
        value.metaType() == QMetaType::fromType<bool>()) {
        settings.gnomeHighContrast = value.toBool();
        return true;
    }
    if (group == kGnomeInterface && key == QLatin1String("text-scaling-factor") &&
        value.metaType() == QMetaType::fromType<double>()) {
        const double factor = value.toDouble();
        if (!std::isfinite(factor)) return false;
        settings.textScalingFactor = std::clamp(factor, kSmallestTextScale, kLargestTextScale);
        return true;
    }
    return false;
}

PortalSettings TakeAllPortalSettings(const QList<PortalGroup>& groups) {
    // Taken from the last namespace to the first: a value that is taken
    // replaces any later one, and one that is not leaves it standing.
    PortalSettings settings;
    for (auto group = groups.crbegin(); group != groups.crend(); ++group) {
        const QVariantMap& values = group->second;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            TakePortalSetting(settings, group->first, it.key(), it.value());
        }
    }
    return settings;
}

PortalReader::PortalReader(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Every sender's signal reaches the slot, which takes the portal's
    // alone: asking the bus for the portal's name first would wait.
    // The signal's signature is named: Qt 6.8 takes it from the slot's
    // arguments otherwise, and the slot's one message has none.
    bus.connect(QString(), kPortalPath, kSettings, QStringLiteral("SettingChanged"),
                QStringLiteral("ssv"), this, SLOT(settingChanged(QDBusMessage)));
    // A portal that starts (or starts again) after the game is read then.
    auto* watcher =
        new QDBusServiceWatcher(kPortal, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                portalOwner_ = owner;
                if (!owner.isEmpty()) readAll();
            });
    // The portal's own name, which its signals come from.
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    owner << kPortal;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(owner), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QString> reply = *call;
                if (reply.isValid() && portalOwner_.isEmpty()) portalOwner_ = reply.value();
            });
    readAll();
}

void PortalReader::readAll() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings, QStringLiteral("ReadAll"));
    call << QStringList{kAppearance, kGnomeInterface, kGnomeAccessibility};
    // Where no portal runs, the bus is not to start one for the game.
    call.setAutoStartService(false);
    auto* pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, &PortalReader::takeAll);
}

void PortalReader::takeAll(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    const auto all = reply.arguments().constFirst().value<QDBusArgument>();
    if (all.currentSignature() != QLatin1String("a{sa{sv}}")) return;

    // Read as a list, not a map: the same namespace may come more than once.
    QList<PortalGroup> groups;
    all.beginMap();
    while (!all.atEnd()) {
        PortalGroup group;
        all.beginMapEntry();
        all >> group.first >> group.second;
        all.endMapEntry();
        groups.append(group);
    }
    all.endMap();
    const PortalSettings settings = TakeAllPortalSettings(groups);
    if (settings == settings_) return;
    settings_ = settings;
    emit changed(settings_);
}

void PortalReader::settingChanged(const QDBusMessage& message) {
    if (portalOwner_.isEmpty() || message.service() != portalOwner_) return;
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 3) return;
    PortalSettings settings = settings_;
    if (TakePortalSetting(settings, arguments[0].toString(), arguments[1].toString(),
                          arguments[2]) &&
        !(settings == settings_)) {
        settings_ = settings;
        emit changed(settings_);
    }
}

}  // namespace zirvo
