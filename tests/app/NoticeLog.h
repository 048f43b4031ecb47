#pragma once

#include "gui/NotificationType.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace quorvex::test {

// The controller shows its notices as "Notification (<type>): <title>: <message>" debug lines;
// this keeps them as "type|title|message" while installed as the message handler.
inline QStringList loggedNotices;
inline QtMessageHandler previousHandler = nullptr;

inline void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    static const QRegularExpression line(QStringLiteral(R"(^Notification \((\d+)\): (.*?): (.*)$)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = line.match(text);
    if (match.hasMatch()) {
        loggedNotices << match.captured(1) + '|' + match.captured(2) + '|' + match.captured(3);
    }
    if (type != QtDebugMsg && previousHandler) {
        previousHandler(type, context, text);
    }
}

inline QString notice(NotificationType type, const QString& title, const QString& message)
{
    return QString::number(int(type)) + '|' + title + '|' + message;
}

} // namespace quorvex::test
