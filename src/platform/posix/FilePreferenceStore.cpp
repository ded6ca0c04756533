#include "platform/posix/FilePreferenceStore.h"

#include "audio/Log.h"
#include "platform/posix/DurableFile.h"
#include "platform/posix/PreferenceDocument.h"
#include "platform/posix/UserFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

namespace quavella {

namespace {

const std::string kTempPrefix = std::string(FilePreferenceStore::kFileName) + ".tmp-";

}  // namespace

FilePreferenceStore::FilePreferenceStore(std::filesystem::path directory, std::chrono::milliseconds coalesceInterval,
                                         std::chrono::milliseconds firstRetryDelay)
    : directory_(std::move(directory)),
      coalesceInterval_(coalesceInterval),
      firstRetryDelay_(firstRetryDelay),
      retryDelay_(firstRetryDelay) {
    if (!directory_.empty()) file_ = directory_ / kFileName;
    try {
        load();
    } catch (...) {
        values_.clear();
        kept_.clear();
    }
    if (file_.empty() && problem_.empty()) problem_ = "no folder is known for the preferences";
    if (!file_.empty()) writer_ = std::thread([this] { writeChanges(); });
}

FilePreferenceStore::~FilePreferenceStore() {
    if (writer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        writer_.join();  // the writer tries once more to save what is pending
    }
    if (unsaved_.empty()) return;
    std::set<std::string> keys;
    for (const auto& [key, change] : unsaved_) keys.insert(key);
    Log::warning("Preferences: changes to " + PreferenceDocument::quotedKeys(keys) + " could not be saved" +
                 (file_.empty() ? "" : " to " + file_.string()) + " (" + problem_ + "); they are lost");
}

std::filesystem::path FilePreferenceStore::defaultDirectory() {
    const std::filesystem::path config = UserFolders::config();
    return config.empty() ? config : config / "quavella";
}

std::unique_ptr<FilePreferenceStore> FilePreferenceStore::fromEnvironment() {
    return std::make_unique<FilePreferenceStore>(defaultDirectory());
}

std::optional<PreferenceValue> FilePreferenceStore::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void FilePreferenceStore::setObject(const std::string& key, std::optional<PreferenceValue> value) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        // What was stored and could not be read or used goes beside the file before it is replaced.
        if (auto it = kept_.find(key); it != kept_.end()) {
            copiesDue_.insert_or_assign(key, it->second);
        } else if (auto stored = values_.find(key); stored != values_.end() && unusable_.contains(key)) {
            copiesDue_.insert_or_assign(key, PreferenceDocument::entry(stored->second));
        }
        kept_.erase(key);  // this session's value, or its removal, replaces an entry it could not read
        unusable_.erase(key);
        if (value) values_.insert_or_assign(key, std::move(*value));
        else values_.erase(key);
        unsaved_[key] = ++changes_;
        // The first unsaved change sets when the write goes out; later ones ride along without waking anyone.
        if (writer_.joinable() && !due_) {
            due_ = std::chrono::steady_clock::now() + coalesceInterval_;
            schedule = true;
        }
    }
    if (schedule) wake_.notify_one();
}

void FilePreferenceStore::keepBeforeReplacing(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.contains(key)) unusable_.insert(key);
}

bool FilePreferenceStore::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t wanted = changes_;
    if (!writer_.joinable() || saved_ >= wanted) return saved_ >= wanted;
    // The write that begins after this call contains every change so far.
    const std::uint64_t ticket = started_ + 1;
    flushing_ = true;
    wake_.notify_one();
    written_.wait(lock, [&] { return saved_ >= wanted || ended_ >= ticket; });
    return saved_ >= wanted;
}

void FilePreferenceStore::writeChanges() {
    std::unique_lock lock(mutex_);
    bool failing = false;
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || flushing_ || due_; });
        if (due_ && !stopping_ && !flushing_)
            wake_.wait_until(lock, *due_, [&] { return stopping_ || flushing_; });
        due_.reset();
        flushing_ = false;
        if (saved_ == changes_) {
            written_.notify_all();
            if (stopping_) return;
            continue;
        }
        const Values snapshot = values_;
        const Entries kept = kept_;
        const Entries copies = copiesDue_;
        const std::uint64_t contained = changes_;
        ++started_;
        lock.unlock();
        Outcome outcome;
        try {
            outcome = save(snapshot, kept, copies);
        } catch (const std::exception& error) {
            outcome.problem = error.what();
        }
        lock.lock();
        ++ended_;
        for (const std::string& key : outcome.copied) copiesDue_.erase(key);
        if (outcome.problem.empty()) {
            saved_ = contained;
            std::erase_if(unsaved_, [&](const auto& entry) { return entry.second <= contained; });
            if (failing) Log::info("Preferences: saved " + file_.string() + " again");
            failing = false;
            retryDelay_ = firstRetryDelay_;
        } else {
            // Said once; the retries that follow stay quiet until one succeeds.
            if (!failing)
                Log::warning("Preferences: could not save " + file_.string() + " (" + outcome.problem +
                             "); the changes are kept and saving is retried");
            failing = true;
            problem_ = outcome.problem;
            if (!due_) due_ = std::chrono::steady_clock::now() + retryDelay_;
            retryDelay_ = std::min(retryDelay_ * 2, kMaxRetryDelay);
        }
        written_.notify_all();
        if (stopping_ && (failing || saved_ == changes_)) return;  // the last try at the end was made
    }
}

void FilePreferenceStore::leaveAlone(const std::string& why) {
    // Not to be read or not ours. Leave it as it is and keep this session's values in memory, rather than
    // replace or move a file that belongs to someone or something else.
    Log::warning("Preferences: left " + file_.string() + " alone (" + why +
                 "); changes last only until Quavella quits");
    problem_ = file_.string() + " was left alone: " + why;
    file_.clear();
}

void FilePreferenceStore::load() {
    if (file_.empty()) return;
    const uid_t user = ::geteuid();
    struct stat folder {};
    if (::stat(directory_.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_uid != user)
        return leaveAlone("its folder belongs to another user");
    struct stat entry {};
    const bool linked = ::lstat(file_.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
    if (linked && entry.st_uid != user) return leaveAlone("a link that belongs to another user");
    DurableFile::removeTemporaries(directory_, kTempPrefix);

    DurableFile::Contents read = DurableFile::read(file_, kMaxFileSize);
    if (read.missing) return;  // nothing yet: the first write makes it (through a link, its target)
    if (!read.text) return leaveAlone(read.problem);
    if (read.owner != user)
        return leaveAlone(linked ? "it links to a file of another user" : "it belongs to another user");
    auto decoded = PreferenceDocument::read(*read.text);
    const std::filesystem::path target = DurableFile::finalTarget(file_);
    if (!decoded) {
        if (linked) return leaveAlone("it links to " + target.string() + ", which is not a preferences document");
        const std::filesystem::path aside = DurableFile::moveAside(file_, ".corrupt-");
        if (aside.empty()) return leaveAlone("it is not a preferences document, and it could not be set aside");
        Log::warning("Preferences: " + file_.string() + " was not a preferences document; it was set aside as " +
                     aside.string() + ", and the preferences start empty");
        return;
    }
    if (!target.empty() && target.parent_path() != directory_)
        DurableFile::removeTemporaries(target.parent_path(), kTempPrefix);
    values_ = std::move(decoded->values);
    kept_ = std::move(decoded->kept);
}

FilePreferenceStore::Outcome FilePreferenceStore::save(const Values& values, const Entries& kept,
                                                       const Entries& copies) const {
    Outcome outcome;
    const std::string text = PreferenceDocument::write(values, kept);
    if (outcome.problem = DurableFile::makeDirectories(directory_); !outcome.problem.empty()) return outcome;

    // Entries that are about to be replaced and were never read or used: kept first, in a preferences
    // document of their own, so that a person can read them or put them back.
    if (!copies.empty()) {
        std::set<std::string> keys;
        for (const auto& [key, entry] : copies) keys.insert(key);
        const std::string aside = PreferenceDocument::write({}, copies);
        const std::filesystem::path copy = DurableFile::unusedName(file_, ".replaced-");
        if (outcome.problem = DurableFile::replace(copy, aside, kTempPrefix); !outcome.problem.empty()) return outcome;
        outcome.copied = keys;
        Log::warning("Preferences: the stored " + PreferenceDocument::quotedKeys(keys) +
                     " could not be used; before it was replaced, it was kept in " + copy.string());
    }

    const std::filesystem::path target = DurableFile::finalTarget(file_);
    if (target.empty()) {
        outcome.problem = "the links at " + file_.string() + " lead nowhere";
        return outcome;
    }
    // What was checked when it was read may have been swapped since: replace only a file of this user's.
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
        outcome.problem = target.string() + " is no longer a file of this user's";
        return outcome;
    }
    outcome.problem = DurableFile::replace(target, text, kTempPrefix);
    return outcome;
}

}  // namespace quavella
