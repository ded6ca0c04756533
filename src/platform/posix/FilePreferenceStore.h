#pragma once
// The per-user preference store as one JSON file, preferences.json, whose entries keep their type. Read once
// when opened; from then on reads and writes hit the copy in memory at once. Changes reach the file off the
// calling thread: the whole file is replaced atomically and durably (temporary file, fsync, rename, fsync of the
// folder), at most once per coalescing interval, and at once on flush() and on destruction. A process killed in
// between loses at most the last interval's changes, never the file. A file that cannot be read is kept aside and
// the store starts empty. Writes never fail loudly.

#include "model/PreferenceStore.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quavella {

class FilePreferenceStore final : public PreferenceStore {
public:
    static constexpr const char* kFileName = "preferences.json";
    // Changes that come within this interval of the first unsaved one go to the file in one write.
    static constexpr std::chrono::milliseconds kCoalesceInterval{200};

    // The file lives in `directory`, which is created (mode 0700) on the first write when missing.
    explicit FilePreferenceStore(std::filesystem::path directory,
                                 std::chrono::milliseconds coalesceInterval = kCoalesceInterval);
    ~FilePreferenceStore() override;  // flushes, then stops the writer

    FilePreferenceStore(const FilePreferenceStore&) = delete;
    FilePreferenceStore& operator=(const FilePreferenceStore&) = delete;

    // $XDG_CONFIG_HOME/quavella, else ~/.config/quavella; empty when no home is known.
    static std::filesystem::path defaultDirectory();
    // A store in the default directory; with no directory known it keeps values in memory only.
    static std::unique_ptr<FilePreferenceStore> fromEnvironment();

    std::optional<PreferenceValue> objectForKey(const std::string& key) const override;
    void setObject(const std::string& key, std::optional<PreferenceValue> value) override;

    // Returns once every change made so far is in the file (or its write failed). Before the utility quits.
    void flush();

    const std::filesystem::path& filePath() const { return file_; }

private:
    using Values = std::map<std::string, PreferenceValue>;

    void load();
    void save(const Values& values) const;
    void writeChanges();  // the writer thread

    std::filesystem::path directory_;
    std::filesystem::path file_;  // empty: memory only
    const std::chrono::milliseconds coalesceInterval_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // to the writer: a write is due, a flush is asked for, or it stops
    std::condition_variable written_;  // from the writer: a write ended
    Values values_;
    std::uint64_t changes_ = 0;  // changes made so far
    std::uint64_t saved_ = 0;    // changes that the last finished write contained
    std::optional<std::chrono::steady_clock::time_point> due_;  // when the pending write goes out
    bool flushing_ = false;
    bool stopping_ = false;
    std::thread writer_;  // only with a file
};

}  // namespace quavella
