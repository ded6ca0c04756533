#pragma once
// The icon theme app icons are looked up in when the platform names none. Desktops with a platform
// theme of their own (GNOME, Plasma) name one; elsewhere (plain X11, sway, any session without such a
// theme) Qt knows only "hicolor", which has few app icons. There the user's configured theme is used
// when one can be read (GTK's settings, KDE's, GTK 2's), else the first installed of a few common
// ones, and the XDG data folders are searched for it.

#include <QString>
#include <QStringList>

namespace quavella::IconThemeChoice {

// The themes tried, in this order, when no configured one is installed: Adwaita, breeze, ..., hicolor.
QStringList commonThemes();

// The theme names the user's settings configure, most specific first: GTK 4 and GTK 3 settings.ini and
// kdeglobals in the config home, ~/.gtkrc-2.0, then the same files in the system config folders.
QStringList configured(const QString& configHome, const QString& home, const QStringList& configDirs);

// The first configured name installed in one of the folders, else the first installed common theme;
// empty when none is installed.
QString choose(const QStringList& configured, const QStringList& searchPaths);

// The icon folders the XDG base directories name: the user's data home and ~/.icons, then each data folder.
QStringList searchPaths(const QString& dataHome, const QString& home, const QStringList& dataDirs);

// When Qt has no theme but its fallback: adds the XDG icon folders to its search paths and sets the
// chosen theme, from the environment. Returns the theme in use afterwards.
QString apply();

}  // namespace quavella::IconThemeChoice
