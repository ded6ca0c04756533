#include "platform/posix/FilePreferenceStore.h"

#include "audio/FileDescriptor.h"
#include "audio/Log.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

Json encodeValue(const PreferenceValue& value) {
    if (auto* flag = std::get_if<bool>(&value)) return {{"type", "bool"}, {"value", *flag}};
    if (auto* text = std::get_if<std::string>(&value)) {
        if (writableAsJSONString(*text)) return {{"type", "string"}, {"value", *text}};
        return {{"type", "string"},
                {"base64", encodeBase64(reinterpret_cast<const std::uint8_t*>(text->data()), text->size())}};
    }
    const Bytes& bytes = std::get<Bytes>(value);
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
        auto encoded = base64Member(entry);
        auto bytes = encoded ? decodeBase64(*encoded) : std::nullopt;
        if (!bytes) return std::nullopt;
        return PreferenceValue(std::move(*bytes));
    }
    return std::nullopt;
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
    return {std::move(text), false, {}};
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

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool syncDirectory(const std::filesystem::path& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Creates the directory and its missing parents with mode 0700.
bool makeDirectories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const auto& component : directory) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Moves an unreadable file out of the way under a name no other file has.
void keepAside(const std::filesystem::path& file) {
    std::string base = file.string() + ".corrupt-" + timestamp();
    std::string target = base;
    std::error_code error;
    for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(target, error)) && n < 1000; ++n) {
        target = base + "-" + std::to_string(n);
    }
    ::rename(file.c_str(), target.c_str());
}

// Temporary files of writes that were interrupted by a crash.
void removeStaleTemporaries(const std::filesystem::path& directory) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(kTempPrefix)) std::filesystem::remove(it->path(), error);
    }
}

}  // namespace

FilePreferenceStore::FilePreferenceStore(std::filesystem::path directory, std::chrono::milliseconds coalesceInterval)
    : directory_(std::move(directory)), coalesceInterval_(coalesceInterval) {
    if (!directory_.empty()) file_ = directory_ / kFileName;
    try {
        load();
    } catch (...) {
        values_.clear();
    }
    if (!file_.empty()) writer_ = std::thread([this] { writeChanges(); });
}

FilePreferenceStore::~FilePreferenceStore() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();  // the writer saves what is left first
}

std::filesystem::path FilePreferenceStore::defaultDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::filesystem::path(config) / "quavella";
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && variable[0] == '/') {
        home = variable;
    } else {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/') {
            home = found->pw_dir;
        }
    }
    if (home.empty()) return {};
    return std::filesystem::path(home) / ".config" / "quavella";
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
        if (value) values_.insert_or_assign(key, std::move(*value));
        else values_.erase(key);
        kept_.erase(key);  // this session's value, or its removal, replaces an entry it could not read
        ++changes_;
        // The first unsaved change sets when the write goes out; later ones ride along without waking anyone.
        if (writer_.joinable() && !due_) {
            due_ = std::chrono::steady_clock::now() + coalesceInterval_;
            schedule = true;
        }
    }
    if (schedule) wake_.notify_one();
}

void FilePreferenceStore::flush() {
    if (!writer_.joinable()) return;
    std::unique_lock lock(mutex_);
    const std::uint64_t wanted = changes_;
    if (saved_ >= wanted) return;
    flushing_ = true;
    wake_.notify_one();
    written_.wait(lock, [&] { return saved_ >= wanted; });
}

void FilePreferenceStore::writeChanges() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || flushing_ || due_; });
        if (due_ && !stopping_ && !flushing_)
            wake_.wait_until(lock, *due_, [&] { return stopping_ || flushing_; });
        due_.reset();
        flushing_ = false;
        if (saved_ != changes_) {
            const Values snapshot = values_;
            const Entries kept = kept_;
            const std::uint64_t contained = changes_;
            lock.unlock();
            try {
                save(snapshot, kept);
            } catch (...) {
                // Write failures are silent; the values stay in memory for this session.
            }
            lock.lock();
            saved_ = contained;
        }
        written_.notify_all();
        if (stopping_ && saved_ == changes_) return;
    }
}

void FilePreferenceStore::load() {
    if (file_.empty()) return;
    removeStaleTemporaries(directory_);
    const std::filesystem::path target = finalTarget(file_);
    if (!target.empty() && target.parent_path() != directory_) removeStaleTemporaries(target.parent_path());
    FileText read = readFile(file_);
    if (read.missing) return;
    if (!read.text) {
        // Not corrupt, just not to be read (permissions, an I/O error, something that is no file). Leave it
        // alone and keep this session's values in memory, rather than replace the user's file.
        Log::warning("Preferences: left " + file_.string() + " alone (" + read.problem +
                     "); changes last only until Quavella quits");
        file_.clear();
        return;
    }
    auto decoded = decodeFile(*read.text);
    if (!decoded) {
        if (!target.empty()) keepAside(target);
        return;
    }
    values_ = std::move(decoded->values);
    kept_ = std::move(decoded->kept);
}

void FilePreferenceStore::save(const Values& values, const Entries& kept) const {
    Json document = Json::object();
    for (const auto& [key, entry] : kept) document[key] = Json::parse(entry);
    for (const auto& [key, value] : values) {
        // A name the writer cannot represent stays in memory only.
        if (writableAsJSONString(key)) document[key] = encodeValue(value);
    }
    std::string text = document.dump();
    if (!makeDirectories(directory_)) return;
    const std::filesystem::path target = finalTarget(file_);
    if (target.empty()) return;
    const std::filesystem::path folder = target.parent_path();

    // Write a complete temporary file beside the real one, make it durable, then swap it in:
    // a crash at any point leaves either the old or the new file.
    std::string temporary = (folder / (kTempPrefix + "XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    syncDirectory(folder);
}

}  // namespace quavella
