#include "app/SingleInstance.h"

#include "app/HandOver.h"
#include "app/InstanceLock.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>

namespace quorvex {

namespace {

// A command word is a few bytes; anything longer is not one of ours.
constexpr qint64 maxCommandBytes = 64;

void warnNoServer()
{
    std::fputs("Warning: Failed to start local server for single instance control\n", stderr);
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

bool SingleInstance::isAnotherInstanceRunning(const QString& commandWord, QString* errorText)
{
    if (handOverCommandWord(commandWord.toLatin1())) {
        return true;
    }
    // Nobody answered: the lock decides, so an instance that is still starting (or runs the
    // console wizard) is not joined by a second one.
    switch (InstanceLock::acquire()) {
    case InstanceLock::Outcome::Acquired:
        return false;
    case InstanceLock::Outcome::HeldElsewhere:
        return true;
    case InstanceLock::Outcome::Failed:
        break;
    }
    if (errorText != nullptr) {
        *errorText = InstanceLock::errorString();
    }
    return false;
}

void SingleInstance::startServer()
{
    // Only the holder of the instance lock may replace a socket left behind by a dead instance.
    if (InstanceLock::acquire() != InstanceLock::Outcome::Acquired) {
        warnNoServer();
        return;
    }
    localServer = new QLocalServer(this);
    localServer->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = InstanceLock::socketPath();
    QLocalServer::removeServer(path);
    if (!localServer->listen(path)) {
        warnNoServer();
        return;
    }
    connect(localServer, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

void SingleInstance::closeServer()
{
    if (localServer) {
        localServer->close();
    }
}

void SingleInstance::onNewConnection()
{
    if (!localServer) {
        return;
    }
    QLocalSocket* connection = localServer->nextPendingConnection();
    if (!connection) {
        return;
    }
    connect(connection, &QLocalSocket::readyRead, this,
            [this, connection] { dispatchCommand(connection); });
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    // The word may have arrived before the connection was taken.
    if (connection->bytesAvailable() > 0) {
        dispatchCommand(connection);
    }
}

void SingleInstance::dispatchCommand(QLocalSocket* connection)
{
    if (!connection->isOpen()) {
        return;
    }
    const QByteArray word = connection->read(maxCommandBytes);
    const bool oversized = connection->bytesAvailable() > 0;
    // One word per connection: whatever the chunk held, this connection is done with, so nothing
    // piles up when `--capture` sits behind a desktop shortcut.
    connection->disconnect(this);
    connection->close();
    connection->deleteLater();
    if (oversized) {
        return;
    }
    if (word == "capture") {
        emit captureRequested();
    } else if (word == "select-profile") {
        emit profileSelectorRequested();
    } else if (word == "settings") {
        emit settingsRequested();
    } else if (word == "redo") {
        emit redoRequested();
    }
}

} // namespace quorvex
