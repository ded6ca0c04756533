#include "platform/posix/FilePreferenceStore.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    out.resize(out.size() - padding);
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

std::optional<std::map<std::string, PreferenceValue>> decodeFile(const std::string& text) {
    Json document = Json::parse(text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    std::map<std::string, PreferenceValue> values;
    for (const auto& [key, entry] : document.items()) {
        auto value = decodeValue(entry);
        if (!value) return std::nullopt;
        values.emplace(key, std::move(*value));
    }
    return values;
}

// The file's bytes; none when it exists but cannot be read. `missing` tells a file that is not there.
std::optional<std::string> readFile(const std::filesystem::path& path, bool& missing) {
    missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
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
            const std::uint64_t contained = changes_;
            lock.unlock();
            try {
                save(snapshot);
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
    bool missing = false;
    auto text = readFile(file_, missing);
    if (missing) return;
    if (!text) {
        // There but unreadable (permissions, an I/O error): not corrupt. Leave it alone and keep this
        // session's values in memory, rather than replace the user's file with a nearly empty one.
        file_.clear();
        return;
    }
    auto values = decodeFile(*text);
    if (!values) {
        keepAside(file_);
        return;
    }
    values_ = std::move(*values);
}

void FilePreferenceStore::save(const Values& values) const {
    Json document = Json::object();
    for (const auto& [key, value] : values) {
        // A name the writer cannot represent stays in memory only.
        if (writableAsJSONString(key)) document[key] = encodeValue(value);
    }
    std::string text = document.dump();
    if (!makeDirectories(directory_)) return;

    // Write a complete temporary file beside the real one, make it durable, then swap it in:
    // a crash at any point leaves either the old or the new file.
    std::string temporary = (directory_ / (kTempPrefix + "XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), file_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    syncDirectory(directory_);
}

}  // namespace quavella
