/*
 * Turns the words of a command line into a CtlCommand or a one-line usage error, without
 * contacting the program it controls. The first word picks the handler, and the helpers get the
 * whole list, so args[0] is the command's own name and its arguments begin at args[1]. The values
 * given to set are run through AppChange::parse, which makes a malformed one a usage error;
 * whether the app or device exists is not checked here.
 */
#include "control/CtlCommandLine.h"

#include "control/AppChange.h"

#include <array>
#include <optional>

namespace quavella::CtlCommandLine {
namespace {

// Marks a text for the translators (their tools read it as Qt's QT_TRANSLATE_NOOP); `quavella ctl --help`
// prints it in the user's language. Everything else that ctl prints stays English for scripts.
#define QUAVELLA_TRANSLATABLE(context, text) text

constexpr std::string_view kHelp = QUAVELLA_TRANSLATABLE("quavella::CtlCommandLine", R"(Usage: quavella ctl COMMAND [ARGUMENTS]

Controls the running Quavella: the same changes as in its panel, stored and shown there at once.

Commands:
  status [--json]           devices, the system output and every app with its settings
  set APP OPTION...         change one app; the options apply in the order given:
      --volume V              0.5 or 50% sets the volume, +5% or -0.1 changes it: a number
                              from 0 to 1.5, or a percentage (the volume stays within 0 to 150%)
      --mute on|off|toggle
      --output UID|system     play on that device (a UID from status), or follow the system output
      --channels stereo|left|right
  output UID                make that device the system output
  keep on|off               keep the system output after login, wake and replugging
  launch-at-login on|off    start Quavella when you log in
  reset-apps                forget the settings of every app
  show                      open the panel
  --help, --version

APP is an app's key (see status) or its name or the start of it, in any case, as long as that fits
one app only. "--" ends the options: quavella ctl set --volume 50% -- -app names the app "-app".

Exit status: 0 on success; 1 when Quavella is not running or the request fails; 2 for a usage error.

Example, for a key binding: quavella ctl set firefox --volume +5%
)");

// Lets the form with a space recognise an option before the next word is taken as its value. The
// names must agree with those AppChange::parse accepts.
constexpr std::array<std::string_view, 4> kSetOptions = {"volume", "mute", "output", "channels"};

Parsed failure(std::string error) { return {std::nullopt, std::move(error)}; }
Parsed success(CtlCommand command) { return {std::move(command), {}}; }

// "on" or "off" as the command's only argument.
Parsed onOffCommand(CtlCommand::Kind kind, const std::vector<std::string>& args) {
    // The size is tested first, so args[1] is read only when it exists; args[0] does, since parse
    // refuses an empty list.
    if (args.size() != 2 || (args[1] != "on" && args[1] != "off")) return failure(args[0] + " takes on or off");
    CtlCommand command;
    command.kind = kind;
    command.on = args[1] == "on";
    return success(command);
}

Parsed noArguments(CtlCommand::Kind kind, const std::vector<std::string>& args) {
    if (args.size() != 1) return failure(args[0] + " takes no arguments");
    CtlCommand command;
    command.kind = kind;
    return success(command);
}

// The app and the options, in any order; "--" ends the options, so that an app whose key starts with "-" can
// be named after it.
Parsed setCommand(const std::vector<std::string>& args) {
    CtlCommand command;
    command.kind = CtlCommand::Kind::set;
    // Optional rather than an empty string, so that a second app word is noticed even when the
    // first was empty.
    std::optional<std::string> app;
    bool options = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Only the first "--" is a separator; a later one is taken as the app.
        if (options && word == "--") {
            options = false;
            continue;
        }
        // There is room for one app word, so a name of two words that the shell has split fails
        // here.
        if (!options || !word.starts_with("-")) {
            if (app) return failure("unexpected \"" + word + "\" after set " + *app);
            app = word;
            continue;
        }
        // A single dash starts no option, so "-5%" on its own is refused; it is a value only
        // straight after its option.
        if (!word.starts_with("--"))
            return failure("unknown option " + word + " (an app whose key starts with - goes after --)");
        std::string option = word.substr(2);
        std::string value;
        // Split at the first "=", so the value may hold more of them: "--output=a=b" gives
        // "output" and "a=b". An unknown name in this form is left to AppChange::parse.
        if (const auto equals = option.find('='); equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        } else {
            // Checked before a value is looked for, so that a mistyped option in last place is
            // reported as unknown and not as lacking a value.
            bool known = false;
            for (std::string_view name : kSetOptions) known = known || option == name;
            if (!known) return failure("unknown option " + word + " (--volume, --mute, --output or --channels)");
            if (i + 1 == args.size()) return failure(word + " needs a value");
            value = args[++i];  // taken whatever it looks like: "-5%" is a value
        }
        std::string error;
        // Parsed only to find errors. The texts are what is kept, since a step such as "+5%" can
        // be worked out only against the app's current volume.
        if (!AppChange::parse(option, value, error)) return failure(error);
        command.changes.emplace_back(std::move(option), std::move(value));
    }
    // Looked at after the loop because options may come before the app; a bad option is therefore
    // reported ahead of a missing app.
    if (!app) return failure("set needs an app, then options");
    command.app = *app;
    if (command.changes.empty()) return failure("set needs at least one of --volume, --mute, --output, --channels");
    return success(command);
}

}  // namespace

Parsed parse(const std::vector<std::string>& args) {
    if (args.empty()) return failure("a command is missing");
    const std::string& name = args[0];
    CtlCommand command;
    if (name == "--help" || name == "-h" || name == "help") return noArguments(CtlCommand::Kind::help, args);
    if (name == "--version") return noArguments(CtlCommand::Kind::version, args);
    if (name == "status") {
        command.kind = CtlCommand::Kind::status;
        if (args.size() == 2 && args[1] == "--json")
            command.json = true;
        else if (args.size() != 1)
            return failure("status takes only --json");
        return success(command);
    }
    if (name == "set") return setCommand(args);
    if (name == "output") {
        // "--" may come first, for a UID that starts with "-".
        const std::size_t first = args.size() == 3 && args[1] == "--" ? 2 : 1;
        // For "output -- -x" first is 2 and three words are needed; otherwise it is 1 and two are.
        // The size test has to come before args[first], which would be out of range for a bare
        // "output".
        if (args.size() != first + 1 || args[first].empty()) return failure("output takes one device UID");
        command.kind = CtlCommand::Kind::output;
        command.uid = args[first];
        return success(command);
    }
    if (name == "keep") return onOffCommand(CtlCommand::Kind::keep, args);
    if (name == "launch-at-login") return onOffCommand(CtlCommand::Kind::launchAtLogin, args);
    if (name == "reset-apps") return noArguments(CtlCommand::Kind::resetApps, args);
    if (name == "show") return noArguments(CtlCommand::Kind::show, args);
    return failure("unknown command \"" + name + "\"");
}

std::string_view help() { return kHelp; }

}  // namespace quavella::CtlCommandLine
