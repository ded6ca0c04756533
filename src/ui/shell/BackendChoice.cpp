/*
 * Settles the backend from the command line and one environment value: the option is read after
 * the variable and replaces it, and an unrecognised word comes back as an error while the choice
 * stays automatic.
 */
#include "ui/shell/BackendChoice.h"

#include <string_view>

namespace quavella {
namespace {

constexpr std::string_view kOption = "--backend=";

std::optional<BackendChoice> named(std::string_view value) {
    if (value == "pipewire") return BackendChoice::pipewire;
    if (value == "demo") return BackendChoice::demo;
    if (value == "auto") return BackendChoice::automatic;
    return std::nullopt;
}

}  // namespace

BackendChoiceResult chooseBackend(const std::vector<std::string>& args, const char* environment) {
    std::optional<std::string_view> value;
    std::string_view source = "QUAVELLA_BACKEND";
    // An empty variable counts as unset, whereas an empty --backend= is reported as unknown.
    if (environment && *environment) value = environment;
    // The loop runs to the end, so the last option wins: --backend=demo --backend=auto gives
    // automatic.
    for (const std::string& arg : args)
        if (std::string_view(arg).starts_with(kOption)) {
            value = std::string_view(arg).substr(kOption.size());
            source = "--backend";
        }
    BackendChoiceResult result;
    if (!value) return result;
    if (auto choice = named(*value)) {
        result.choice = *choice;
        return result;
    }
    result.error = std::string(source) + ": unknown backend \"" + std::string(*value) +
                   "\" (use pipewire, demo or auto)";
    return result;
}

}  // namespace quavella
