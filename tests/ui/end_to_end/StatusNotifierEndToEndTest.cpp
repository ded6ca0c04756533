// The real utility on a StatusNotifier desktop: a session bus of the test's own, a watcher in a process
// of its own (started before the utility, three seconds after it, restarted, or stopped with SIGSTOP as
// a hung panel is), and the utility on the offscreen platform, reached only from outside: over the bus
// as a host reaches it, and through its single-instance socket, whose "show" request answers as soon
// as the main thread is free.

#include "EndToEnd.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <optional>

namespace quavella::testing {
namespace {

// Counts the connections that come and go on a bus: each announces its unique name as it connects.
class ConnectionCounter : public QObject {
    Q_OBJECT
public:
    explicit ConnectionCounter(QDBusConnection& bus) {
        bus.connect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged", this,
                    SLOT(ownerChanged(QString, QString, QString)));
    }
    int connections = 0;

public slots:
    void ownerChanged(const QString& name, const QString& before, const QString&) {
        if (name.startsWith(':') && before.isEmpty()) ++connections;
    }
};

class StatusNotifierEndToEnd : public EndToEnd {
protected:
    QProcess* startWatcher() { return bus.run(QStringLiteral(QUAVELLA_FAKE_WATCHER), {}, "ready"); }

    // Waits for the watcher to print that it registered an item; returns the item's name.
    std::optional<QString> registration(QProcess& watcher, int ms) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            while (watcher.canReadLine()) {
                const QList<QByteArray> words = watcher.readLine().trimmed().split(' ');
                if (words.size() >= 2 && words[0] == "registered") return QString::fromUtf8(words[1]);
            }
            watcher.waitForReadyRead(20);
        }
        return std::nullopt;
    }

    // The single-instance socket, once the utility listens on it.
    QString socketPath() const {
        const QString path = QString::fromStdString((runtime() / "quavella" / "quavella.sock").string());
        return QFileInfo(path).exists() ? path : QString();
    }

    // Sends "show" and waits for the utility to answer by closing the connection; the time that took,
    // or none when there was no socket or no answer within a second.
    std::optional<qint64> probe() {
        const QString path = socketPath();
        if (path.isEmpty()) return std::nullopt;
        QElapsedTimer clock;
        clock.start();
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(1000)) return std::nullopt;
        socket.write("show\n");
        socket.waitForBytesWritten(1000);
        if (socket.state() != QLocalSocket::UnconnectedState && !socket.waitForDisconnected(1000)) return std::nullopt;
        return clock.elapsed();
    }

    QDBusMessage call(const QString& item, const QString& interface, const QString& method,
                      const QVariantList& arguments, const QString& path = QStringLiteral("/StatusNotifierItem")) {
        QDBusMessage message = QDBusMessage::createMethodCall(item.section('/', 0, 0), path, interface, method);
        message.setArguments(arguments);
        return client->call(message, QDBus::Block, 5000);
    }
};

TEST_F(StatusNotifierEndToEnd, RegistersAtOnceShowsItsTitleAndQuitsFromItsMenu) {
    QProcess* watcher = startWatcher();
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(startUtility());
    const std::optional<QString> item = registration(*watcher, 5000);
    ASSERT_TRUE(item) << "the utility never registered its item";
    std::printf("registered %lld ms after launch, as %s\n", static_cast<long long>(launched.elapsed()),
                qPrintable(*item));

    // Running, it polls nobody: no connection opens on the bus while it sits there, through its refresh
    // interval and more. What opened before the round trip has been counted by its end.
    ConnectionCounter counter(*client);
    QTest::qWait(2500);
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(counter.connections, 0);
    bus.connect("a-new-connection");  // which the counter does see
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.connections == 1; }, 2000));

    const QDBusMessage title = call(*item, "org.freedesktop.DBus.Properties", "Get",
                                    {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Title")});
    EXPECT_EQ(title.arguments().value(0).value<QDBusVariant>().variant().toString(), "Quavella");
    // The tooltip, (sa(iiay)ss): what plays where, and that the demo runs because it was asked for.
    const QDBusMessage tip = call(*item, "org.freedesktop.DBus.Properties", "Get",
                                  {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip")});
    const QDBusArgument fields = tip.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QString iconName, tipTitle, description;
    fields.beginStructure();
    fields >> iconName;
    fields.beginArray();
    while (!fields.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        fields.beginStructure();
        fields >> width >> height >> pixels;
        fields.endStructure();
    }
    fields.endArray();
    fields >> tipTitle >> description;
    fields.endStructure();
    EXPECT_EQ(tipTitle, "Quavella");
    EXPECT_EQ(description, "System output: Built-in Speakers\ndemo audio (chosen at start)");
    const QDBusMessage layout = call(*item, "com.canonical.dbusmenu", "GetLayout", {0, 1, QStringList{"label"}},
                                     QStringLiteral("/MenuBar"));
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    EXPECT_EQ(layout.signature(), "u(ia{sv}av)");

    // "Quit" from the host's menu ends the utility, cleanly.
    call(*item, "com.canonical.dbusmenu", "Event",
         {3, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u}, QStringLiteral("/MenuBar"));
    ASSERT_TRUE(utility->waitForFinished(5000));
    EXPECT_EQ(utility->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(utility->exitCode(), 0);
}

// Started in the desktop's language, the utility speaks it on the tray too: the tooltip's note of the
// backend and the menu the host shows.
TEST_F(StatusNotifierEndToEnd, TheTooltipAndTheMenuSpeakTheDesktopsLanguage) {
    const struct {
        std::map<QString, QString> language;
        const char* note;
        const char* open;
        const char* output;
        const char* quit;
    } cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, "Demo-Audio (beim Start gewählt)", "Öffnen",
         "Systemausgabe: Built-in Speakers", "Beenden"},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr_FR:de"}}, "audio de démonstration (choisi au démarrage)",
         "Ouvrir", "Sortie système\u00a0: Built-in Speakers", "Quitter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        QProcess* watcher = startWatcher();
        ASSERT_TRUE(watcher);
        ASSERT_TRUE(startUtility(c.language));
        const std::optional<QString> item = registration(*watcher, 5000);
        ASSERT_TRUE(item) << "the utility never registered its item";

        // (sa(iiay)ss): icon name, pixmaps, title, description.
        const QDBusMessage tip = call(*item, "org.freedesktop.DBus.Properties", "Get",
                                      {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip")});
        const QDBusArgument tipArgument = tip.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
        QString iconName, title, description;
        tipArgument.beginStructure();
        tipArgument >> iconName;
        tipArgument.beginArray();
        while (!tipArgument.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            tipArgument.beginStructure();
            tipArgument >> width >> height >> pixels;
            tipArgument.endStructure();
        }
        tipArgument.endArray();
        tipArgument >> title >> description;
        tipArgument.endStructure();
        EXPECT_EQ(title, "Quavella");
        EXPECT_EQ(description, QString::fromUtf8(c.output) + "\n" + QString::fromUtf8(c.note));

        const auto label = [&](int id) {
            const QDBusMessage reply = call(*item, "com.canonical.dbusmenu", "GetProperty", {id, QStringLiteral("label")},
                                            QStringLiteral("/MenuBar"));
            return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
        };
        EXPECT_EQ(label(1), c.open);
        EXPECT_EQ(label(2), QString(c.output));
        EXPECT_EQ(label(3), c.quit);

        ASSERT_TRUE(stopUtility());
        PrivateSessionBus::stop(*watcher);
    }
}

TEST_F(StatusNotifierEndToEnd, APanelThatStartsThreeSecondsLaterOrRestartsGetsTheItem) {
    ASSERT_TRUE(startUtility());
    QTest::qWait(3000);
    QProcess* watcher = startWatcher();
    ASSERT_TRUE(watcher);
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_TRUE(registration(*watcher, 1000)) << "no registration within a second of the watcher's start";
    std::printf("registered %lld ms after the late watcher started\n", static_cast<long long>(sinceStart.elapsed()));

    PrivateSessionBus::stop(*watcher);
    QProcess* restarted = startWatcher();
    ASSERT_TRUE(restarted);
    sinceStart.restart();
    ASSERT_TRUE(registration(*restarted, 1000)) << "no registration within a second of the restart";
    std::printf("registered %lld ms after the restart\n", static_cast<long long>(sinceStart.elapsed()));
}

TEST_F(StatusNotifierEndToEnd, AHungPanelNeverFreezesTheUtility) {
    QProcess* watcher = startWatcher();
    ASSERT_TRUE(watcher);
    ::kill(static_cast<pid_t>(watcher->processId()), SIGSTOP);
    ASSERT_TRUE(startUtility());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !socketPath().isEmpty(); }, 5000));

    // Probed for four seconds: across the start-up, the pending registration and the fallback to a
    // window after three seconds without a tray.
    qint64 slowest = 0;
    int answered = 0;
    QElapsedTimer span;
    span.start();
    while (span.elapsed() < 4000) {
        const std::optional<qint64> took = probe();
        ASSERT_TRUE(took) << "no answer after " << span.elapsed() << " ms";
        slowest = std::max(slowest, *took);
        ++answered;
        QTest::qWait(100);
    }
    std::printf("%d show requests answered, the slowest in %lld ms\n", answered, static_cast<long long>(slowest));
    EXPECT_LT(slowest, 200);

    // The panel comes back to life: the registration it had queued goes through.
    ::kill(static_cast<pid_t>(watcher->processId()), SIGCONT);
    EXPECT_TRUE(registration(*watcher, 2000));
}

}  // namespace
}  // namespace quavella::testing

#include "StatusNotifierEndToEndTest.moc"
