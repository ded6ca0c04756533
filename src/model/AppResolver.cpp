#include "model/AppResolver.h"

#include <unistd.h>

#include <string_view>

namespace quavella::AppResolver {

namespace {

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

std::optional<Owner> resolveOwner(const RunningApplications& apps, const ResponsibleProcesses& responsible,
                                  std::int32_t pid) {
    std::int32_t owner = responsible.responsibleFor(pid);
    if (owner > 0) pid = owner;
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

std::unordered_map<std::string, OwnerGroup> groupByOwner(RunningApplications& apps,
                                                         const ResponsibleProcesses& responsible,
                                                         const std::vector<AudioProcess>& processes) {
    const std::int32_t self = static_cast<std::int32_t>(getpid());
    apps.beginPass();
    std::unordered_map<std::string, OwnerGroup> groups;
    for (const AudioProcess& process : processes) {
        // Our own process runs the routes' IO; it is never listed, whoever is responsible for it.
        if (process.pid == self) continue;
        auto owner = resolveOwner(apps, responsible, process.pid);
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
