#include "app/Logging.h"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>

#include <cstdio>

namespace quorvex {

Q_LOGGING_CATEGORY(lcApp, "quorvex.app")

namespace {

const char* levelText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug";
    case QtWarningMsg:
        return "Warning";
    case QtCriticalMsg:
        return "Critical";
    case QtFatalMsg:
        return "Fatal";
    case QtInfoMsg:
        return "Info";
    }
    return "";
}

// The query and fragment of every address in a message: they may carry an OAuth state, a
// client id or a key, and Qt prints whole addresses (for one, when it cannot start a browser).
QString withoutUrlSecrets(const QString& message)
{
    static const QRegularExpression address(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://[^\s?#"'<>]*)[?#][^\s"'<>]*)"));
    QString text = message;
    text.replace(address, QStringLiteral("\\1?[redacted]"));
    return text;
}

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray text = withoutUrlSecrets(message).toLocal8Bit();
    // One fprintf per line: stdio locks the stream for the call, so lines logged from the upload
    // worker and the GUI thread never interleave.
    std::fprintf(stderr, "[%s] %s (%s:%u, %s)\n", levelText(type), text.constData(),
                 context.file != nullptr ? context.file : "", static_cast<unsigned>(context.line),
                 context.function != nullptr ? context.function : "");
    std::fflush(stderr);
}

void initializeLogging()
{
    qInstallMessageHandler(messageHandler);
    const QByteArray now = QDateTime::currentDateTime().toString(Qt::TextDate).toLocal8Bit();
    std::fprintf(stdout, "\n=== Quorvex Session Started: %s ===\n", now.constData());
    // Flushed now so the banner heads the session even when stdout is a pipe or a file and
    // stderr lines follow.
    std::fflush(stdout);
}

} // namespace quorvex
