#include "model/AppResolver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string_view>

namespace quavella::AppResolver {

namespace {

ResponsibleFunction lookUpResponsible() {
    void* symbol = dlsym(RTLD_DEFAULT, "responsibility_get_pid_responsible_for_pid");
    ResponsibleFunction function = nullptr;
    static_assert(sizeof(function) == sizeof(symbol));
    std::memcpy(&function, &symbol, sizeof(function));
    return function;
}

// Initialised once, on first use; the static's initialisation is safe against concurrent first use.
std::atomic<ResponsibleFunction>& responsibleSlot() {
    static std::atomic<ResponsibleFunction> slot{lookUpResponsible()};
    return slot;
}

// The extension of the last path component, a trailing slash ignored. A leading dot names a
// hidden file, not an extension.
std::string_view pathExtension(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return component.substr(dot + 1);
}

}  // namespace

ResponsibleFunction responsible() { return responsibleSlot().load(std::memory_order_acquire); }

void setResponsibleForTesting(ResponsibleFunction function) {
    responsibleSlot().store(function, std::memory_order_release);
}

std::optional<Owner> resolveOwner(const RunningApplications& apps, std::int32_t pid) {
    if (ResponsibleFunction function = responsible()) {
        std::int32_t owner = function(pid);
        if (owner > 0) pid = owner;
    }
    auto app = apps.applicationWithPID(pid);
    if (!app) return std::nullopt;
    if (!app->unbundled && (!app->bundlePath || pathExtension(*app->bundlePath) != "app")) return std::nullopt;

    Owner result;
    // An empty identifier would merge unrelated applications under one key, so it counts as none.
    if (app->bundleIdentifier && !app->bundleIdentifier->empty()) result.key = *app->bundleIdentifier;
    else result.key = "pid:" + std::to_string(pid);
    result.name = app->localizedName ? *app->localizedName : result.key;
    result.icon = app->icon;
    return result;
}

std::unordered_map<std::string, OwnerGroup> groupByOwner(const RunningApplications& apps,
                                                         const std::vector<AudioProcess>& processes) {
    const std::int32_t self = static_cast<std::int32_t>(getpid());
    std::unordered_map<std::string, OwnerGroup> groups;
    for (const AudioProcess& process : processes) {
        // Our own process runs the routes' IO; it is never listed, whoever is responsible for it.
        if (process.pid == self) continue;
        auto owner = resolveOwner(apps, process.pid);
        if (!owner) continue;
        auto it = groups.find(owner->key);
        if (it != groups.end()) {
            it->second.ids.push_back(process.objectID);
            it->second.playing = it->second.playing || process.isRunningOutput;
            continue;
        }
        std::string key = owner->key;
        groups.emplace(std::move(key), OwnerGroup{std::move(*owner), {process.objectID}, process.isRunningOutput});
    }
    return groups;
}

}  // namespace quavella::AppResolver
