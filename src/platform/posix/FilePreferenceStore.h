#pragma once
// The per-user preference store as one JSON file, preferences.json, whose entries keep their type. Read once
// when opened; from then on reads and writes hit the copy in memory at once. Changes reach the file off the
// calling thread: the whole file is replaced atomically and durably (temporary file, fsync, rename, fsync of the
// folder), at most once per coalescing interval, and at once on flush() and on destruction. A process killed in
// between loses at most the last interval's changes, never the file. Writes never fail loudly.
//
// What it meets at the path: a file that is not a JSON document of entries is kept aside and the store starts
// empty. An entry this version cannot read is ignored for the session and written back as it was. Something it
// must not read (not a regular file, larger than kMaxFileSize, no permission) is left alone, and the session's
// values stay in memory; the log says so. A symbolic link is written through: the file replaced is its target.

#include "model/PreferenceStore.h"

#include <chrono>
#include <cstddef>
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
    // A larger file is not read at all: ours stay far below this.
    static constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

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
    using Entries = std::map<std::string, std::string>;  // key to the entry's JSON text, as it was read

    void load();
    void save(const Values& values, const Entries& kept) const;
    void writeChanges();  // the writer thread

    std::filesystem::path directory_;
    std::filesystem::path file_;  // empty: memory only
    const std::chrono::milliseconds coalesceInterval_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // to the writer: a write is due, a flush is asked for, or it stops
    std::condition_variable written_;  // from the writer: a write ended
    Values values_;
    Entries kept_;  // entries that could not be read; a key set or removed this session leaves them
    std::uint64_t changes_ = 0;  // changes made so far
    std::uint64_t saved_ = 0;    // changes that the last finished write contained
    std::optional<std::chrono::steady_clock::time_point> due_;  // when the pending write goes out
    bool flushing_ = false;
    bool stopping_ = false;
    std::thread writer_;  // only with a file
};

}  // namespace quavella
