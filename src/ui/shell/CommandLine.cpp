/*
 * Answers the launches that need no tray utility, judging by the first argument, and returns
 * either an exit status for the process or nothing, which lets start-up go on.
 */
#include "ui/shell/CommandLine.h"

#include "ui/control/ControlClient.h"
#include "ui/i18n/Translations.h"

#include <QtGlobal>

#include <iostream>
#include <string_view>

namespace quavella::CommandLine {
namespace {

// The English text doubles as the key that handle() passes to translate(), so the context named
// here and the one given there must stay the same.
const char kHelp[] = QT_TRANSLATE_NOOP("quavella::CommandLine", R"(Usage: quavella [--backend=pipewire|demo|auto]
       quavella --help | --version
       quavella ctl COMMAND [ARGUMENTS]

Quavella lives in the system tray: its panel gives every application that plays sound its own
volume (0 to 150%), mute, output device and channels, and shows, switches and keeps the system
output. Starting it again while it runs opens the running one's panel.

It plays through PipeWire when a PipeWire server is reachable and otherwise shows a demo world;
--backend (or QUAVELLA_BACKEND) forces either.

quavella ctl controls the running utility from scripts and key bindings; see quavella ctl --help.
)");

}  // namespace

std::optional<int> handle(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    // Only this position counts: with --backend=demo --help the first argument matches none of the
    // tests below, so the result is empty and no help is printed.
    const std::string_view first = argv[1];
    if (first == "ctl") return ControlClient::run(argc, argv);
    if (first == "--help" || first == "-h") {
        std::cout << Translations::forUser().translate("quavella::CommandLine", kHelp).toStdString();
        return 0;
    }
    if (first == "--version") {
        std::cout << "quavella " << QUAVELLA_VERSION << "\n";
        return 0;
    }
    return std::nullopt;  // Qt's own options (-platform …) go to the application
}

}  // namespace quavella::CommandLine
