/*
 * Merges the portal, XSETTINGS, LXQt and toolkit sources into one DesktopLook and emits
 * lookChanged only when the merged result differs from the last one. The sources' change signals
 * lead to tell(), which rebuilds the whole look from what the readers and members hold at that
 * moment, so the order in which sources answer does not matter.
 */
#include "desktop_settings.h"

#include <QGuiApplication>
#include <QString>
#include <QStringTokenizer>
#include <QStyleHints>
#include <cstdlib>

#include "gtk_theme.h"
#include "lxqt_reader.h"
#include "xsettings_reader.h"

namespace zirvo {
namespace {

bool ToolkitDark() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark;
#else
    return false;
#endif
}

}  // namespace

bool IsSessionOf(const char* desktop, const std::function<const char*(const char*)>& environment) {
    const char* named = environment("XDG_CURRENT_DESKTOP");
    const QString desktops = named != nullptr ? QString::fromLocal8Bit(named) : QString();
    const QString wanted = QString::fromLatin1(desktop);
    // Whole entries are compared, so "ubuntu:GNOME" matches "gnome" but not "ubu". An unset
    // variable gives an empty string, which matches no named desktop.
    for (const QStringView one : QStringTokenizer(desktops, u':')) {
        if (one.compare(wanted, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

DesktopLook LookOf(const PortalSettings& settings, bool toolkitDark, const DesktopTheme& theme) {
    DesktopLook look;
    // One dark source is enough: a light answer from another does not outweigh it.
    look.dark = settings.colorScheme == 1 || toolkitDark ||
                (theme.colours.has_value() && IsDark(*theme.colours));
    look.highContrast = settings.contrast == 1 || settings.gnomeHighContrast;
    look.textScale = settings.textScalingFactor;
    look.textDotsPerInch = theme.textDotsPerInch;
    look.colours = theme.colours;
    return look;
}

DesktopSettings::DesktopSettings(QObject* parent)
    : QObject(parent), toolkitDark_(ToolkitDark()), xsettings_(XSettingsReader::ForThisDisplay()) {
    connect(&portal_, &PortalReader::changed, this, &DesktopSettings::tell);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
            [this](Qt::ColorScheme scheme) {
                toolkitDark_ = scheme == Qt::ColorScheme::Dark;
                tell();
            });
#endif
    if (xsettings_) {
        connect(xsettings_.get(), &XSettingsReader::changed, this,
                &DesktopSettings::followXSettings);
    }
    if (IsSessionOf("LXQt", &std::getenv)) {
        lxqt_ = std::make_unique<LxqtReader>(LxqtConfigurationFiles(&std::getenv));
        connect(lxqt_.get(), &LxqtReader::changed, this, &DesktopSettings::tell);
    }
    // Sets what later looks are compared with, so a first signal that changes nothing is not told.
    told_ = look();
}

DesktopSettings::~DesktopSettings() = default;

void DesktopSettings::catchUp() {
    if (xsettings_) xsettings_->catchUp();
    if (lxqt_) lxqt_->catchUp();
}

DesktopLook DesktopSettings::look() const {
    // A copy, so that LXQt's colours replace those from X while the text resolution from X stays.
    DesktopTheme theme = x11Theme_;
    // On LXQt its own palette is what its Qt programs show.
    if (lxqt_ && lxqt_->colours()) theme.colours = lxqt_->colours();
    return LookOf(portal_.settings(), toolkitDark_, theme);
}

void DesktopSettings::followXSettings(const XSettings& settings) {
    // Starts empty rather than from x11Theme_, so colours of an earlier theme do not outlive a
    // change to one that has none.
    DesktopTheme theme;
    // KDE's own palette reaches the toolkit through its platform theme; the
    // GTK theme it publishes to X is only made to match it.
    if (!settings.themeName.isEmpty() && !IsSessionOf("KDE", &std::getenv)) {
        theme.colours = FindGtkThemeColours(settings.themeName, GtkThemeFolders(&std::getenv));
    }
    theme.textDotsPerInch = settings.textDotsPerInch;
    x11Theme_ = theme;
    tell();
}

void DesktopSettings::tell() {
    const DesktopLook now = look();
    if (now == told_) return;
    // Stored before the signal, so that a tell() reached from a slot compares with this look and
    // does not repeat it.
    told_ = now;
    emit lookChanged(now);
}

}  // namespace zirvo
