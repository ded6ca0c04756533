#include "ui/SingleInstance.h"

#include "audio/Log.h"
#include "platform/posix/InstanceLock.h"
#include "platform/posix/PeerCredentials.h"
#include "platform/posix/PrivateFolder.h"
#include "ui/ActivationToken.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace quavella {

namespace {
constexpr int kConnectMs = 500;
// How long a later launch keeps trying while the lock holder is still starting up (or shutting down).
constexpr int kHandOverMs = 5000;
constexpr int kRetryMs = 50;
const QByteArray kShowRequest = QByteArrayLiteral("show");

// "show", or "show <token>", on one line.
QByteArray showRequest(const QString& token) {
    QByteArray request = kShowRequest;
    if (ActivationToken::wellFormed(token)) request += ' ' + token.toLatin1();
    return request + '\n';
}

// The token of a show request; empty when it has none, or one that is not plausible.
QString requestedToken(const QByteArray& request) {
    const QByteArray line = request.left(request.indexOf('\n'));
    if (line.size() <= kShowRequest.size() || line[kShowRequest.size()] != ' ') return {};
    const QString token = QString::fromLatin1(line.mid(kShowRequest.size() + 1));
    return ActivationToken::wellFormed(token) ? token : QString();
}
}  // namespace

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).filePath(QStringLiteral("quavella"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quavella-runtime-%1").arg(geteuid()));
}

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) accept(socket);
    });
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const { return QDir(folder_).filePath(QStringLiteral("quavella.sock")); }

void SingleInstance::accept(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerCredentials::isSameUser(static_cast<int>(socket->socketDescriptor()))) {
        Log::warning("Ignored a connection to the single-instance socket from another user");
        socket->abort();
        return;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        const QByteArray request = socket->readAll();
        if (request.startsWith(kShowRequest)) emit showRequested(requestedToken(request));
        socket->disconnectFromServer();
    });
}

bool SingleInstance::claim() {
    const std::string problem = PrivateFolder::prepare(folder_.toStdString());
    if (!problem.empty()) {
        Log::warning("Not checking for another running Quavella: " + problem);
        return true;
    }
    const std::string lockPath = QDir(folder_).filePath(QStringLiteral("quavella.lock")).toStdString();
    const QDeadlineTimer deadline(kHandOverMs);
    for (;;) {
        lock_ = std::make_unique<InstanceLock>(lockPath);
        switch (lock_->state()) {
        case InstanceLock::State::held:
            return listen();
        case InstanceLock::State::failed:
            Log::warning("Not checking for another running Quavella: " + lock_->problem());
            return true;
        case InstanceLock::State::heldElsewhere:
            break;
        }
        // Another instance holds the lock; it listens as soon as it has it, or it is about to end and
        // release it. Until one of the two happens, keep trying both.
        if (askRunningInstance()) {
            Log::info("Quavella is already running; it was asked to show its panel");
            return false;
        }
        if (deadline.hasExpired()) {
            Log::warning("Another Quavella is running but does not answer");
            return false;
        }
        QThread::msleep(kRetryMs);
    }
}

bool SingleInstance::listen() {
    // Whoever holds the lock owns the socket name: a socket left there is from an instance that ended.
    QLocalServer::removeServer(socketPath());
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath()))
        Log::warning("Later launches cannot reach this one: " + server_.errorString().toStdString());
    return true;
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
