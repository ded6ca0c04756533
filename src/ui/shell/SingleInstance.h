#pragma once
// One utility per user session. An exclusive lock decides which launch is the first; the first listens
// on a local socket, and a later launch asks it to show its panel and then exits, so that no
// application is ever routed twice. Lock and socket live in a folder that only the user can enter,
// and only a peer running as the same user is listened to or spoken to. The request carries the later
// launch's activation token, when its launcher gave it one, so that the panel may come forward on
// Wayland. A peer that connects and says nothing is dropped after a while, and only a few are held at
// once: a program that opens connections and leaves them open costs no more than those few.

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>

class QLocalSocket;

namespace quavella {

class InstanceLock;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // How long a peer may take to send its request.
    static constexpr std::chrono::milliseconds kSilentPeerTimeout{2000};
    // Peers held at once; a newer one pushes the oldest out.
    static constexpr std::size_t kMaxPeers = 16;

    enum class Claim {
        first,           // this process runs, and now listens
        anotherRuns,     // another instance holds the lock; it was asked to show its panel
        cannotCheck,     // no private folder or lock could be had: this one must not run (said in the log)
    };

    // "quavella" in XDG_RUNTIME_DIR when the session has a private one, otherwise in the user's cache
    // folder (~/.cache): never in a folder that other users can write to. Empty when neither is known.
    static QString defaultFolder();

    explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr,
                            std::chrono::milliseconds silentPeerTimeout = kSilentPeerTimeout);
    ~SingleInstance() override;

    Claim claim();

    QString socketPath() const;

signals:
    // The token is empty when the later launch had none, or none that looked like one.
    void showRequested(const QString& activationToken);

private:
    Claim listen();
    bool askRunningInstance();
    void accept(QLocalSocket* socket);
    void drop(QLocalSocket* socket);

    struct Peer {
        QLocalSocket* socket;
        QByteArray received;  // the request so far
    };

    QString folder_;
    std::chrono::milliseconds silentPeerTimeout_;
    std::unique_ptr<InstanceLock> lock_;
    QLocalServer server_;
    std::list<Peer> peers_;  // oldest first; each socket is deleted once dropped
};

}  // namespace quavella
