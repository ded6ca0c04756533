/*
 * Checks the reading of desktop entry files: splitting the Exec line into arguments, choosing
 * localized values, and deciding which files describe an application. splitExec is tested alone
 * first; the other tests pass whole file texts through parse together with an ID and a
 * DesktopLocale, and look at the entry that comes back, if there is one.
 */
#include "platform/linux/DesktopEntry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quavella {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(DesktopEntry, ExecSplitsLikeTheLauncherWouldAndDropsFieldCodes) {
    struct Case {
        const char* exec;
        std::vector<std::string> arguments;
    };
    // A field code disappears even inside an argument, so --file=%f leaves --file=, while %%
    // becomes a single percent sign. Quotes keep "work place" together as one argument, and inside
    // them a backslash escapes the next character.
    const Case cases[] = {
        {"firefox %u", {"firefox"}},
        {"/opt/app/bin/app --new-window %U", {"/opt/app/bin/app", "--new-window"}},
        {R"("/opt/My App/run" --profile "work place" %F)", {"/opt/My App/run", "--profile", "work place"}},
        {R"(sh -c "echo \"hi\" \$HOME \\ ok")", {"sh", "-c", R"(echo "hi" $HOME \ ok)"}},
        {"app --rate=100%% --file=%f", {"app", "--rate=100%", "--file="}},
        {"  app   %i %c %k  ", {"app"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_THAT(DesktopEntry::splitExec(c.exec), ElementsAreArray(c.arguments)) << c.exec;
}

TEST(DesktopEntry, NamesAreLocalizedForTheSessionsLanguage) {
    // The last group has a Name of its own, which must not replace the one from the Desktop Entry
    // group.
    const std::string text =
        "[Desktop Entry]\nType=Application\nExec=player\nName=Player\nName[de]=Spieler\nName[de_CH]=Abspieler\n"
        "Name[sr@latin]=Plejer\nName[pt_BR]=Reprodutor\nIcon=player\nIcon[de]=spieler-icon\n"
        "[Desktop Action New]\nName=New Window\n";
    struct Case {
        const char* messages;
        const char* languages;
        const char* name;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "", "Spieler"},     // no de_DE: the language alone
        {"de_CH.UTF-8", "", "Abspieler"},   // the country's own wins
        {"sr_RS.UTF-8@latin", "", "Plejer"},  // lang@modifier before lang
        {"pt_PT.UTF-8", "", "Player"},      // pt_BR is another country's
        {"C.UTF-8", "de", "Player"},        // the C locale localizes nothing
        {"en_GB.UTF-8", "pt_BR:de", "Reprodutor"},  // LANGUAGE's list, in its order
        {"", "", "Player"},
    };
    for (const Case& c : cases) {
        auto entry = DesktopEntry::parse(text, "org.example.Player", DesktopLocale(c.messages, c.languages));
        ASSERT_TRUE(entry) << c.messages;
        EXPECT_EQ(entry->name, c.name) << c.messages << " / " << c.languages;
    }
    // There is no de_AT value, so the icon falls back to the one for de: keys other than Name are
    // localized too.
    auto german = DesktopEntry::parse(text, "org.example.Player", DesktopLocale("de_AT.UTF-8"));
    EXPECT_EQ(german->icon, "spieler-icon");
}

TEST(DesktopEntry, OnlyShownApplicationsAreEntries) {
    const DesktopLocale locale;
    // Refused in turn: a type other than Application, an entry marked Hidden, and a file without
    // the Desktop Entry group.
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Link\nName=Web\nURL=https://example.org\n", "a", locale));
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=A\nExec=a\nHidden=true\n", "a", locale));
    EXPECT_FALSE(DesktopEntry::parse("[Other]\nType=Application\nName=A\n", "a", locale));

    // Mixes CRLF and LF line ends, spaces around the equals sign and the \s escape for a space.
    // The leading env with its assignments is dropped from exec, as is %U, which leaves only the
    // program. NoDisplay, unlike Hidden, still yields an entry and just sets a flag.
    auto entry = DesktopEntry::parse(
        "# comment\n[Desktop Entry]\r\nType = Application\r\nName=A\\sB\r\n"
        "Exec=env GDK_BACKEND=x11 FOO=1 /opt/a/a %U\r\n"
        "TryExec=/opt/a/a\nStartupWMClass=AppA\nNoDisplay=true\n",
        "vendor-a", locale);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, "vendor-a");
    EXPECT_EQ(entry->name, "A B");
    EXPECT_THAT(entry->exec, ElementsAre("/opt/a/a"));
    EXPECT_EQ(entry->tryExec, "/opt/a/a");
    EXPECT_EQ(entry->startupWMClass, "AppA");
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_FALSE(entry->launchesSandbox);

    // This text has both a flatpak run command and the X-Flatpak key, so it does not show which of
    // them sets launchesSandbox.
    auto flatpak = DesktopEntry::parse(
        "[Desktop Entry]\nType=Application\nName=F\nExec=/usr/bin/flatpak run org.example.F\nX-Flatpak=org.example.F\n",
        "org.example.F", locale);
    ASSERT_TRUE(flatpak);
    EXPECT_TRUE(flatpak->launchesSandbox);
}

}  // namespace
}  // namespace quavella
