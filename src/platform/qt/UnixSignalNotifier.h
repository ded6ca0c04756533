#pragma once
// Turns Unix signals (SIGTERM, SIGINT) into a Qt signal on the main thread, so that the utility quits the normal
// way: its event loop ends and everything is torn down and saved in order. The handler only writes the signal's
// number to a pipe that the event loop watches. One instance at a time.

#include <QObject>

#include <initializer_list>
#include <memory>

class QSocketNotifier;

namespace quavella {

class UnixSignalNotifier : public QObject {
    Q_OBJECT
public:
    // Catches these signals from now on. Must be created on the main thread, after the application object.
    explicit UnixSignalNotifier(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~UnixSignalNotifier() override;  // puts the previous handlers back

signals:
    // From the event loop, once per arrival.
    void received(int signalNumber);

private:
    void drain();

    struct Handlers;
    std::unique_ptr<Handlers> previous_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quavella
