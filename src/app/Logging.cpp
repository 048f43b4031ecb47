#include "app/Logging.h"

#include "util/Utf8.h"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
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

// Every character that would end the line, cut it short (a NUL ends a C string) or disguise it
// on a terminal (an escape sequence, a bidirectional override) as a visible escape, so that a
// message is one whole line whatever text it quotes.
QString visible(const QString& message)
{
    const auto hidden = [](char16_t c) { return utf8::isHidden(c); };
    if (std::none_of(message.begin(), message.end(),
                     [&](QChar c) { return hidden(c.unicode()); })) {
        return message;
    }
    QString text;
    text.reserve(message.size() + 16);
    for (const QChar c : message) {
        const char16_t code = c.unicode();
        if (!hidden(code)) {
            text += c;
        } else if (code == 0) {
            text += QLatin1String("\\0");
        } else if (code == '\n') {
            text += QLatin1String("\\n");
        } else if (code == '\r') {
            text += QLatin1String("\\r");
        } else if (code == '\t') {
            text += QLatin1String("\\t");
        } else {
            text += QLatin1String(code < 0x100 ? "\\x" : "\\u") +
                    QString::number(code, 16).toUpper().rightJustified(code < 0x100 ? 2 : 4,
                                                                       QLatin1Char('0'));
        }
    }
    return text;
}

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray text = visible(withoutUrlSecrets(message)).toLocal8Bit();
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
