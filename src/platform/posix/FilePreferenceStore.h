#pragma once
// The per-user preference store as one JSON file, preferences.json, whose entries keep their type. Read once
// when opened; from then on reads and writes hit the copy in memory at once. Changes reach the file off the
// calling thread: the whole file is replaced atomically and durably (temporary file, fsync, rename, fsync of the
// folder), at most once per coalescing interval, and at once on flush() and on destruction. A process killed in
// between loses at most the last interval's changes, never the file.
//
// The file is meant to be read and mended by hand: it is indented, and a data value that holds a JSON document
// (the app settings) is written as that JSON, not encoded; other data is base64.
//
// A write that fails (a full disk, a read-only folder) keeps the changes pending: it is retried with a growing
// delay and once more on destruction, logged when it first fails, and changes still unsaved at the end are
// named in the log.
//
// What it meets at the path: it replaces or sets aside only a file that is ours, a regular file owned by this
// user in a folder of this user's, or a link (also ours) to such a file that holds a preferences document.
// Ours but not a JSON document of entries: kept aside (the log says where) and the store starts empty. An
// entry this version cannot read is ignored for the session and written back as it was. Anything else (not a
// regular file, larger than kMaxFileSize, no permission, another owner, a link to a file that is not a
// preferences document) is left alone, and the session's values stay in memory; the log says why.
//
// Nothing that was stored is lost by a change: before a write replaces an entry this version could not read,
// or one that its reader could not use (keepBeforeReplacing), the entry goes to a file of its own beside
// preferences.json, and the log says where.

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
#include <set>
#include <string>
#include <thread>

namespace quavella {

class FilePreferenceStore final : public PreferenceStore {
public:
    static constexpr const char* kFileName = "preferences.json";
    // Changes that come within this interval of the first unsaved one go to the file in one write.
    static constexpr std::chrono::milliseconds kCoalesceInterval{200};
    // A failed write is tried again after this, then after twice as long each time, up to kMaxRetryDelay.
    static constexpr std::chrono::milliseconds kFirstRetryDelay{1000};
    static constexpr std::chrono::milliseconds kMaxRetryDelay{60000};
    // A larger file is not read at all: ours stay far below this.
    static constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

    // The file lives in `directory`, which is created (mode 0700) on the first write when missing.
    explicit FilePreferenceStore(std::filesystem::path directory,
                                 std::chrono::milliseconds coalesceInterval = kCoalesceInterval,
                                 std::chrono::milliseconds firstRetryDelay = kFirstRetryDelay);
    ~FilePreferenceStore() override;  // writes what is pending, then stops the writer

    FilePreferenceStore(const FilePreferenceStore&) = delete;
    FilePreferenceStore& operator=(const FilePreferenceStore&) = delete;

    // $XDG_CONFIG_HOME/quavella, else ~/.config/quavella; empty when no home is known.
    static std::filesystem::path defaultDirectory();
    // A store in the default directory; with no directory known it keeps values in memory only.
    static std::unique_ptr<FilePreferenceStore> fromEnvironment();

    std::optional<PreferenceValue> objectForKey(const std::string& key) const override;
    void setObject(const std::string& key, std::optional<PreferenceValue> value) override;
    void keepBeforeReplacing(const std::string& key) override;

    // Writes what is pending now and returns when that write ended. True when every change made so far is in
    // the file. Before the utility quits.
    bool flush();

    const std::filesystem::path& filePath() const { return file_; }

private:
    using Values = std::map<std::string, PreferenceValue>;
    using Entries = std::map<std::string, std::string>;  // key to an entry's JSON text

    struct Outcome {
        std::set<std::string> copied;  // keys whose earlier entries are now safe beside the file
        std::string problem;           // why the file was not written; empty when it was
    };

    void load();
    void leaveAlone(const std::string& why);
    Outcome save(const Values& values, const Entries& kept, const Entries& copies) const;
    void writeChanges();  // the writer thread

    std::filesystem::path directory_;
    std::filesystem::path file_;  // empty: memory only
    const std::chrono::milliseconds coalesceInterval_;
    const std::chrono::milliseconds firstRetryDelay_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // to the writer: a write is due, a flush is asked for, or it stops
    std::condition_variable written_;  // from the writer: a write ended
    Values values_;
    Entries kept_;  // entries that could not be read; a key set or removed this session leaves them
    std::set<std::string> unusable_;  // keys whose stored value a reader could not use, until they change
    Entries copiesDue_;               // entries to keep beside the file before the next write
    std::map<std::string, std::uint64_t> unsaved_;  // keys changed since the last saved write, with their last change
    std::uint64_t changes_ = 0;  // changes made so far
    std::uint64_t saved_ = 0;    // changes that the last successful write contained
    std::uint64_t started_ = 0;  // writes begun
    std::uint64_t ended_ = 0;    // writes ended, successful or not
    std::optional<std::chrono::steady_clock::time_point> due_;  // when the pending write goes out
    std::chrono::milliseconds retryDelay_;
    std::string problem_;  // why changes are not in the file: the last write's failure, or memory only
    bool flushing_ = false;
    bool stopping_ = false;
    std::thread writer_;  // only with a file
};

}  // namespace quavella
