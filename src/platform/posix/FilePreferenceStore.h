#pragma once
// The per-user preference store as one JSON file, preferences.json, whose entries keep their
// type. Read once when opened; every write replaces the whole file atomically and durably.
// A file that cannot be read is kept aside and the store starts empty. Writes never fail loudly.

#include "model/PreferenceStore.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace quavella {

class FilePreferenceStore final : public PreferenceStore {
public:
    static constexpr const char* kFileName = "preferences.json";

    // The file lives in `directory`, which is created (mode 0700) on the first write when missing.
    explicit FilePreferenceStore(std::filesystem::path directory);

    // $XDG_CONFIG_HOME/quavella, else ~/.config/quavella; empty when no home is known.
    static std::filesystem::path defaultDirectory();
    // A store in the default directory; with no directory known it keeps values in memory only.
    static std::unique_ptr<FilePreferenceStore> fromEnvironment();

    std::optional<PreferenceValue> objectForKey(const std::string& key) const override;
    void setObject(const std::string& key, std::optional<PreferenceValue> value) override;

    const std::filesystem::path& filePath() const { return file_; }

private:
    void load();
    void save() const;

    std::filesystem::path directory_;
    std::filesystem::path file_;
    std::map<std::string, PreferenceValue> values_;
};

}  // namespace quavella
