#include "ui/shell/SingleInstance.h"

#include "audio/Log.h"
#include "platform/posix/InstanceLock.h"
#include "platform/posix/PeerCredentials.h"
#include "platform/posix/PrivateFolder.h"
#include "platform/posix/UserFolders.h"
#include "ui/shell/ActivationToken.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace quavella {

namespace {
constexpr int kConnectMs = 500;
// How long a later launch keeps trying while the lock holder is still starting up (or shutting down).
constexpr int kHandOverMs = 5000;
constexpr int kRetryMs = 50;
const QByteArray kShowRequest = QByteArrayLiteral("show");
// A request is one short line; a peer that sends more without ending it is not a later launch.
constexpr qsizetype kMaxRequest = 1024;

// "show", or "show <token>", on one line.
QByteArray showRequest(const QString& token) {
    QByteArray request = kShowRequest;
    if (ActivationToken::wellFormed(token)) request += ' ' + token.toLatin1();
    return request + '\n';
}

// The token of a show request's line; empty when it has none, or one that is not plausible.
QString requestedToken(const QByteArray& line) {
    if (line.size() <= kShowRequest.size() || line[kShowRequest.size()] != ' ') return {};
    const QString token = QString::fromLatin1(line.mid(kShowRequest.size() + 1));
    return ActivationToken::wellFormed(token) ? token : QString();
}
}  // namespace

QString SingleInstance::defaultFolder() {
    std::filesystem::path base = UserFolders::runtime();
    if (base.empty()) base = UserFolders::cache();
    if (base.empty()) return {};
    return QString::fromStdString((base / "quavella").string());
}

SingleInstance::SingleInstance(QString folder, QObject* parent, std::chrono::milliseconds silentPeerTimeout)
    : QObject(parent), folder_(std::move(folder)), silentPeerTimeout_(silentPeerTimeout) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) accept(socket);
    });
}

SingleInstance::~SingleInstance() {
    for (const Peer& peer : peers_) {
        peer.socket->disconnect(this);
        delete peer.socket;
    }
}

QString SingleInstance::socketPath() const { return QDir(folder_).filePath(QStringLiteral("quavella.sock")); }

void SingleInstance::accept(QLocalSocket* socket) {
    if (!PeerCredentials::isSameUser(static_cast<int>(socket->socketDescriptor()))) {
        Log::warning("Ignored a connection to the single-instance socket from another user");
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (peers_.size() >= kMaxPeers) drop(peers_.front().socket);
    peers_.push_back({socket, {}});
    QTimer::singleShot(silentPeerTimeout_, socket, [this, socket] { drop(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        const auto peer = std::find_if(peers_.begin(), peers_.end(), [&](const Peer& p) { return p.socket == socket; });
        if (peer == peers_.end()) return;
        peer->received += socket->read(kMaxRequest + 1 - peer->received.size());
        const qsizetype end = peer->received.indexOf('\n');
        if (end < 0 && peer->received.size() <= kMaxRequest) return;  // the rest of the line is still coming
        const QByteArray request = peer->received.left(end);
        drop(socket);
        if (request.startsWith(kShowRequest)) emit showRequested(requestedToken(request));
    });
}

void SingleInstance::drop(QLocalSocket* socket) {
    const auto peer = std::find_if(peers_.begin(), peers_.end(), [&](const Peer& p) { return p.socket == socket; });
    if (peer == peers_.end()) return;  // dropped already
    peers_.erase(peer);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

SingleInstance::Claim SingleInstance::claim() {
    const std::string problem =
        folder_.isEmpty() ? std::string("no folder is known for it (no home folder)")
                          : PrivateFolder::prepare(folder_.toStdString());
    if (!problem.empty()) {
        Log::warning("Not starting, for another running Quavella cannot be ruled out: " + problem);
        return Claim::cannotCheck;
    }
    const std::string lockPath = QDir(folder_).filePath(QStringLiteral("quavella.lock")).toStdString();
    const QDeadlineTimer deadline(kHandOverMs);
    for (;;) {
        lock_ = std::make_unique<InstanceLock>(lockPath);
        switch (lock_->state()) {
        case InstanceLock::State::held:
            return listen();
        case InstanceLock::State::failed:
            Log::warning("Not starting, for another running Quavella cannot be ruled out: " + lock_->problem());
            return Claim::cannotCheck;
        case InstanceLock::State::heldElsewhere:
            break;
        }
        // Another instance holds the lock; it listens as soon as it has it, or it is about to end and
        // release it. Until one of the two happens, keep trying both.
        if (askRunningInstance()) {
            Log::info("Quavella is already running; it was asked to show its panel");
            return Claim::anotherRuns;
        }
        if (deadline.hasExpired()) {
            Log::warning("Another Quavella is running but does not answer");
            return Claim::anotherRuns;
        }
        QThread::msleep(kRetryMs);
    }
}

SingleInstance::Claim SingleInstance::listen() {
    // Whoever holds the lock owns the socket name: a socket left there is from an instance that ended.
    QLocalServer::removeServer(socketPath());
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath()))
        Log::warning("Later launches cannot reach this one: " + server_.errorString().toStdString());
    return Claim::first;
}

bool SingleInstance::askRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kConnectMs)) return false;
    if (!PeerCredentials::isSameUser(static_cast<int>(socket.socketDescriptor()))) {
        Log::warning("The single-instance socket belongs to another user; not using it");
        socket.abort();
        return false;
    }
    socket.write(showRequest(qEnvironmentVariable("XDG_ACTIVATION_TOKEN")));
    socket.waitForBytesWritten(kConnectMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectMs);
    return true;
}

}  // namespace quavella
