#pragma once
// One utility per user session: the first launch listens on a per-user local socket; a later launch
// asks it to show its panel and then exits, so that no application is ever routed twice.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace quavella {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The per-user name: in XDG_RUNTIME_DIR when the session has one, otherwise by user ID.
    static QString defaultName();

    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);

    // True when this process is the first: it now listens. False when another instance answered and
    // was asked to show its panel.
    bool claim();

signals:
    void showRequested();

private:
    bool askRunningInstance();

    QString name_;
    QLocalServer server_;
};

}  // namespace quavella
