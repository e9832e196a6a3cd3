// The colours of a GTK theme, as its own files declare them: the look an X
// desktop names (XSETTINGS' Net/ThemeName) and its GTK programs show.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

#include "desktop_look.h"

namespace zirvo {

// The folders GTK looks for themes in, in its order: the player's own
// ($XDG_DATA_HOME/themes, ~/.themes), then each of $XDG_DATA_DIRS.
QStringList GtkThemeFolders(const std::function<const char*(const char*)>& environment);

// A theme's colours from the texts of its files: its GTK 3 style sheet
// (gtk-3.0/gtk.css), which may be one of the themes GTK carries in itself,
// its GTK 3 settings (gtk-3.0/settings.ini) and its GTK 2 resources
// (gtk-2.0/gtkrc), whose colour schemes name the colours of text boxes,
// windows and selections. The style sheet's colours hold before the
// settings', which hold before the resources'. None where no file names
// a text box's colours.
struct GtkThemeFiles {
    QString styleSheet;
    QString settings;
    QString resources;
};
std::optional<ThemeColours> GtkThemeColours(const GtkThemeFiles& files);

// The colours of the themes GTK carries in itself (Adwaita, HighContrast,
// HighContrastInverse), with variant "dark" for a dark one; none for any
// other.
std::optional<ThemeColours> GtkBuiltInThemeColours(QStringView name, QStringView variant = {});

// The colours of the theme of that name, from the first of the folders that
// has it, or one GTK carries in itself; none where neither knows it.
std::optional<ThemeColours> FindGtkThemeColours(const QString& name,
                                                const QStringList& themeFolders);

}  // namespace zirvo
