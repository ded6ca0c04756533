#include "platform/posix/FilePreferenceStore.h"

#include "audio/FileDescriptor.h"
#include "audio/Log.h"
#include "platform/posix/UserFolders.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

namespace quavella {

namespace {

using Json = nlohmann::json;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const std::string kTempPrefix = std::string(FilePreferenceStore::kFileName) + ".tmp-";

std::string encodeBase64(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t chunk = std::uint32_t(data[i]) << 16;
        if (i + 1 < size) chunk |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < size) chunk |= data[i + 2];
        out += kAlphabet[(chunk >> 18) & 63];
        out += kAlphabet[(chunk >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[chunk & 63] : '=';
    }
    return out;
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Padded standard base64 only; anything else is no value.
std::optional<Bytes> decodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t chunk = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int digit = i < text.size() - padding ? base64Digit(text[i]) : 0;
        if (digit < 0) return std::nullopt;
        chunk = chunk << 6 | std::uint32_t(digit);
        if (i % 4 == 3) {
            out.push_back(std::uint8_t(chunk >> 16));
            out.push_back(std::uint8_t(chunk >> 8));
            out.push_back(std::uint8_t(chunk));
            chunk = 0;
        }
    }
    for (; padding > 0; --padding) out.pop_back();  // the padding's zero bytes
    return out;
}

// The writer refuses strings that are not UTF-8; such strings are stored as base64 instead.
bool writableAsJSONString(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

// True when the value nests deeper than the limit; walked without recursion, for a file may nest very deeply.
bool nestsDeeperThan(const Json& value, std::size_t limit) {
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured()) continue;
        if (depth > limit) return true;
        for (const Json& element : *current) pending.emplace_back(&element, depth + 1);
    }
    return false;
}

// Deeper than any entry a version of ours writes (two levels), yet shallow enough to write back safely.
constexpr std::size_t kMaxKeptDepth = 64;

// Data that is a JSON document (the app settings are) is written as that JSON, so that a person can read and
// mend it. It reads back as the same JSON value, which every JSON reader takes exactly as it took the bytes;
// the bytes themselves may come back in another spelling (spaces, escapes, member order). Deeply nested data
// stays base64, as the entry that held it would nest deeper than is kept.
std::optional<Json> asJSONDocument(const Bytes& bytes) {
    Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || nestsDeeperThan(document, kMaxKeptDepth / 2)) return std::nullopt;
    return document;
}

Json encodeValue(const PreferenceValue& value) {
    if (auto* flag = std::get_if<bool>(&value)) return {{"type", "bool"}, {"value", *flag}};
    if (auto* text = std::get_if<std::string>(&value)) {
        if (writableAsJSONString(*text)) return {{"type", "string"}, {"value", *text}};
        return {{"type", "string"},
                {"base64", encodeBase64(reinterpret_cast<const std::uint8_t*>(text->data()), text->size())}};
    }
    const Bytes& bytes = std::get<Bytes>(value);
    if (auto document = asJSONDocument(bytes)) return {{"type", "data"}, {"json", std::move(*document)}};
    return {{"type", "data"}, {"base64", encodeBase64(bytes.data(), bytes.size())}};
}

std::optional<std::string> base64Member(const Json& entry) {
    auto it = entry.find("base64");
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<PreferenceValue> decodeValue(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto type = entry.find("type");
    if (type == entry.end() || !type->is_string()) return std::nullopt;
    auto value = entry.find("value");
    if (*type == "bool") {
        if (value == entry.end() || !value->is_boolean()) return std::nullopt;
        return PreferenceValue(value->get<bool>());
    }
    if (*type == "string") {
        if (value != entry.end() && value->is_string()) return PreferenceValue(value->get<std::string>());
        auto encoded = base64Member(entry);
        auto bytes = encoded ? decodeBase64(*encoded) : std::nullopt;
        if (!bytes) return std::nullopt;
        return PreferenceValue(std::string(bytes->begin(), bytes->end()));
    }
    if (*type == "data") {
        if (auto document = entry.find("json"); document != entry.end()) {
            if (nestsDeeperThan(*document, kMaxKeptDepth)) return std::nullopt;
            const std::string text = document->dump();
            return PreferenceValue(Bytes(text.begin(), text.end()));
        }
        auto encoded = base64Member(entry);
        auto bytes = encoded ? decodeBase64(*encoded) : std::nullopt;
        if (!bytes) return std::nullopt;
        return PreferenceValue(std::move(*bytes));
    }
    return std::nullopt;
}

struct DecodedFile {
    std::map<std::string, PreferenceValue> values;
    std::map<std::string, std::string> kept;  // entries this version cannot read, as JSON text
};

// A document of entries; none when the text is not one at all. An entry that cannot be read is kept as
// it is, so that the next write gives it back (a newer version may have written it). One nested beyond
// any entry's shape is not kept: writing it back would take as deep a recursion.
std::optional<DecodedFile> decodeFile(const std::string& text) {
    Json document = Json::parse(text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    DecodedFile decoded;
    for (const auto& [key, entry] : document.items()) {
        if (auto value = decodeValue(entry)) {
            decoded.values.emplace(key, std::move(*value));
        } else if (!nestsDeeperThan(entry, kMaxKeptDepth)) {
            decoded.kept.emplace(key, entry.dump());
            Log::warning("Preferences: ignored the entry " + Json(key).dump() +
                         ", which this version cannot read; it stays in the file");
        } else {
            Log::warning("Preferences: dropped the entry " + Json(key).dump() + ", nested too deeply to keep");
        }
    }
    return decoded;
}

struct FileText {
    std::optional<std::string> text;  // the file's bytes when it could be read
    bool missing = false;             // nothing is at the path
    std::string problem;              // otherwise, why it was not read
    uid_t owner = 0;                  // with the text: who owns the file
};

// Reads only a regular file of at most kMaxFileSize bytes, and never waits: a FIFO or a device at the path
// (or a link to one) would block the start or never end.
FileText readFile(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        if (errno == ENOENT) return {std::nullopt, true, {}};
        return {std::nullopt, false, std::strerror(errno)};
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return {std::nullopt, false, std::strerror(errno)};
    if (!S_ISREG(info.st_mode)) return {std::nullopt, false, "not a regular file"};
    const std::string tooLarge = "larger than " + std::to_string(FilePreferenceStore::kMaxFileSize) + " bytes";
    if (static_cast<std::uintmax_t>(info.st_size) > FilePreferenceStore::kMaxFileSize)
        return {std::nullopt, false, tooLarge};
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {std::nullopt, false, std::strerror(errno)};
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > FilePreferenceStore::kMaxFileSize) return {std::nullopt, false, tooLarge};  // it grew
    }
    return {std::move(text), false, {}, info.st_uid};
}

// Where the file really is: symbolic links at its path are followed to their final target (dotfile
// managers link the file into a repository), so that a write replaces the target and keeps the link.
// A path that is no link, or a link to nothing yet, is the place; a loop of links has none.
std::filesystem::path finalTarget(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error) return {};
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return {};
}

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string syncDirectory(const std::filesystem::path& directory) {
    const FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) return failure("syncing " + directory.string());
    return {};
}

// Creates the directory and its missing parents with mode 0700.
std::string makeDirectories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const auto& component : directory) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return failure("creating " + partial.string());
    }
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return failure(directory.string());
    if (!S_ISDIR(info.st_mode)) return directory.string() + " is not a folder";
    return {};
}

// Puts the text at the path as one step: a complete temporary file beside it is made durable, then swapped
// in, so that a crash at any point leaves either the old or the new file. Why not, when it fails.
std::string replaceDurably(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path folder = path.parent_path();
    std::string temporary = (folder / (kTempPrefix + "XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return failure("creating a file in " + folder.string());
    std::string problem;
    if (!writeAll(fd, text) || ::fsync(fd) != 0) problem = failure("writing " + temporary);
    if (::close(fd) != 0 && problem.empty()) problem = failure("writing " + temporary);
    if (problem.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        problem = failure("replacing " + path.string());
    if (!problem.empty()) {
        ::unlink(temporary.c_str());
        return problem;
    }
    return syncDirectory(folder);
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// A name beside the file that nothing has yet: the file's own name, the suffix, a time and a number if need be.
std::filesystem::path unusedName(const std::filesystem::path& file, const std::string& suffix) {
    const std::string base = file.string() + suffix + timestamp();
    std::string name = base;
    std::error_code error;
    for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(name, error)) && n < 1000; ++n) {
        name = base + "-" + std::to_string(n);
    }
    return name;
}

// Moves an unreadable file out of the way under a name no other file has; where it went, or empty.
std::filesystem::path keepAside(const std::filesystem::path& file) {
    const std::filesystem::path aside = unusedName(file, ".corrupt-");
    if (::rename(file.c_str(), aside.c_str()) != 0) return {};
    return aside;
}

// Temporary files of writes that were interrupted by a crash.
void removeStaleTemporaries(const std::filesystem::path& directory) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(kTempPrefix)) std::filesystem::remove(it->path(), error);
    }
}

std::string quotedKeys(const std::set<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) text += (text.empty() ? "" : ", ") + Json(key).dump();
    return text;
}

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
    Log::warning("Preferences: changes to " + quotedKeys(keys) + " could not be saved" +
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
            copiesDue_.insert_or_assign(key, encodeValue(stored->second).dump());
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
    removeStaleTemporaries(directory_);

    FileText read = readFile(file_);
    if (read.missing) return;  // nothing yet: the first write makes it (through a link, its target)
    if (!read.text) return leaveAlone(read.problem);
    if (read.owner != user)
        return leaveAlone(linked ? "it links to a file of another user" : "it belongs to another user");
    auto decoded = decodeFile(*read.text);
    const std::filesystem::path target = finalTarget(file_);
    if (!decoded) {
        if (linked) return leaveAlone("it links to " + target.string() + ", which is not a preferences document");
        const std::filesystem::path aside = keepAside(file_);
        if (aside.empty()) return leaveAlone("it is not a preferences document, and it could not be set aside");
        Log::warning("Preferences: " + file_.string() + " was not a preferences document; it was set aside as " +
                     aside.string() + ", and the preferences start empty");
        return;
    }
    if (!target.empty() && target.parent_path() != directory_) removeStaleTemporaries(target.parent_path());
    values_ = std::move(decoded->values);
    kept_ = std::move(decoded->kept);
}

FilePreferenceStore::Outcome FilePreferenceStore::save(const Values& values, const Entries& kept,
                                                       const Entries& copies) const {
    Outcome outcome;
    Json document = Json::object();
    for (const auto& [key, entry] : kept) document[key] = Json::parse(entry);
    for (const auto& [key, value] : values) {
        // A name the writer cannot represent stays in memory only.
        if (writableAsJSONString(key)) document[key] = encodeValue(value);
    }
    const std::string text = document.dump(2) + "\n";
    if (outcome.problem = makeDirectories(directory_); !outcome.problem.empty()) return outcome;

    // Entries that are about to be replaced and were never read or used: kept first, in a preferences
    // document of their own, so that a person can read them or put them back.
    if (!copies.empty()) {
        Json aside = Json::object();
        std::set<std::string> keys;
        for (const auto& [key, entry] : copies) {
            aside[key] = Json::parse(entry);
            keys.insert(key);
        }
        const std::filesystem::path copy = unusedName(file_, ".replaced-");
        if (outcome.problem = replaceDurably(copy, aside.dump(2) + "\n"); !outcome.problem.empty()) return outcome;
        outcome.copied = keys;
        Log::warning("Preferences: the stored " + quotedKeys(keys) +
                     " could not be used; before it was replaced, it was kept in " + copy.string());
    }

    const std::filesystem::path target = finalTarget(file_);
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
    outcome.problem = replaceDurably(target, text);
    return outcome;
}

}  // namespace quavella
