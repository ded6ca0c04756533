#include "platform/posix/FilePreferenceStore.h"

#include "audio/Log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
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

// The log's warnings while it lives.
struct LogLines {
    LogLines() {
        Log::setSink([this](Log::Level level, std::string_view line) {
            if (level == Log::Level::warning) warnings.emplace_back(line);
        });
    }
    ~LogLines() { Log::setSink({}); }
    std::vector<std::string> warnings;
};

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
        EXPECT_EQ(written["appSettings"], (nlohmann::json{{"type", "data"}, {"base64", "e30="}}));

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
    EXPECT_EQ(readText(file()), "{}");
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

TEST_F(FilePreferenceStoreTest, WriteFailureIsSilentAndValueStaysInMemory) {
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

}  // namespace
}  // namespace quavella
