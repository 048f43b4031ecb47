#pragma once

#include <QMessageLogContext>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QtGlobal>

#include <string>

// Collects the messages logged through Qt while it lives, one line each, in place of the handler
// in use: the test reads the diagnostics that go through the message handler as text, whichever
// handler the process runs with. One at a time.
class MessageCapture {
public:
    MessageCapture()
    {
        QMutexLocker lock(&mutex());
        current() = this;
        m_previous = qInstallMessageHandler(&MessageCapture::record);
    }
    ~MessageCapture() { restore(); }

    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    std::string text()
    {
        restore();
        return m_text;
    }

    // Whether `part` was logged so far, from any thread; the capture goes on.
    bool contains(const std::string& part)
    {
        QMutexLocker lock(&mutex());
        return m_text.find(part) != std::string::npos;
    }

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&mutex());
        if (current() != nullptr) {
            current()->m_text += message.toStdString() + '\n';
        }
    }

    void restore()
    {
        QMutexLocker lock(&mutex());
        if (current() == this) {
            qInstallMessageHandler(m_previous);
            current() = nullptr;
        }
    }

    static QMutex& mutex()
    {
        static QMutex instance;
        return instance;
    }
    static MessageCapture*& current()
    {
        static MessageCapture* instance = nullptr;
        return instance;
    }

    QtMessageHandler m_previous = nullptr;
    std::string m_text;
};
