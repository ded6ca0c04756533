#pragma once
// A login item kept in a file, whose changes by any program are seen: the file and the nearest folder on its
// way that exists are watched, and each change there tells the observers (on the main thread). Reads, writes
// and failures are those of the service it wraps.

#include "model/LoginItemService.h"

#include <QFileSystemWatcher>

#include <functional>
#include <string>
#include <vector>

namespace quavella {

class WatchedLoginItemService final : public LoginItemService {
public:
    WatchedLoginItemService(LoginItemService& item, std::string entryPath);

    LoginItemStatus status() const override { return item_.status(); }
    std::optional<std::string> registerItem() override { return item_.registerItem(); }
    std::optional<std::string> unregisterItem() override { return item_.unregisterItem(); }
    void observe(std::function<void()> handler) override;

    // What is watched now: the entry when it exists, and its folder or the nearest one above it that exists.
    QStringList watched() const;

private:
    void changed();
    void rewatch();

    LoginItemService& item_;
    std::string entryPath_;
    QFileSystemWatcher watcher_;
    std::vector<std::function<void()>> observers_;
};

}  // namespace quavella
