#pragma once

#include "storage/ScreenshotRecord.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace quorvex::gui {

// How the gallery renders times: whole seconds in local time, English month abbreviations and
// AM/PM whatever the user's locale.
enum class TimeText {
    Numeric,      // 2024-03-05 14:07
    Short,        // Mar 5, 2024 2:07 PM
    ShortCompact, // Mar 5, 2024 2:07PM (the search text's form)
    WithSeconds,  // Mar 5, 2024 2:07:09 PM
};

QString formatTime(TimePoint time, TimeText form);

// A description as a tile shows it: line breaks as spaces, and longer than 25 UTF-16 units cut
// to at most 22 before "...", never inside a character (a surrogate pair or a base with its
// combining marks).
QString tileDescription(const QString& description);
// The whole description on one line (its line breaks as spaces), or "(No description)".
QString oneLineDescription(const QString& description);

// A tooltip that shows `text` literally even where it looks like markup.
QString plainToolTip(const QString& text);

// Whether the record's issue was filed without its screenshot: the tracker refused the image.
bool lacksAttachment(const ScreenshotRecord& record);

// The mark shown beside "Uploaded" on a record whose issue lacks its screenshot.
QString notAttachedText();

// The tooltip of a record's upload state `status`; for a filed record whose screenshot the
// tracker refused, a second line says that the issue lacks it, and why.
QString uploadToolTip(const ScreenshotRecord& record, const QString& status);

// The address when `text` is a valid http or https URL with a host; otherwise nothing.
std::optional<QUrl> openableUrl(const QString& text);

} // namespace quorvex::gui
