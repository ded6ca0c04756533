// App icons from what the platform names: files read only when they are small regular files (a FIFO,
// a device or a huge file named as an icon must never stall the panel), theme names only when they are
// plain names, and a theme chosen where the desktop names none.

#include "MenuFixture.h"
#include "Snapshots.h"
#include "ui/panel/IconLoader.h"
#include "ui/panel/IconThemeChoice.h"
#include "ui/panel/RegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavella::testing {
namespace {

using namespace std::chrono_literals;

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray png(QColor colour, int side = 32, int height = 0) {
    QImage image(side, height > 0 ? height : side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray kRedSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                           "<rect width='16' height='16' fill='#ff0000'/></svg>";

// Runs the call on a thread of its own; if it has not returned within the time, a writer opens the FIFO
// so that the call can end, and the test fails.
template <class Call>
auto withinOrUnblock(Call call, const QString& fifo) {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(2s) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on " << fifo.toStdString();
        const int writer = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        std::this_thread::sleep_for(100ms);
        if (writer >= 0) ::close(writer);
    }
    return result.get();
}

class IconFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        fifo = folder.filePath("icon.png");
        ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    }
    QTemporaryDir folder;
    QString fifo;
};

TEST_F(IconFiles, OnlySmallRegularFilesAreRead) {
    write(folder.filePath("small.png"), png(Qt::red));
    write(folder.filePath("big.png"), QByteArray(IconLoader::kMaxFileBytes + 1, 'x'));
    ASSERT_TRUE(QFile::link(folder.filePath("small.png"), folder.filePath("link.png")));
    ASSERT_TRUE(QFile::link(fifo, folder.filePath("fifo-link.png")));
    const struct {
        QString path;
        bool read;
    } cases[] = {
        {folder.filePath("small.png"), true},
        {folder.filePath("link.png"), true},  // a link to a regular file is that file
        {fifo, false},
        {folder.filePath("fifo-link.png"), false},
        {folder.filePath("big.png"), false},
        {folder.path(), false},
        {"/dev/zero", false},
        {folder.filePath("missing.png"), false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto bytes = withinOrUnblock([&] { return RegularFile::read(c.path, IconLoader::kMaxFileBytes); }, fifo);
        EXPECT_EQ(bytes.has_value(), c.read);
    }
}

TEST_F(IconFiles, PicturesAndDrawingsAreShownAndNothingElseIs) {
    write(folder.filePath("red.png"), png(Qt::red, 64));
    write(folder.filePath("red.svg"), kRedSvg);
    write(folder.filePath("text.png"), "not a picture");
    write(folder.filePath("huge.png"), png(Qt::red, IconLoader::kMaxSide + 1, 1));  // a few bytes, too wide to decode
    for (const QString& name : QStringList{"red.png", "red.svg"}) {
        SCOPED_TRACE(name.toStdString());
        const QPixmap shown = IconLoader::pixmap(folder.filePath(name), QSize(20, 20), 2.0);
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.size(), QSize(40, 40));  // drawn for the frame at that pixel ratio
        EXPECT_EQ(shown.devicePixelRatio(), 2.0);
        EXPECT_EQ(shown.toImage().pixelColor(20, 20).rgb(), QColor(Qt::red).rgb());
    }
    for (const QString& source : QStringList{folder.filePath("text.png"), folder.filePath("huge.png"), fifo,
                                 QString("../../../../..") + fifo, QString("icons/red"), QString(".hidden")}) {
        SCOPED_TRACE(source.toStdString());
        EXPECT_TRUE(withinOrUnblock([&] { return IconLoader::pixmap(source, QSize(20, 20), 1.0); }, fifo).isNull());
    }
}

TEST(IconNames, ThemeNamesArePlainNames) {
    for (const char* name : {"firefox", "org.gnome.Music", "multimedia-player", "app_1"}) {
        EXPECT_TRUE(IconLoader::isThemeName(name)) << name;
    }
    for (const char* name : {"", "/usr/share/icons/x.png", "../x", "a/b", ".x"}) {
        EXPECT_FALSE(IconLoader::isThemeName(name)) << name;
    }
}

using IconRow = MenuFixture;

// A client that names a FIFO as its icon (application.icon-name, a desktop entry's Icon=) gets the
// app symbol; the panel does not wait for a writer.
TEST_F(IconRow, AFifoNamedAsAnIconShowsTheAppSymbolAtOnce) {
    QTemporaryDir folder;
    const QString fifo = folder.filePath("icon.svg");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    world.apps.set(11, RunningApplication{"/Applications/Pipe.app", "org.example.Pipe", "Pipe", AppIcon{fifo.toStdString()}});
    world.server.addProcess(SimProcessSetup{0, 11, "org.example.Pipe", true, {}});
    // The row is built on the main thread, as always: a reader that waits would hang here. After 2 s a
    // watchdog thread lets each such wait end (a writer that opens and closes the FIFO), so that the test
    // fails below rather than times out.
    std::atomic<bool> done = false;
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(10ms);
        while (!done) {
            const int writer = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
            std::this_thread::sleep_for(50ms);
            if (writer >= 0) ::close(writer);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    start();
    done = true;
    watchdog.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    auto* icon = control<QLabel>("icon", "org.example.Pipe");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("symbol").toString(), "app");
}

// Qt's icon theme settings, put back after each test.
class IconThemes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        searchPaths = QIcon::themeSearchPaths();
        themeName = QIcon::themeName();
        fallbackName = QIcon::fallbackThemeName();
    }
    void TearDown() override {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
        QIcon::setFallbackThemeName(fallbackName);
        for (const auto& [name, value] : saved) {
            if (value) qputenv(name, *value);
            else qunsetenv(name);
        }
    }
    void setEnv(const char* name, const QString& value) {
        if (!saved.count(name)) saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        qputenv(name, value.toLocal8Bit());
    }
    // A theme folder under data/icons holding one red icon under the name.
    void theme(const QString& theme, const QString& icon) {
        const QString dir = root.filePath("data/icons/" + theme);
        write(dir + "/index.theme", "[Icon Theme]\nName=" + theme.toUtf8() +
                                        "\nDirectories=scalable\n\n[scalable]\nSize=16\nType=Scalable\nMinSize=8\n"
                                        "MaxSize=512\n");
        write(dir + "/scalable/" + icon + ".svg", kRedSvg);
    }
    QString path(const QString& relative) const { return root.filePath(relative); }

    QTemporaryDir root;
    QStringList searchPaths;
    QString themeName;
    QString fallbackName;
    std::map<const char*, std::optional<QByteArray>> saved;
};

TEST_F(IconThemes, TheUsersConfiguredThemeIsReadFromTheDesktopsSettings) {
    write(path("config/gtk-3.0/settings.ini"), "[Settings]\ngtk-application-prefer-dark-theme=1\n"
                                                "gtk-icon-theme-name = Papirus-Dark\n");
    write(path("config/kdeglobals"), "[General]\nTheme=wrong\n[Icons]\nTheme=breeze\n");
    write(path("home/.gtkrc-2.0"), "gtk-theme-name=\"Adwaita\"\ngtk-icon-theme-name=\"elementary\"\n");
    write(path("etc/gtk-3.0/settings.ini"), "[Settings]\ngtk-icon-theme-name=Tango\n");
    EXPECT_EQ(IconThemeChoice::configured(path("config"), path("home"), {path("etc")}),
              (QStringList{"Papirus-Dark", "breeze", "elementary", "Tango"}));
    EXPECT_TRUE(IconThemeChoice::configured(path("nothing"), path("nothing"), {}).isEmpty());

    // A settings file that is a FIFO is no setting, and does not stall.
    ASSERT_TRUE(QDir().mkpath(path("fifo/gtk-3.0")));
    const QString fifo = path("fifo/gtk-3.0/settings.ini");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_TRUE(withinOrUnblock([&] { return IconThemeChoice::configured(path("fifo"), {}, {}); }, fifo).isEmpty());
}

TEST_F(IconThemes, TheFirstInstalledOfTheConfiguredThenTheCommonThemesIsChosen) {
    theme("breeze", "x");
    theme("hicolor", "x");
    const QStringList paths{path("data/icons")};
    EXPECT_EQ(IconThemeChoice::choose({"Missing", "breeze"}, paths), "breeze");
    EXPECT_EQ(IconThemeChoice::choose({"Missing"}, paths), "breeze");  // Adwaita is not installed here
    EXPECT_EQ(IconThemeChoice::choose({}, {path("nothing")}), "");
    EXPECT_EQ(IconThemeChoice::searchPaths("/data/home", "/home/u", {"/usr/share", "relative", "/opt/share"}),
              (QStringList{"/data/home/icons", "/home/u/.icons", "/usr/share/icons", "/opt/share/icons"}));
}

// Offscreen, like a session without a platform theme, Qt names no theme: the row showed the fallback
// symbol although the app's icon was installed.
TEST_F(IconThemes, WithoutAThemeFromThePlatformAppIconsComeFromTheConfiguredOne) {
    theme("Fixture", "org.example.Music");
    write(path("config/gtk-3.0/settings.ini"), "[Settings]\ngtk-icon-theme-name=Fixture\n");
    setEnv("XDG_DATA_DIRS", path("data"));
    setEnv("XDG_DATA_HOME", path("nothing"));
    setEnv("XDG_CONFIG_HOME", path("config"));
    setEnv("XDG_CONFIG_DIRS", path("nothing"));
    QIcon::setThemeName(QString());
    ASSERT_TRUE(IconLoader::pixmap("org.example.Music", QSize(20, 20), 1.0).isNull());

    EXPECT_EQ(IconThemeChoice::apply(), "Fixture");
    EXPECT_TRUE(QIcon::themeSearchPaths().contains(path("data/icons")));
    UiWorld world;
    world.apps.set(10, RunningApplication{"/Applications/Music.app", "org.example.Music", "Music", AppIcon{"org.example.Music"}});
    world.server.addProcess(SimProcessSetup{0, 10, "org.example.Music", true, {}});
    world.start();
    MenuView view(world.controller, {});
    view.show();
    world.settle();
    ASSERT_NE(view.row("org.example.Music"), nullptr);
    auto* icon = view.row("org.example.Music")->findChild<QLabel*>("icon");
    EXPECT_EQ(icon->property("symbol").toString(), "");
    const QImage shown = icon->pixmap().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2).rgb(), QColor(Qt::red).rgb());
    snapshot(view, "menu-theme-icon");

    // A theme the platform chose stays.
    QIcon::setThemeName("Platform");
    EXPECT_EQ(IconThemeChoice::apply(), "Platform");
    EXPECT_EQ(QIcon::themeName(), "Platform");
}

}  // namespace
}  // namespace quavella::testing
