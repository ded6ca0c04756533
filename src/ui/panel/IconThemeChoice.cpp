/*
 * Picks an icon theme from the user's settings files and the themes found on disk, and hands it to
 * Qt. apply() drives the rest: it takes the base folders from the environment, extends Qt's search
 * paths, collects the configured names and sets the first one installed. Only apply() reads the
 * environment and changes Qt's global icon settings; the other public functions work from the
 * folders and names passed to them.
 */
#include "ui/panel/IconThemeChoice.h"

#include "ui/panel/IconLoader.h"
#include "ui/panel/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>

namespace quavella::IconThemeChoice {

namespace {

constexpr qint64 kMaxSettingsBytes = 256 * 1024;
const QString kHicolor = QStringLiteral("hicolor");

// A quote is removed only as a matching pair, so "Papirus" in quotes gives Papirus, while a lone
// quote character stays as it is.
QString unquoted(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
        value.endsWith(value.front())) {
        value = value.mid(1, value.size() - 2).trimmed();
    }
    return value;
}

// The value of key in the section ("" for lines before any section) of an INI-style file, if set.
QString setting(const QString& path, const QString& section, const QString& key) {
    const std::optional<QByteArray> bytes = RegularFile::read(path, kMaxSettingsBytes);
    if (!bytes) return {};
    // Starts out empty, which is why an empty section matches the lines above the first header.
    QString current;
    QString found;
    for (const QString& raw : QString::fromUtf8(*bytes).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A position of 0 means an empty key and -1 no equals sign; neither line can hold a
        // setting.
        if (equals <= 0 || current != section || line.startsWith(QLatin1Char('#'))) continue;
        if (line.left(equals).trimmed() == key) found = unquoted(line.mid(equals + 1));  // the last one counts
    }
    return found;
}

// The folder alone is not enough: a theme counts only with its index.theme file.
bool installed(const QString& theme, const QStringList& searchPaths) {
    for (const QString& folder : searchPaths) {
        if (QFileInfo(QDir(folder).filePath(theme + QStringLiteral("/index.theme"))).isFile()) return true;
    }
    return false;
}

// Keeps the order and the first of any duplicates, since earlier folders take precedence.
QStringList absolute(const QStringList& folders) {
    QStringList out;
    for (const QString& folder : folders) {
        if (QDir::isAbsolutePath(folder) && !out.contains(folder)) out.append(folder);
    }
    return out;
}

// The fallback also applies when the variable is set but holds no absolute path, for example
// "icons:../share".
QStringList fromEnvironment(const char* name, const QStringList& fallback) {
    const QStringList given = absolute(qEnvironmentVariable(name).split(QLatin1Char(':'), Qt::SkipEmptyParts));
    return given.isEmpty() ? fallback : given;
}

}  // namespace

QStringList commonThemes() {
    return {QStringLiteral("Adwaita"), QStringLiteral("breeze"),    QStringLiteral("Papirus"),
            QStringLiteral("elementary"), QStringLiteral("gnome"), QStringLiteral("oxygen"),
            QStringLiteral("Tango"),   kHicolor};
}

QStringList configured(const QString& configHome, const QString& home, const QStringList& configDirs) {
    QStringList names;
    // Settings that are missing come back empty and are dropped here, as are names with a slash,
    // which would lead installed() outside the search folders. A repeated name keeps its first,
    // higher place.
    const auto add = [&names](const QString& name) {
        if (IconLoader::isThemeName(name) && !names.contains(name)) names.append(name);
    };
    const auto fromConfigFolder = [&](const QString& folder) {
        const QDir dir(folder);
        add(setting(dir.filePath(QStringLiteral("gtk-4.0/settings.ini")), QStringLiteral("Settings"),
                    QStringLiteral("gtk-icon-theme-name")));
        add(setting(dir.filePath(QStringLiteral("gtk-3.0/settings.ini")), QStringLiteral("Settings"),
                    QStringLiteral("gtk-icon-theme-name")));
        add(setting(dir.filePath(QStringLiteral("kdeglobals")), QStringLiteral("Icons"), QStringLiteral("Theme")));
    };
    if (!configHome.isEmpty()) fromConfigFolder(configHome);
    if (!home.isEmpty()) {
        // This file has no sections, hence the empty section name.
        add(setting(QDir(home).filePath(QStringLiteral(".gtkrc-2.0")), QString(), QStringLiteral("gtk-icon-theme-name")));
    }
    for (const QString& folder : configDirs) fromConfigFolder(folder);
    return names;
}

QString choose(const QStringList& configuredNames, const QStringList& searchPaths) {
    // Names go before folders: a configured theme in the last folder still wins over a common one
    // in the first.
    for (const QString& name : configuredNames + commonThemes()) {
        if (installed(name, searchPaths)) return name;
    }
    return {};
}

QStringList searchPaths(const QString& dataHome, const QString& home, const QStringList& dataDirs) {
    QStringList folders;
    if (!dataHome.isEmpty()) folders.append(QDir(dataHome).filePath(QStringLiteral("icons")));
    if (!home.isEmpty()) folders.append(QDir(home).filePath(QStringLiteral(".icons")));
    for (const QString& data : dataDirs) folders.append(QDir(data).filePath(QStringLiteral("icons")));
    return absolute(folders);
}

QString apply() {
    const QString current = QIcon::themeName();
    // An explicit hicolor is treated like no theme at all. After a successful choice of another
    // theme, a second call returns here and changes nothing.
    if (!current.isEmpty() && current != kHicolor) return current;  // the platform's own choice

    const QString home = QDir::homePath();
    // Only the first entry is used, as this variable names a single folder rather than a list.
    const QString dataHome = fromEnvironment("XDG_DATA_HOME", {QDir(home).filePath(QStringLiteral(".local/share"))})
                                 .value(0);
    const QStringList dataDirs =
        fromEnvironment("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
    const QString configHome = fromEnvironment("XDG_CONFIG_HOME", {QDir(home).filePath(QStringLiteral(".config"))})
                                   .value(0);
    const QStringList configDirs = fromEnvironment("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});

    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder : searchPaths(dataHome, home, dataDirs)) {
        // Appended, so the folders Qt already searches keep their precedence.
        if (!paths.contains(folder)) paths.append(folder);
    }
    // Done before the choice and kept even if no theme is found, so the added folders still serve
    // the current theme.
    if (paths != QIcon::themeSearchPaths()) QIcon::setThemeSearchPaths(paths);

    const QString chosen = choose(configured(configHome, home, configDirs), paths);
    // Equal when the search got no further than hicolor and Qt already uses it.
    if (chosen.isEmpty() || chosen == current) return current;
    QIcon::setThemeName(chosen);
    // Icons the chosen theme lacks can then still come from hicolor; a fallback that is already
    // set is left alone.
    if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(kHicolor);
    return chosen;
}

}  // namespace quavella::IconThemeChoice
