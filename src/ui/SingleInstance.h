#pragma once
// One utility per user session. An exclusive lock decides which launch is the first; the first listens
// on a local socket, and a later launch asks it to show its panel and then exits, so that no
// application is ever routed twice. Lock and socket live in a folder that only the user can enter,
// and only a peer running as the same user is listened to or spoken to. The request carries the later
// launch's activation token, when its launcher gave it one, so that the panel may come forward on
// Wayland.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>

namespace quavella {

class InstanceLock;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // "quavella" in XDG_RUNTIME_DIR when the session has one, otherwise a folder named by user ID in the
    // temporary folder.
    static QString defaultFolder();

    explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is to run: it is the first (and now listens), or the folder cannot be made
    // private, in which case it runs without the check and says so in the log. False when another
    // instance holds the lock; it has been asked to show its panel.
    bool claim();

    QString socketPath() const;

signals:
    // The token is empty when the later launch had none, or none that looked like one.
    void showRequested(const QString& activationToken);

private:
    bool listen();
    bool askRunningInstance();
    void accept(class QLocalSocket* socket);

    QString folder_;
    std::unique_ptr<InstanceLock> lock_;
    QLocalServer server_;
};

}  // namespace quavella
