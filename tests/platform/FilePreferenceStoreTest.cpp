#include "platform/posix/FilePreferenceStore.h"

#include "audio/Log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace quavella {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<fs::path> filesStartingWith(const fs::path& directory, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
}

// Restores one environment variable when it goes out of scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The log's lines while it lives.
struct LogLines {
    LogLines() {
        Log::setSink([this](Log::Level level, std::string_view line) {
            std::lock_guard lock(mutex);  // the store's writer logs from its own thread
            (level == Log::Level::warning ? warnings : infos).emplace_back(line);
        });
    }
    ~LogLines() { Log::setSink({}); }
    std::vector<std::string> warningsNow() {
        std::lock_guard lock(mutex);
        return warnings;
    }
    std::mutex mutex;
    std::vector<std::string> warnings;
    std::vector<std::string> infos;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class FilePreferenceStoreTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quavella-prefs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = root_ / "config" / "quavella";
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(root_, error);
    }

    fs::path file() const { return dir_ / FilePreferenceStore::kFileName; }

    fs::path root_;
    fs::path dir_;
};

TEST_F(FilePreferenceStoreTest, ValuesKeepTheirTypeAcrossReopen) {
    Bytes everyByte;
    for (int i = 0; i < 256; ++i) everyByte.push_back(static_cast<std::uint8_t>(i));
    {
        FilePreferenceStore store(dir_);
        EXPECT_FALSE(store.objectForKey("keepOutput"));
        store.setBool("keepOutput", false);
        store.setObject("preferredOutputUID", PreferenceValue(std::string("BuiltIn\"Speakers\"\n")));
        store.setObject("appSettings", PreferenceValue(everyByte));
        store.setObject("emptyData", PreferenceValue(Bytes{}));
        store.setObject("emptyString", PreferenceValue(std::string()));
        store.setObject("notUTF8", PreferenceValue(std::string("dev\xFF\xC3")));
        store.setObject("removed", PreferenceValue(true));
        store.removeObjectForKey("removed");
    }
    struct stat info {};
    ASSERT_EQ(::stat(dir_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    FilePreferenceStore reopened(dir_);
    EXPECT_EQ(reopened.boolForKey("keepOutput"), false);
    EXPECT_EQ(reopened.stringForKey("preferredOutputUID"), "BuiltIn\"Speakers\"\n");
    EXPECT_EQ(reopened.dataForKey("appSettings"), everyByte);
    EXPECT_EQ(reopened.dataForKey("emptyData"), Bytes{});
    EXPECT_EQ(reopened.stringForKey("emptyString"), "");
    EXPECT_EQ(reopened.stringForKey("notUTF8"), "dev\xFF\xC3");
    EXPECT_FALSE(reopened.objectForKey("removed"));
    // A value of another type reads as absent.
    EXPECT_FALSE(reopened.boolForKey("preferredOutputUID"));
    EXPECT_FALSE(reopened.stringForKey("appSettings"));
    EXPECT_FALSE(reopened.dataForKey("keepOutput"));
    EXPECT_FALSE(reopened.dataForKey("emptyString"));
}

// A set never waits for the disk: the file is written later, off the caller's thread.
TEST_F(FilePreferenceStoreTest, ASetReturnsBeforeTheFileIsWritten) {
    FilePreferenceStore store(dir_);
    const auto before = std::chrono::steady_clock::now();
    store.setBool("keepOutput", false);
    const bool written = fs::exists(file());
    if (std::chrono::steady_clock::now() - before < FilePreferenceStore::kCoalesceInterval / 2) {
        EXPECT_FALSE(written) << "the set waited for the file";
    }
    EXPECT_EQ(store.boolForKey("keepOutput"), false);
}

// A slider drag sets the same key many times a second: the caller never waits for the disk, and the changes of
// one interval reach the file in one write, at the latest on flush() or when the store goes away.
TEST_F(FilePreferenceStoreTest, ChangesReachTheFileOffTheCallerInOneWrite) {
    {
        FilePreferenceStore store(dir_, std::chrono::hours(1));
        for (int i = 0; i < 100; ++i) store.setObject("appSettings", PreferenceValue(Bytes(1, std::uint8_t(i))));
        EXPECT_EQ(store.dataForKey("appSettings"), Bytes(1, 99)) << "read back from memory at once";
        EXPECT_FALSE(fs::exists(file())) << "nothing written within the interval";
        store.flush();
        EXPECT_EQ(FilePreferenceStore(dir_).dataForKey("appSettings"), Bytes(1, 99));
        store.flush();  // nothing left: returns at once

        store.setBool("keepOutput", false);
        EXPECT_EQ(FilePreferenceStore(dir_).boolForKey("keepOutput"), std::nullopt);
    }
    EXPECT_EQ(FilePreferenceStore(dir_).boolForKey("keepOutput"), false) << "written as the store went away";

    // The usual interval: the write goes out by itself. Watched through the file's text, since opening a second
    // store would clear the writer's temporary file away.
    FilePreferenceStore store(dir_);
    store.setObject("preferredOutputUID", PreferenceValue(std::string("usb-dac")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readText(file()).find("usb-dac") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(readText(file()).find("usb-dac"), std::string::npos);
}

// Only a file that is not a document of entries at all is set aside.
TEST_F(FilePreferenceStoreTest, AFileThatIsNoDocumentIsKeptAsideAndStoreStartsEmpty) {
    const std::string cases[] = {
        "",
        "not json",
        R"({"keepOutput":{"type":"bool","value":true})",  // truncated
        R"([])",
        R"("keepOutput")",
        "{\"k\":{\"type\":\"string\",\"value\":\"\xFF\"}}",  // not UTF-8: not JSON
        std::string(100000, '[') + std::string(100000, ']'),
    };
    fs::create_directories(dir_);
    std::set<std::string> keptAside;
    for (const std::string& text : cases) {
        writeText(file(), text);
        FilePreferenceStore store(dir_);
        EXPECT_FALSE(store.objectForKey("keepOutput")) << text;
        EXPECT_FALSE(fs::exists(file())) << text;

        auto aside = filesStartingWith(dir_, std::string(FilePreferenceStore::kFileName) + ".corrupt-");
        ASSERT_EQ(aside.size(), keptAside.size() + 1) << text;  // never overwrites an earlier one
        for (const auto& path : aside) {
            if (keptAside.insert(path.string()).second) {
                EXPECT_EQ(readText(path), text);
            }
        }

        store.setBool("keepOutput", true);
        store.flush();
        EXPECT_EQ(FilePreferenceStore(dir_).boolForKey("keepOutput"), true) << text;
        fs::remove(file());
    }
}

// One entry this version cannot read (a wrong type, or a type a newer version writes) costs nothing else: it is
// ignored for the session, and written back as it was until the session sets or removes that key itself.
TEST_F(FilePreferenceStoreTest, AnEntryThatCannotBeReadIsIgnoredAndKept) {
    const std::string cases[] = {
        R"({"type":"bool","value":"no"})",
        R"({"type":"bool","value":1})",
        R"({"type":"color","value":"#336699","alpha":0.5})",
        R"({"type":"string"})",
        R"({"type":"data","base64":"AAA"})",
        R"({"type":"data","base64":"AA=A"})",
        R"({"type":"data","value":"abc"})",
        R"(true)",
        R"([1,{"a":null}])",
        std::string(60, '[') + std::string(60, ']'),
    };
    fs::create_directories(dir_);
    for (const std::string& entry : cases) {
        SCOPED_TRACE(entry);
        writeText(file(), R"({"appSettings":{"type":"data","base64":"e30="},"k":)" + entry + "}");
        LogLines log;
        {
            FilePreferenceStore store(dir_);
            EXPECT_EQ(store.dataForKey("appSettings"), (Bytes{'{', '}'}));
            EXPECT_FALSE(store.objectForKey("k"));
            store.setBool("keepOutput", true);
        }
        EXPECT_TRUE(filesStartingWith(dir_, std::string(FilePreferenceStore::kFileName) + ".corrupt-").empty());
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_NE(log.warnings[0].find("\"k\""), std::string::npos) << log.warnings[0];

        const auto written = nlohmann::json::parse(readText(file()));
        EXPECT_EQ(written["k"], nlohmann::json::parse(entry)) << "kept as it was";
        EXPECT_EQ(written["keepOutput"], (nlohmann::json{{"type", "bool"}, {"value", true}}));
        EXPECT_EQ(written["appSettings"], (nlohmann::json{{"type", "data"}, {"json", nlohmann::json::object()}}))
            << "the old base64 form, written again as readable JSON";

        FilePreferenceStore store(dir_);
        store.setObject("k", PreferenceValue(std::string("mine")));  // the session's own value replaces it
        store.flush();
        EXPECT_EQ(FilePreferenceStore(dir_).stringForKey("k"), "mine");
    }

    // Removing the key removes the entry too; one nested far beyond any entry's shape is dropped, not kept.
    writeText(file(), R"({"k":true,"deep":)" + std::string(100000, '[') + std::string(100000, ']') + "}");
    {
        FilePreferenceStore store(dir_);
        store.removeObjectForKey("k");
    }
    EXPECT_EQ(readText(file()), "{}\n");
}

// What is at the path may be no file to read: a FIFO (open would wait for a writer forever), a link to a device
// (reading never ends), a file of gigabytes. The start goes on without it, touches nothing there, keeps the
// session's values in memory and says so.
TEST_F(FilePreferenceStoreTest, SomethingThatIsNoFileToReadIsLeftAloneAtOnce) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& file);
        const char* reason;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, "not a regular file"},
        {"a file past the size limit",
         [](const fs::path& f) {
             writeText(f, R"({"keepOutput":{"type":"string","value":")" +
                              std::string(FilePreferenceStore::kMaxFileSize, 'x') + "\"}}");
         },
         "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        c.make(file());
        const auto before = fs::symlink_status(file()).type();
        LogLines log;
        auto opening = std::async(std::launch::async, [this] { return std::make_unique<FilePreferenceStore>(dir_); });
        if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the store is still opening";
            std::ofstream(file()) << "";  // a writer releases a waiting open of the FIFO
            continue;
        }
        const auto store = opening.get();
        EXPECT_FALSE(store->objectForKey("keepOutput"));
        store->setBool("keepOutput", false);
        store->flush();
        EXPECT_EQ(store->boolForKey("keepOutput"), false);
        EXPECT_EQ(fs::symlink_status(file()).type(), before) << "not replaced";
        EXPECT_TRUE(filesStartingWith(dir_, std::string(FilePreferenceStore::kFileName) + ".corrupt-").empty());
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_NE(log.warnings[0].find(c.reason), std::string::npos) << log.warnings[0];
    }

    // Exactly at the limit is still read.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string head = R"({"preferredOutputUID":{"type":"string","value":")", tail = "\"}}";
    writeText(file(), head + std::string(FilePreferenceStore::kMaxFileSize - head.size() - tail.size(), 'x') + tail);
    EXPECT_EQ(FilePreferenceStore(dir_).stringForKey("preferredOutputUID")->size(),
              FilePreferenceStore::kMaxFileSize - head.size() - tail.size());
}

// Dotfile managers link the file into a repository: a write replaces the link's final target, in the target's own
// folder, and leaves the links as they are.
TEST_F(FilePreferenceStoreTest, ALinkedFileIsWrittenThroughToItsTarget) {
    const fs::path repository = root_ / "dotfiles";
    fs::create_directories(repository);
    fs::create_directories(dir_);
    writeText(repository / "prefs.json", R"({"keepOutput":{"type":"bool","value":false}})");
    // Two links, each relative to its own folder.
    fs::create_symlink("../../dotfiles/middle.json", file());
    fs::create_symlink("prefs.json", repository / "middle.json");
    {
        FilePreferenceStore store(dir_);
        EXPECT_EQ(store.boolForKey("keepOutput"), false) << "read through the links";
        store.setObject("preferredOutputUID", PreferenceValue(std::string("usb")));
    }
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_TRUE(fs::is_symlink(repository / "middle.json"));
    EXPECT_NE(readText(repository / "prefs.json").find("usb"), std::string::npos);
    EXPECT_EQ(FilePreferenceStore(dir_).stringForKey("preferredOutputUID"), "usb");
    EXPECT_EQ(std::distance(fs::directory_iterator(repository), {}), 2) << "no temporary file left beside the target";

    // A link whose target is not there yet gets it.
    fs::remove(repository / "prefs.json");
    {
        FilePreferenceStore store(dir_);
        store.setBool("keepOutput", true);
    }
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(FilePreferenceStore(dir_).boolForKey("keepOutput"), true);
    EXPECT_TRUE(fs::is_regular_file(repository / "prefs.json"));
}

TEST_F(FilePreferenceStoreTest, AFileThatCannotBeReadIsLeftAloneAndWritesStayInMemory) {
    fs::create_directories(file() / "inside");  // opens, but every read fails
    FilePreferenceStore store(dir_);
    EXPECT_FALSE(store.objectForKey("keepOutput"));
    store.setBool("keepOutput", false);
    EXPECT_EQ(store.boolForKey("keepOutput"), false);
    EXPECT_TRUE(fs::is_directory(file() / "inside")) << "neither replaced nor moved aside";
    EXPECT_TRUE(filesStartingWith(dir_, std::string(FilePreferenceStore::kFileName) + ".corrupt-").empty());
}

TEST_F(FilePreferenceStoreTest, DefaultDirectoryFollowsXDGConfigHomeThenHome) {
    fs::path config = root_ / "xdg";
    fs::path home = root_ / "home";
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
        ScopedEnv homeVariable("HOME", home.c_str());
        EXPECT_EQ(FilePreferenceStore::defaultDirectory(), config / "quavella");
        auto store = FilePreferenceStore::fromEnvironment();
        store->setBool("keepOutput", true);
        store->flush();
        EXPECT_TRUE(fs::exists(config / "quavella" / FilePreferenceStore::kFileName));
        EXPECT_EQ(FilePreferenceStore::fromEnvironment()->boolForKey("keepOutput"), true);
    }
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        ScopedEnv xdgVariable("XDG_CONFIG_HOME", xdg);
        ScopedEnv homeVariable("HOME", home.c_str());
        EXPECT_EQ(FilePreferenceStore::defaultDirectory(), home / ".config" / "quavella") << (xdg ? xdg : "(unset)");
    }
}

TEST_F(FilePreferenceStoreTest, AFolderThatCannotBeMadeKeepsValuesInMemory) {
    fs::create_directories(root_);
    writeText(root_ / "plain", "x");
    FilePreferenceStore store(root_ / "plain" / "quavella");  // the parent is a file
    EXPECT_NO_THROW(store.setBool("keepOutput", false));
    EXPECT_EQ(store.boolForKey("keepOutput"), false);

    FilePreferenceStore memoryOnly{fs::path()};
    EXPECT_NO_THROW(memoryOnly.setObject("appSettings", PreferenceValue(Bytes{1, 2})));
    EXPECT_EQ(memoryOnly.dataForKey("appSettings"), (Bytes{1, 2}));
}

TEST_F(FilePreferenceStoreTest, KilledWriterLeavesOldOrNewFileNeverTorn) {
    // Contents of very different sizes, so that kills land inside writes of each.
    std::vector<Bytes> contents;
    for (std::size_t size : {30'000u, 17u, 4'000u, 100'000u}) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + size);
        contents.push_back(std::move(bytes));
    }
    {
        FilePreferenceStore initial(dir_);
        initial.setObject("appSettings", PreferenceValue(contents[0]));
    }

    std::mt19937 random(7);
    std::set<std::size_t> seen;
    // Bounded by count; the generous deadline only guards a machine that is very slow or very busy.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int kills = 0;
    while (kills < 60 && std::chrono::steady_clock::now() < deadline) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // No coalescing: the writer replaces the file back to back, so the kills land inside writes.
            FilePreferenceStore store(dir_, std::chrono::milliseconds(0));
            for (std::size_t i = 0;; ++i) {
                store.setObject("appSettings", PreferenceValue(contents[i % contents.size()]));
                store.setBool("keepOutput", i % 2 == 0);
                if (i == 0) (void)!::write(ready[1], "x", 1);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (started) std::this_thread::sleep_for(std::chrono::microseconds(random() % 20'000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(started);
        ASSERT_TRUE(WIFSIGNALED(status));
        ++kills;

        FilePreferenceStore after(dir_);
        ASSERT_TRUE(filesStartingWith(dir_, std::string(FilePreferenceStore::kFileName) + ".corrupt-").empty())
            << "torn file after kill " << kills;
        auto data = after.dataForKey("appSettings");
        ASSERT_TRUE(data) << "kill " << kills;
        auto match = std::find(contents.begin(), contents.end(), *data);
        ASSERT_NE(match, contents.end()) << "kill " << kills;
        seen.insert(static_cast<std::size_t>(match - contents.begin()));
    }
    EXPECT_GE(kills, 10);
    EXPECT_GE(seen.size(), 2u);  // the kills did land at different points of the loop
    // Interrupted writes leave no temporary files behind once the store is opened again.
    EXPECT_TRUE(filesStartingWith(dir_, std::string(FilePreferenceStore::kFileName) + ".tmp-").empty());
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

constexpr uid_t kOtherUser = 12345;

// Every file under the folder with what it is: a link's target, a file's text.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink()) files[entry.path()] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) files[entry.path()] = readText(entry.path());
        else files[entry.path()] = "(folder)";
    }
    return files;
}

// The store replaces or sets aside only a file that is ours. A link to a file that is no preferences document
// (the report's victim.txt), or a file of another user, is left exactly as it is; the session runs on the values
// in memory, the log says why, and at the end it says which changes are lost.
TEST_F(FilePreferenceStoreTest, AFileThatIsNotOursIsLeftUntouched) {
    static const std::string document = R"({"keepOutput":{"type":"bool","value":true}})";
    struct Case {
        const char* what;
        bool needsRoot;  // to give a file to another user
        void (*make)(const fs::path& file, const fs::path& elsewhere);
        const char* reason;
    };
    const Case cases[] = {
        {"a link to a text file", false,
         [](const fs::path& f, const fs::path& e) {
             writeText(e / "victim.txt", "a user's notes\n");
             fs::create_symlink(e / "victim.txt", f);
         },
         "not a preferences document"},
        {"a link to a JSON array", false,
         [](const fs::path& f, const fs::path& e) {
             writeText(e / "list.json", "[1, 2]");
             fs::create_symlink("../../elsewhere/list.json", f);
         },
         "not a preferences document"},
        {"a file of another user", true,
         [](const fs::path& f, const fs::path&) {
             writeText(f, document);
             ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0);
         },
         "belongs to another user"},
        {"a link to a document of another user", true,
         [](const fs::path& f, const fs::path& e) {
             writeText(e / "theirs.json", document);
             ASSERT_EQ(::chown((e / "theirs.json").c_str(), kOtherUser, kOtherUser), 0);
             fs::create_symlink(e / "theirs.json", f);
         },
         "another user"},
        {"a folder of another user", true,
         [](const fs::path& f, const fs::path&) {
             writeText(f, document);
             ASSERT_EQ(::chown(f.parent_path().c_str(), kOtherUser, kOtherUser), 0);
         },
         "another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        fs::remove_all(root_);
        fs::create_directories(dir_);
        fs::create_directories(root_ / "elsewhere");
        c.make(file(), root_ / "elsewhere");
        const auto before = snapshot(root_);
        LogLines log;
        {
            FilePreferenceStore store(dir_);
            EXPECT_FALSE(store.objectForKey("keepOutput"));
            store.setBool("keepOutput", false);
            EXPECT_FALSE(store.flush()) << "nothing is saved";
            EXPECT_EQ(store.boolForKey("keepOutput"), false) << "the session's value, in memory";
        }
        EXPECT_EQ(snapshot(root_), before) << "nothing moved, replaced or added";
        ASSERT_EQ(log.warnings.size(), 2u);
        EXPECT_TRUE(contains(log.warnings[0], c.reason)) << log.warnings[0];
        EXPECT_TRUE(contains(log.warnings[1], "\"keepOutput\"") && contains(log.warnings[1], "lost"))
            << log.warnings[1];
    }
}

// What was stored and could not be used (an entry this version cannot read, or a value that the settings
// reader could not use) is never lost: it stays in the file while other keys change, and before the first
// write that replaces or removes it, it is kept in a file of its own beside preferences.json.
TEST_F(FilePreferenceStoreTest, WhatCouldNotBeUsedIsKeptBesideTheFileBeforeItIsReplaced) {
    const std::string unusable =
        R"({"type":"data","json":{"org.example.Music":{"volume":0.3},"org.example.Video":{"channels":3}}})";
    const std::string unreadable = R"({"type":"data","base64":"AA=A"})";
    const std::string readable = R"({"type":"data","json":{"org.example.Music":{"volume":0.3}}})";
    const struct {
        const std::string* entry;
        bool unusableByItsReader;
        bool removed;  // rather than set
        bool kept;
    } cases[] = {
        {&unusable, true, false, true},     {&unusable, true, true, true},    {&unreadable, false, false, true},
        {&unreadable, false, true, true},   {&readable, false, false, false},
    };
    const std::string copyPrefix = std::string(FilePreferenceStore::kFileName) + ".replaced-";
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.entry + (c.removed ? ", removed" : ", set"));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        writeText(file(), R"({"keepOutput":{"type":"bool","value":true},"appSettings":)" + *c.entry + "}");
        LogLines log;
        FilePreferenceStore store(dir_);
        if (c.unusableByItsReader) store.keepBeforeReplacing("appSettings");
        store.setBool("keepOutput", false);
        ASSERT_TRUE(store.flush());
        EXPECT_TRUE(filesStartingWith(dir_, copyPrefix).empty());
        EXPECT_EQ(nlohmann::json::parse(readText(file()))["appSettings"], nlohmann::json::parse(*c.entry))
            << "untouched while other keys change";

        if (c.removed) store.removeObjectForKey("appSettings");
        else store.setObject("appSettings", PreferenceValue(bytesOf("{}")));
        ASSERT_TRUE(store.flush());
        const auto copies = filesStartingWith(dir_, copyPrefix);
        if (!c.kept) {
            EXPECT_TRUE(copies.empty()) << "a value that was used needs no copy";
            continue;
        }
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(readText(copies[0])),
                  (nlohmann::json{{"appSettings", nlohmann::json::parse(*c.entry)}}));
        const auto warnings = log.warningsNow();
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                                [&](const std::string& line) { return contains(line, copies[0].string()); }))
            << "the log says where";

        store.setObject("appSettings", PreferenceValue(bytesOf(R"({"a":{}})")));
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(filesStartingWith(dir_, copyPrefix).size(), 1u) << "one copy, of what was stored";
    }
}

// Data that holds a JSON document (the app settings) is written as that JSON, in an indented file, so that a
// person can read and mend it; it reads back as the same document. Other data stays base64, and the old base64
// form of a document is still read and written again as JSON.
TEST_F(FilePreferenceStoreTest, DataThatIsJSONIsWrittenAsReadableJSON) {
    using Json = nlohmann::json;
    const std::string settings =
        R"({"org.example.Music":{"channels":1,"deviceUID":"usb","muted":false,"volume":0.550000011920929}})";
    const std::map<std::string, std::string> notDocuments = {
        {"truncated", R"({"a":)"},
        {"notUTF8", "\"\xFF\""},
        {"overflowing", R"({"volume":1e400})"},
        {"deep", std::string(40, '[') + std::string(40, ']')},
        {"empty", ""},
    };
    {
        FilePreferenceStore store(dir_);
        store.setObject("appSettings", PreferenceValue(bytesOf(settings)));
        for (const auto& [key, text] : notDocuments) store.setObject(key, PreferenceValue(bytesOf(text)));
    }
    const std::string text = readText(file());
    EXPECT_TRUE(contains(text, "\n  \"appSettings\": {\n")) << text;
    const Json written = Json::parse(text);
    EXPECT_EQ(written["appSettings"], (Json{{"type", "data"}, {"json", Json::parse(settings)}}));
    for (const auto& [key, bytes] : notDocuments) EXPECT_TRUE(written[key].contains("base64")) << key;

    FilePreferenceStore reopened(dir_);
    EXPECT_EQ(reopened.dataForKey("appSettings"), bytesOf(settings));
    for (const auto& [key, bytes] : notDocuments) EXPECT_EQ(reopened.dataForKey(key), bytesOf(bytes)) << key;

    // Mended by hand: spaces, another order, an escape: the same document, in the writer's own spelling.
    writeText(file(), R"({ "appSettings": { "type": "data", "json": {
        "org.example.Music" : { "volume": 0.25, "muted" : true },
        "caf\u00e9": {} } } })");
    const auto mended = FilePreferenceStore(dir_).dataForKey("appSettings");
    ASSERT_TRUE(mended);
    EXPECT_EQ(Json::parse(mended->begin(), mended->end()),
              Json::parse(R"({"café":{},"org.example.Music":{"muted":true,"volume":0.25}})"));

    // The form of earlier versions, base64, reads the same and is written as JSON at the next write.
    writeText(file(), R"({"appSettings":{"type":"data","base64":")"
                      "eyJvcmcuZXhhbXBsZS5NdXNpYyI6eyJjaGFubmVscyI6MSwiZGV2aWNlVUlEIjoidXNiIiwi"
                      "bXV0ZWQiOmZhbHNlLCJ2b2x1bWUiOjAuNTUwMDAwMDExOTIwOTI5fX0="
                      R"("}})");
    {
        FilePreferenceStore store(dir_);
        EXPECT_EQ(store.dataForKey("appSettings"), bytesOf(settings));
        store.setBool("keepOutput", true);
    }
    EXPECT_EQ(Json::parse(readText(file()))["appSettings"], (Json{{"type", "data"}, {"json", Json::parse(settings)}}));
}

// A folder on a file system that can be filled up: a small tmpfs when this process may mount one; otherwise the
// process's file-size limit stands in (writes then fail with EFBIG instead of ENOSPC).
class FillableFolder {
public:
    explicit FillableFolder(fs::path path) : path_(std::move(path)) {
        fs::create_directories(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0;
        oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &oldLimit_);
    }
    ~FillableFolder() {
        empty();
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        ::signal(SIGXFSZ, oldSignal_);
    }
    FillableFolder(const FillableFolder&) = delete;
    FillableFolder& operator=(const FillableFolder&) = delete;

    void fill() {
        if (!mounted_) {
            const rlimit none{0, oldLimit_.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &none);
            return;
        }
        const int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        for (char byte = 'x'; ::write(fd, &byte, 1) > 0;) {
        }
        ::close(fd);
    }
    void empty() {
        if (mounted_) ::unlink((path_ / "filler").c_str());
        else ::setrlimit(RLIMIT_FSIZE, &oldLimit_);
    }

private:
    fs::path path_;
    bool mounted_ = false;
    sighandler_t oldSignal_ = SIG_DFL;
    rlimit oldLimit_{};
};

// A write that fails (the disk is full) keeps the changes pending: it is said once, tried again with a growing
// delay until space returns, and once more at the end; what still cannot be saved then is named in the log.
TEST_F(FilePreferenceStoreTest, AFailedWriteKeepsTheChangesAndIsRetried) {
    using namespace std::chrono_literals;
    FillableFolder disk(root_ / "small");
    const fs::path dir = root_ / "small" / "quavella";
    const fs::path path = dir / FilePreferenceStore::kFileName;
    auto storedText = [&] { return readText(path); };
    LogLines log;
    {
        FilePreferenceStore store(dir, 0ms, 50ms);
        store.setBool("keepOutput", false);
        ASSERT_TRUE(store.flush());
        const std::string saved = storedText();

        disk.fill();
        store.setObject("preferredOutputUID", PreferenceValue(std::string("usb-dac")));
        EXPECT_FALSE(store.flush()) << "a failed write is no save";
        store.setObject("preferredOutputUID", PreferenceValue(std::string("usb-dac-2")));
        EXPECT_FALSE(store.flush());
        EXPECT_EQ(storedText(), saved) << "the file as it was";
        const auto warnings = log.warningsNow();
        ASSERT_EQ(warnings.size(), 1u) << "said once";
        EXPECT_TRUE(contains(warnings[0], "could not save")) << warnings[0];

        disk.empty();  // retried by itself
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!contains(storedText(), "usb-dac-2") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(contains(storedText(), "usb-dac-2")) << storedText();

        disk.fill();
        store.setBool("keepOutput", true);
    }  // ends with the disk still full
    const auto warnings = log.warningsNow();
    ASSERT_EQ(warnings.size(), 3u) << "the second failure is said again, as space had returned in between";
    EXPECT_TRUE(contains(warnings[1], "could not save")) << warnings[1];
    EXPECT_TRUE(contains(warnings[2], "\"keepOutput\"") && contains(warnings[2], "lost")) << warnings[2];
    disk.empty();
    EXPECT_EQ(FilePreferenceStore(dir).boolForKey("keepOutput"), false);

    // Space back before the end, no retry due yet: the last try at the end saves it.
    {
        FilePreferenceStore store(dir, 0ms, 1h);
        disk.fill();
        store.setBool("keepOutput", true);
        EXPECT_FALSE(store.flush());
        disk.empty();
    }
    EXPECT_EQ(FilePreferenceStore(dir).boolForKey("keepOutput"), true);
}

}  // namespace
}  // namespace quavella
