/*
 * Builds a frameless, modal notice that shows its title as a heading label inside the box and
 * keeps any path in its plain text on one line. The text goes through unbrokenPaths before the
 * base box stores it. showEvent reserves room above the layout from the heading's measured height,
 * and resizeEvent then stretches the heading across the width. The static helpers run a box on the
 * stack and return once it closes.
 */
#include "gui/NoticeBox.h"

#include "gui/FramelessDialog.h"

#include <QLabel>
#include <QRegularExpression>
#include <QShowEvent>

namespace quorvex::gui {

namespace {

// Room around the heading, as a confirmation has around its title; below it, the layout keeps
// a margin of its own.
constexpr int HeadingMargin = 24;
// U+2060 WORD JOINER: no line break here.
constexpr char16_t WordJoiner = 0x2060;

} // namespace

NoticeBox::NoticeBox(Icon icon, const QString& title, const QString& text, QWidget* parent)
    : QMessageBox(icon, title, unbrokenPaths(text), Ok, parent)
{
    setWindowFlags(FramelessDialog::frameFlags);
    setTextFormat(Qt::PlainText);
    heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("noticeTitle"));
    heading->setTextFormat(Qt::PlainText);
}

// Each run of non-space characters that holds a "/" gets a word joiner between every two of its
// characters; text between runs is copied as it is. For "see a/b now" the result is "see ", then
// a, joiner, "/", joiner, b, then " now".
QString NoticeBox::unbrokenPaths(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("\\S*/\\S*"));
    QString out;
    qsizetype copied = 0;
    for (auto match = word.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        out += text.mid(copied, found.capturedStart() - copied);
        const QString path = found.captured();
        for (qsizetype at = 0; at < path.size(); ++at) {
            out += path.at(at);
            if (at + 1 < path.size()) {
                out += QChar(WordJoiner);
            }
        }
        copied = found.capturedEnd();
    }
    out += text.mid(copied);
    return out;
}

void NoticeBox::showEvent(QShowEvent* event)
{
    // The heading takes the room above the box's own layout.
    heading->adjustSize();
    // A heading 27 px high, for example, gives a top margin of 24 + 27 = 51.
    setContentsMargins(0, HeadingMargin + heading->height(), 0, 0);
    QMessageBox::showEvent(event);
}

void NoticeBox::resizeEvent(QResizeEvent* event)
{
    QMessageBox::resizeEvent(event);
    heading->setGeometry(HeadingMargin, HeadingMargin, width() - 2 * HeadingMargin,
                         heading->sizeHint().height());
}

void NoticeBox::information(QWidget* parent, const QString& title, const QString& text)
{
    NoticeBox(Information, title, text, parent).exec();
}

void NoticeBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    NoticeBox(Warning, title, text, parent).exec();
}

void NoticeBox::critical(QWidget* parent, const QString& title, const QString& text)
{
    NoticeBox(Critical, title, text, parent).exec();
}

} // namespace quorvex::gui
