/*
 * Checks how a command line is traced to the program that an interpreter or loader runs. The
 * executable's name first decides whether it is a runtime at all, then its options are skipped
 * until a script, module, class or .exe is left. The later tests cover how two runtimes and two
 * such programs compare, and the short name a program gets.
 */
#include "platform/linux/GenericRuntime.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

TEST(GenericRuntime, TheProgramOfACommandLine) {
    struct Case {
        const char* executable;
        std::vector<std::string> arguments;
        std::optional<std::string> program;
    };
    // An option that takes a value must swallow the next argument: after -W ignore -X dev the
    // program is tone.py, not ignore. Inline code, standard input or a bare interpreter gives no
    // program, and after -- even -odd-name.sh is one.
    const Case cases[] = {
        {"python3.11", {"python3", "/usr/share/radio/main.py", "--loud"}, "/usr/share/radio/main.py"},
        {"python3.11", {"python3", "-u", "-W", "ignore", "-X", "dev", "tone.py"}, "tone.py"},
        {"python3.11", {"python3", "-m", "radio", "song.ogg"}, "radio"},
        {"python3.11", {"python3", "-c", "import tone; tone.play()"}, std::nullopt},
        {"python3.11", {"python3", "-"}, std::nullopt},
        {"python3.11", {"python3"}, std::nullopt},
        {"perl", {"perl", "-I", "/opt/lib", "-w", "chime.pl"}, "chime.pl"},
        {"perl", {"perl", "-e", "print 1"}, std::nullopt},
        {"ruby3.1", {"ruby", "-r", "json", "bell.rb"}, "bell.rb"},
        {"node", {"node", "--require", "ts-node/register", "--inspect=9229", "server.js"}, "server.js"},
        {"node", {"node", "-e", "1"}, std::nullopt},
        {"java", {"java", "-cp", "lib/*", "-Xmx1g", "org.example.Main"}, "org.example.Main"},
        {"java", {"java", "-Dx=1", "-jar", "/opt/game/game.jar", "--windowed"}, "/opt/game/game.jar"},
        {"bash", {"bash", "-o", "pipefail", "/usr/local/bin/alarm.sh"}, "/usr/local/bin/alarm.sh"},
        {"bash", {"bash", "-c", "aplay ding.wav"}, std::nullopt},
        {"dash", {"sh", "--", "-odd-name.sh"}, "-odd-name.sh"},
        // Wine shows the Windows program's path in place of its own name.
        {"wine64-preloader", {"C:\\Games\\wtone.exe", "--fast"}, "C:\\Games\\wtone.exe"},
        {"wine64", {"wine64", "Z:\\home\\u\\SETUP.EXE"}, "Z:\\home\\u\\SETUP.EXE"},
        {"electron", {"electron", "--no-sandbox", "/usr/lib/notes/resources/app.asar"},
         "/usr/lib/notes/resources/app.asar"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(GenericRuntime::isRuntime(c.executable)) << c.executable;
        // The message calls back(), so each row needs at least one argument.
        EXPECT_EQ(GenericRuntime::program(c.executable, c.arguments), c.program)
            << c.executable << " " << c.arguments.back();
    }
}

TEST(GenericRuntime, RuntimesAndWhatIsNone) {
    for (const char* runtime : {"python", "python3", "pypy3", "perl5.36", "nodejs", "sh", "zsh", "wine", "wine64",
                                "wine-stable", "wine64-preloader", "electron25", "gjs", "lua5.4"})
        EXPECT_TRUE(GenericRuntime::isRuntime(runtime)) << runtime;
    // A shared beginning is not enough: shotwell starts with sh, and wineserver with wine. The
    // empty name is no runtime either.
    for (const char* program : {"pw-cat", "gst-launch-1.0", "mpv", "wineserver", "winecfg", "python-config",
                                "pythonista", "shotwell", "nodejs-tool", "electrum", ""})
        EXPECT_FALSE(GenericRuntime::isRuntime(program)) << program;
    // For an executable that is no runtime, song.ogg is an ordinary argument and not a program.
    EXPECT_FALSE(GenericRuntime::program("mpv", {"mpv", "song.ogg"}));

    // A shorter version matches a fuller one, but 5.1 and 5.4 contradict each other.
    EXPECT_TRUE(GenericRuntime::sameRuntime("python3", "python3.11"));
    EXPECT_TRUE(GenericRuntime::sameRuntime("wine", "wine64-preloader"));
    EXPECT_TRUE(GenericRuntime::sameRuntime("sh", "dash"));
    EXPECT_FALSE(GenericRuntime::sameRuntime("python3", "perl"));
    EXPECT_FALSE(GenericRuntime::sameRuntime("lua5.1", "lua5.4"));
}

TEST(GenericRuntime, ProgramsAreNamedAndComparedByTheirFiles) {
    EXPECT_EQ(GenericRuntime::programName("/usr/share/radio/main.py"), "main.py");
    EXPECT_EQ(GenericRuntime::programName("C:\\Games\\wtone.exe"), "wtone.exe");
    // app.asar and app say nothing about the application, so the folder above resources gives the
    // name.
    EXPECT_EQ(GenericRuntime::programName("/usr/lib/notes/resources/app.asar"), "notes");
    EXPECT_EQ(GenericRuntime::programName("/opt/Chat/resources/app/"), "Chat");
    EXPECT_EQ(GenericRuntime::programName("radio"), "radio");

    EXPECT_TRUE(GenericRuntime::samePrograms("/usr/share/radio/main.py", "/usr/share/radio/main.py"));
    EXPECT_FALSE(GenericRuntime::samePrograms("/usr/share/radio/main.py", "/usr/share/tv/main.py"));
    // A bare name has no folder to compare, so the file name decides; two full paths with
    // different folders stay apart.
    EXPECT_TRUE(GenericRuntime::samePrograms("main.py", "/usr/share/radio/main.py"));
    EXPECT_FALSE(GenericRuntime::samePrograms("Main.py", "main.py"));
    // Case is ignored for Windows programs, unlike for Main.py, and a drive path can match its
    // place under drive_c.
    EXPECT_TRUE(GenericRuntime::samePrograms("C:\\Games\\WTONE.EXE", "/home/u/.wine/drive_c/Games/wtone.exe"));
    EXPECT_FALSE(GenericRuntime::samePrograms("C:\\Games\\wtone.exe", "C:\\Games\\wtoneB.exe"));
}

}  // namespace
}  // namespace quavella
