#include "platform/qt/WatchedLoginItemService.h"

#include <QFileInfo>

namespace quavella {

WatchedLoginItemService::WatchedLoginItemService(LoginItemService& item, std::string entryPath)
    : item_(item), entryPath_(std::move(entryPath)) {
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, [this] { changed(); });
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, [this] { changed(); });
    rewatch();
}

void WatchedLoginItemService::observe(std::function<void()> handler) { observers_.push_back(std::move(handler)); }

QStringList WatchedLoginItemService::watched() const { return watcher_.files() + watcher_.directories(); }

void WatchedLoginItemService::changed() {
    // The entry may have come or gone, or a folder on its way: watch what is there now, then tell.
    rewatch();
    for (const auto& observer : observers_) observer();
}

void WatchedLoginItemService::rewatch() {
    const QString entry = QString::fromStdString(entryPath_);
    QStringList wanted;
    // An entry replaced by a rename or edited in place is seen on the file; one created or removed, on its folder.
    if (QFileInfo(entry).isFile()) wanted << entry;
    for (QFileInfo folder(QFileInfo(entry).absolutePath());;) {
        if (folder.isDir()) {
            wanted << folder.absoluteFilePath();
            break;
        }
        const QString parent = folder.absolutePath();
        if (parent == folder.absoluteFilePath()) break;  // nothing on the way exists, not even the root
        folder = QFileInfo(parent);
    }
    QStringList stale = watched();
    stale.removeIf([&](const QString& path) { return wanted.contains(path); });
    if (!stale.isEmpty()) watcher_.removePaths(stale);
    const QStringList current = watched();
    QStringList added = wanted;
    added.removeIf([&](const QString& path) { return current.contains(path); });
    if (!added.isEmpty()) watcher_.addPaths(added);
}

}  // namespace quavella
