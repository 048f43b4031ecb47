#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace quorvex {

// One instance a user: a second start hands its command word to the running instance over a
// local socket and ends; the running instance hears the words and asks for the command. The
// instance lock decides when nobody answers.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject* parent = nullptr);

    // True when another instance runs (and, where it answered, has been handed `commandWord`);
    // false when this process is the first and now holds the instance lock, or when the lock
    // cannot be tried at all, which `errorText` then explains.
    static bool isAnotherInstanceRunning(const QString& commandWord, QString* errorText = nullptr);

    // Listens for later starts; without the instance lock or the socket it warns on the standard
    // error stream, and this instance runs unreachable.
    void startServer();
    // Stops listening, which unlinks the socket: before the lock goes, so that the next
    // instance's socket is never the one taken away.
    void closeServer();

public slots:
    void onNewConnection();

signals:
    // One for each command word heard, each delivered through the event loop.
    void captureRequested();
    void profileSelectorRequested();
    void settingsRequested();
    void redoRequested();

private:
    void dispatchCommand(QLocalSocket* connection);

    QLocalServer* localServer = nullptr;
};

} // namespace quorvex
