/*
 * Turns screenshot records and their fields into the text the gallery shows: times in fixed
 * English forms built from local time, descriptions flattened to one line and cut for tiles,
 * tooltips that stay literal, and web addresses that may be opened. The tile text builds on the
 * one-line form, and the upload tooltip builds on the attachment check and the plain-tooltip
 * escaping.
 */
#include "gui/GalleryText.h"

#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <ctime>

namespace quorvex::gui {

namespace {

// Indexed by tm_mon, which runs 0 to 11, so January is element 0.
constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// A text of up to 25 units is kept whole; a longer one keeps at most 22, so that with the three
// dots it stays within 25.
constexpr qsizetype TileLimit = 25;
constexpr qsizetype TileKept = 22;

// Left-pads with zeros to `width` without cutting longer numbers: 7 at width 2 gives 07, while
// 2024 at width 2 stays 2024.
void appendNumber(QString& out, int value, int width)
{
    out += QString::number(value).rightJustified(width, QLatin1Char('0'));
}

} // namespace

QString formatTime(TimePoint time, TimeText form)
{
    // Formatted by hand: the gallery renders thousands of these per refresh, and Qt's date
    // formatting follows the user's locale.
    const std::time_t seconds = static_cast<std::time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
    std::tm local{};
    // When the seconds cannot be turned into local time, the result is an empty string rather than
    // a made-up date.
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    QString out;
    out.reserve(24);
    if (form == TimeText::Numeric) {
        appendNumber(out, local.tm_year + 1900, 4);
        out += QLatin1Char('-');
        appendNumber(out, local.tm_mon + 1, 2);
        out += QLatin1Char('-');
        appendNumber(out, local.tm_mday, 2);
        out += QLatin1Char(' ');
        appendNumber(out, local.tm_hour, 2);
        out += QLatin1Char(':');
        appendNumber(out, local.tm_min, 2);
        return out;
    }
    out += QLatin1String(MonthNames[local.tm_mon]);
    out += QLatin1Char(' ');
    out += QString::number(local.tm_mday);
    out += QLatin1String(", ");
    appendNumber(out, local.tm_year + 1900, 4);
    out += QLatin1Char(' ');
    // Hours 0 and 12 both show as 12: 00:30 gives 12:30 AM, and 14:07 gives 2:07 PM.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    out += QString::number(hour12);
    out += QLatin1Char(':');
    appendNumber(out, local.tm_min, 2);
    if (form == TimeText::WithSeconds) {
        out += QLatin1Char(':');
        appendNumber(out, local.tm_sec, 2);
    }
    // Only the compact form drops the space before AM or PM.
    if (form != TimeText::ShortCompact) {
        out += QLatin1Char(' ');
    }
    out += QLatin1String(local.tm_hour < 12 ? "AM" : "PM");
    return out;
}

QString oneLineDescription(const QString& description)
{
    if (description.isEmpty()) {
        return QStringLiteral("(No description)");
    }
    QString text = description;
    // CR LF pairs are replaced first, so that such a line end becomes one space, not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (const QChar breakChar : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029),
                                  QChar(0x0b), QChar(0x0c), QChar(0x85)}) {
        text.replace(breakChar, QLatin1Char(' '));
    }
    return text;
}

QString tileDescription(const QString& description)
{
    QString text = oneLineDescription(description);
    if (text.size() <= TileLimit) {
        return text;
    }
    // Cutting at a grapheme boundary keeps surrogate pairs and base-plus-mark sequences together.
    // For example, when unit 22 is the second half of a surrogate pair, the cut moves back to 21,
    // giving 21 units and the dots.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(TileKept);
    qsizetype cut = TileKept;
    if (!graphemes.isAtBoundary()) {
        cut = graphemes.toPreviousBoundary();
        // toPreviousBoundary returns -1 when no earlier boundary exists; the cut then falls to 0
        // and only the dots remain.
        if (cut < 0) {
            cut = 0;
        }
    }
    return text.left(cut) + QStringLiteral("...");
}

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    // Escaping shows the markup as characters, and pre-wrap keeps the line breaks, such as the
    // second line that uploadToolTip adds.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

bool lacksAttachment(const ScreenshotRecord& record)
{
    // All three must hold: a record that is not uploaded, or that is uploaded without upload info,
    // counts as having its attachment.
    return record.isUploaded && record.uploadInfo && !record.uploadInfo->attachmentFailure.empty();
}

QString notAttachedText()
{
    return QStringLiteral("No Image");
}

QString uploadToolTip(const ScreenshotRecord& record, const QString& status)
{
    if (!lacksAttachment(record)) {
        return plainToolTip(status);
    }
    return plainToolTip(status + QStringLiteral("\nThe screenshot is not attached to the issue: ") +
                        QString::fromStdString(record.uploadInfo->attachmentFailure));
}

std::optional<QUrl> openableUrl(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // The scheme is compared lower-cased, so HTTPS passes; requiring a host rejects forms such as
    // http:path, which parse as valid.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

} // namespace quorvex::gui
