#pragma once

#include "util/Result.h"

#include <QObject>
#include <QString>

#include <csignal>
#include <initializer_list>
#include <utility>
#include <vector>

class QSocketNotifier;

namespace quorvex {

// Brings termination signals onto the event loop, so that they end the program the way the
// tray's Exit does. The handler only writes the signal's number into a socket pair (the one
// thing it may safely do); a notifier on the other end emits `received` on the thread that made
// this object. One instance may be installed at a time; the destructor restores the signals'
// earlier handling.
class SignalExit : public QObject {
    Q_OBJECT

public:
    explicit SignalExit(QObject* parent = nullptr);
    ~SignalExit() override;
    SignalExit(const SignalExit&) = delete;
    SignalExit& operator=(const SignalExit&) = delete;

    // Catches `signalNumbers`, except any the process inherited as ignored (nohup, a background
    // job of a script), which stay ignored. Fails with the reason when the socket pair or a
    // handler cannot be had, or another instance is installed; nothing is changed then.
    Result<void, QString> install(std::initializer_list<int> signalNumbers = {SIGTERM, SIGINT,
                                                                              SIGHUP});

    // "SIGTERM", "SIGINT", "SIGHUP"; "signal N" for others.
    static QString signalName(int signalNumber);

signals:
    void received(int signalNumber);

private:
    void readPending();
    void uninstall();

    int pair[2] = {-1, -1};
    QSocketNotifier* notifier = nullptr;
    std::vector<std::pair<int, struct sigaction>> previous;
};

} // namespace quorvex
