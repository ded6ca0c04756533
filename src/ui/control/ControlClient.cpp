/*
 * Turns one command line into one blocking call on the session bus and the answer into printed
 * text and an exit code. run() parses first, so usage errors, help and version are settled before
 * an application object or a bus connection exists. For the rest, request() builds the message,
 * and the reply goes to failed() or, for a status, to printStatus(); the other commands succeed
 * without output. Parse errors and D-Bus error messages are escaped before they reach the
 * terminal.
 */
#include "ui/control/ControlClient.h"

#include "control/CtlCommandLine.h"
#include "control/StatusDocument.h"
#include "control/TerminalText.h"
#include "ui/control/ControlBus.h"
#include "ui/control/ControlStep.h"
#include "ui/i18n/Translations.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include <iostream>

namespace quavella::ControlClient {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

const char kNotRunning[] = "Quavella is not running";

QDBusMessage call(const char* method, const QVariantList& arguments = {}) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(ControlBus::kService, ControlBus::kPath, ControlBus::kInterface, method);
    message.setArguments(arguments);
    message.setAutoStartService(false);  // nothing is started for us: not running is an answer
    return message;
}

// Keeps the steps in the order of command.changes. The list travels inside a QVariant, which
// QtDBus can marshal only once ControlStep::registerType() has run; run() does that before it
// calls request().
QVariantList setArguments(const CtlCommand& command) {
    ControlSteps steps;
    for (const auto& [option, value] : command.changes)
        steps.push_back({QString::fromStdString(option), QString::fromStdString(value)});
    return {QString::fromStdString(command.app), QVariant::fromValue(steps)};
}

// Help and version do not get this far, because run() answers them before it connects. The empty
// message after the switch is there only for those two kinds.
QDBusMessage request(const CtlCommand& command) {
    switch (command.kind) {
        case CtlCommand::Kind::status: return call("Status");
        case CtlCommand::Kind::set: return call("SetApp", setArguments(command));
        case CtlCommand::Kind::output: return call("SelectSystemOutput", {QString::fromStdString(command.uid)});
        case CtlCommand::Kind::keep: return call("SetKeepOutput", {command.on});
        case CtlCommand::Kind::launchAtLogin: return call("SetLaunchAtLogin", {command.on});
        case CtlCommand::Kind::resetApps: return call("ResetApps");
        case CtlCommand::Kind::show: return call("Show");
        case CtlCommand::Kind::help:
        case CtlCommand::Kind::version: break;
    }
    return {};
}

// Prints the reason and picks the exit code. With auto-start off, the bus reports a missing
// service as ServiceUnknown, which reads here as "not running" rather than as a failed request.
int failed(const QDBusMessage& reply) {
    const QDBusError error(reply);
    switch (error.type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::Disconnected: std::cerr << kNotRunning << "\n"; return kFailure;
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut: std::cerr << "Quavella did not answer\n"; return kFailure;
        default: break;
    }
    // QDBusError has no enum value of its own for this error, so it passes the switch through
    // default and has to be told by its name.
    if (error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        std::cerr << kNotRunning << "\n";
        return kFailure;
    }
    // The message may name apps and devices, whose names come from other programs.
    std::cerr << TerminalText::escaped(error.message().toStdString()) << "\n";
    // A request the service finds malformed exits with 2, like one the local parser rejects; an
    // unknown app or device exits with 1.
    return error.name() == QLatin1String(ControlBus::kInvalidArgs) ? kUsage : kFailure;
}

int printStatus(const QDBusMessage& reply, bool json) {
    // value(0) gives an invalid QVariant when the reply has no argument, so the document is then
    // empty instead of the access asserting.
    const std::string document = reply.arguments().value(0).toString().toStdString();
    if (json) {
        std::cout << document << "\n";
        return kSuccess;
    }
    const auto table = StatusDocument::table(document);
    if (!table) {
        std::cerr << "Quavella answered with a status that does not read as JSON\n";
        return kFailure;
    }
    std::cout << *table;
    return kSuccess;
}

}  // namespace

int run(int argc, char** argv) {
    // Needs argc of at least 2, or the range would start behind its end. "quavella ctl status" has
    // argc 3 and leaves one argument, "status".
    const std::vector<std::string> args(argv + 2, argv + argc);
    const CtlCommandLine::Parsed parsed = CtlCommandLine::parse(args);
    if (!parsed.command) {
        std::cerr << "quavella ctl: " << TerminalText::escaped(parsed.error) << " (see quavella ctl --help)\n";
        return kUsage;
    }
    const CtlCommand& command = *parsed.command;
    if (command.kind == CtlCommand::Kind::help) {
        // The help is for people, in their language; everything else stays English for scripts.
        const std::string help(CtlCommandLine::help());
        std::cout << Translations::forUser().translate("quavella::CtlCommandLine", help.c_str()).toStdString();
        return kSuccess;
    }
    if (command.kind == CtlCommand::Kind::version) {
        std::cout << "quavella " << QUAVELLA_VERSION << "\n";
        return kSuccess;
    }

    QCoreApplication application(argc, argv);  // QtDBus wants one; no display is needed
    ControlStep::registerType();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const std::string why = TerminalText::escaped(bus.lastError().message().toStdString());
        std::cerr << kNotRunning << " (no session bus: " << why << ")\n";
        return kFailure;
    }
    const QDBusMessage reply = bus.call(request(command), QDBus::Block, ControlBus::kCallTimeoutMs);
    // A timeout or a lost connection also comes back as an error message made by QtDBus, so this
    // one test covers both those and the service's own errors.
    if (reply.type() != QDBusMessage::ReplyMessage) return failed(reply);
    if (command.kind == CtlCommand::Kind::status) return printStatus(reply, command.json);
    return kSuccess;
}

}  // namespace quavella::ControlClient
