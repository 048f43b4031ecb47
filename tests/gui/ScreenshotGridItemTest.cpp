/*
 * Tests ScreenshotGridItem, a tile built from a ScreenshotRecord. Each test makes a record with
 * recordWith, finds the tile's child widgets by object name, and checks several things: caption
 * truncation and width elision, tooltips, accessible names, date text, upload badges, which
 * signals clicks emit, thumbnail states, hover colours and updateEntry. Where sizes or colours
 * come from ScreenshotGridItem::styleSheetText(), the sheet is set on the tile or its parent
 * before checking. The pixel checks read grabbed images.
 */
#include "gui/ScreenshotGridItem.h"
#include "gui/Palette.h"

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

using namespace quorvex;
using quorvex::gui::ScreenshotGridItem;

namespace {

ScreenshotRecord recordWith(const std::string& description)
{
    // The id, filename and capture time are fixed, so only the description varies between tests.
    ScreenshotRecord record;
    record.id = "3f1c2a9e-0000-4000-8000-000000000001";
    record.filename = "screenshot_20240305_140709_000.png";
    record.description = description;
    // 2024-03-05 14:07:09 in Berlin (UTC+1).
    record.capturedAt = TimePoint(std::chrono::seconds(1709644029));
    return record;
}

QLabel* label(QWidget& tile, const char* name)
{
    // Returns null when no QLabel child has that object name.
    return tile.findChild<QLabel*>(QLatin1String(name));
}

// What a tooltip shows: rich text rendered, plain text as it is.
QString shownToolTip(const QString& tip)
{
    // mightBeRichText is a heuristic. Plain tips are returned unchanged, so literal markup in a
    // plain tip still compares equal.
    if (!Qt::mightBeRichText(tip)) {
        return tip;
    }
    QTextDocument document;
    document.setHtml(tip);
    // Rich tips are rendered to plain text, so escaped characters such as &lt; compare as the
    // characters a user sees.
    return document.toPlainText();
}

// Pixels painted in the warning colour, as a text's strokes in it.
int warningInk(QWidget& tile)
{
    // Converting to RGB32 gives every pixel the same opaque format before comparing.
    const QImage image = tile.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // palette::warning is a colour string that QColor parses.
    const QColor warning{QLatin1String(gui::palette::warning)};
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A tolerance under 24 per channel also counts anti-aliased edge pixels; each match
            // adds 1.
            count += std::abs(pixel.red() - warning.red()) < 24 &&
                     std::abs(pixel.green() - warning.green()) < 24 &&
                     std::abs(pixel.blue() - warning.blue()) < 24;
        }
    }
    return count;
}

} // namespace

class ScreenshotGridItemTest : public QObject {
    Q_OBJECT

private slots:
    void descriptionText_data();
    void descriptionText();
    void captionElidedByItsWidth_data();
    void captionElidedByItsWidth();
    void dateInEnglishWhateverTheLocale();
    void uploadState_data();
    void uploadState();
    void clicks_data();
    void clicks();
    void thumbnailStates();
    void hoverColours();
    void updateEntryKeepsThumbnailAndCheck();
};

void ScreenshotGridItemTest::descriptionText_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("shown");
    // What the tile's check box is named after: the whole description on one line.
    QTest::addColumn<QString>("whole");
    // 25 and 26 units sit on either side of the limit: 25 stay whole, while 26 become 22 units
    // plus "...", 25 characters in all.
    const QString u25 = QString(25, QLatin1Char('a'));
    const QString u26 = QString(26, QLatin1Char('b'));
    QTest::newRow("25 units whole") << u25 << u25 << u25;
    QTest::newRow("26 units cut") << u26 << QString(22, QLatin1Char('b')) + "..." << u26;
    // An empty description shows a placeholder, which also names the check box.
    QTest::newRow("empty") << QString() << "(No description)"
                           << "(No description)";
    // An emoji (two units) over the 22nd unit is left out whole, not split.
    const QString emoji = QString(21, QLatin1Char('c')) + QString::fromUtf8("\xF0\x9F\x90\x9B") +
                          QString(5, QLatin1Char('d'));
    // The emoji fills units 22 and 23, so cutting at 22 would split it. The caption drops it and
    // keeps 21 units.
    QTest::newRow("emoji at the cut") << emoji << QString(21, QLatin1Char('c')) + "..." << emoji;
    // A combining accent stays with its letter.
    const QString combining = QString(21, QLatin1Char('e')) + QString::fromUtf8("e\xCC\x81") +
                              QString(5, QLatin1Char('f'));
    // The letter and its mark fill units 22 and 23 and are dropped together.
    QTest::newRow("combining mark at the cut")
        << combining << QString(21, QLatin1Char('e')) + "..." << combining;
    // Both "\n" and "\r\n" become a single space.
    QTest::newRow("line breaks as spaces") << "first\nsecond\r\nthird"
                                           << "first second third"
                                           << "first second third";
    QTest::newRow("markup literal") << "<b>bold</b> & <i>x</i>"
                                    << "<b>bold</b> & <i>x</i>"
                                    << "<b>bold</b> & <i>x</i>";
    const QString longer = "A very long description of what went wrong\nand where";
    // The first 22 characters plus "...". The check box gets the whole text with the line break
    // turned into a space.
    QTest::newRow("long, over two lines") << longer << "A very long descriptio..."
                                          << "A very long description of what went wrong and where";
}

void ScreenshotGridItemTest::descriptionText()
{
    QFETCH(QString, description);
    QFETCH(QString, shown);
    QFETCH(QString, whole);

    ScreenshotGridItem tile(recordWith(description.toStdString()));
    QLabel* text = label(tile, "descriptionLabel");
    // The whole caption as the tile keeps it; the label may show less of it by its width.
    QCOMPARE(text->accessibleName(), shown);
    // The label shows the caption either whole or elided by width to a prefix of it.
    QVERIFY(text->text() == shown ||
            (text->text().endsWith("...") && shown.startsWith(text->text().chopped(3))));
    // Plain text format keeps the literal markup from being rendered.
    QCOMPARE(text->textFormat(), Qt::PlainText);
    // The tooltip carries the original description, line breaks and all.
    QCOMPARE(shownToolTip(text->toolTip()), description);
    QCOMPARE(tile.findChild<QCheckBox*>("gridCheckbox")->accessibleName(), "Select " + whole);
}

void ScreenshotGridItemTest::captionElidedByItsWidth_data()
{
    QTest::addColumn<QString>("description");
    // Short enough in characters to be kept whole by count, far too wide for the tile.
    QTest::newRow("Japanese") << QStringLiteral("日本語の説明文がとても長い場合です");
    QTest::newRow("Chinese") << QStringLiteral("截图描述文字非常长的情况测试一下");
    QTest::newRow("Korean") << QStringLiteral("스크린샷 설명이 아주 긴 경우입니다");
    QTest::newRow("wide Latin") << QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWW");
}

// As the gallery shows a tile: with its shared style sheet, at the width the tile gives it.
void ScreenshotGridItemTest::captionElidedByItsWidth()
{
    QFETCH(QString, description);
    QWidget grid;
    // The sheet is set on the parent, as the gallery does, so the tile's font and size come from
    // there.
    grid.setStyleSheet(ScreenshotGridItem::styleSheetText());
    // The grid owns the tile through its parent.
    auto* tile = new ScreenshotGridItem(recordWith(description.toStdString()), &grid);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    QLabel* caption = label(*tile, "descriptionLabel");
    const QString shown = caption->text();
    QVERIFY2(caption->fontMetrics().horizontalAdvance(shown) <= caption->contentsRect().width(),
             qPrintable(shown));
    QVERIFY2(shown.endsWith("..."), qPrintable(shown));
    QVERIFY(shown.size() > 3);
    // The visible part is a real prefix of the description, at least one character long.
    QVERIFY(description.startsWith(shown.chopped(3)));
    // The caption ends inside the tile.
    QVERIFY(caption->geometry().right() < tile->width());
    QCOMPARE(shownToolTip(caption->toolTip()), description);
}

void ScreenshotGridItemTest::dateInEnglishWhateverTheLocale()
{
    // The default locale is set to German before the tile is built, yet the date label must still
    // use an English month abbreviation and AM/PM.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ScreenshotGridItem tile(recordWith("x"));
    QCOMPARE(label(tile, "dateLabel")->text(), QStringLiteral("Mar 5, 2024 2:07 PM"));
    // Restores the C locale so later tests format as usual.
    QLocale::setDefault(QLocale::c());
}

void ScreenshotGridItemTest::uploadState_data()
{
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<bool>("withInfo");
    QTest::addColumn<QString>("refusal"); // why the tracker did not take the screenshot
    QTest::addColumn<QString>("badgeTip");
    QTest::newRow("not uploaded") << false << false << QString() << QString();
    QTest::newRow("uploaded with information")
        << true << true << QString() << "Uploaded to <Work> & Co";
    // Uploaded without information shows the badge but gives it no tooltip.
    QTest::newRow("uploaded without information") << true << false << QString() << QString();
    // A refusal adds a second tooltip line with the reason.
    QTest::newRow("uploaded, screenshot refused")
        << true << true << "HTTP Error 403 (<no> Contents permission)"
        << "Uploaded to <Work> & Co\nThe screenshot is not attached to the issue: HTTP Error 403 "
           "(<no> Contents permission)";
}

void ScreenshotGridItemTest::uploadState()
{
    QFETCH(bool, uploaded);
    QFETCH(bool, withInfo);
    QFETCH(QString, refusal);
    QFETCH(QString, badgeTip);

    ScreenshotRecord record = recordWith("x");
    record.isUploaded = uploaded;
    if (withInfo) {
        record.uploadInfo = UploadInfo{"<Work> & Co", "github", "https://example.com/1", "", {}};
        // An empty refusal means the screenshot was attached.
        record.uploadInfo->attachmentFailure = refusal.toStdString();
    }
    // A new tile, and a recycled one that showed a record uploaded elsewhere, without its
    // screenshot, before.
    ScreenshotRecord earlier = recordWith("earlier");
    earlier.isUploaded = true;
    earlier.uploadInfo = UploadInfo{"Elsewhere", "trello", "card", "", {}};
    // The earlier record has its own refusal. After updateEntry, the recycled tile must drop its
    // tip and mark unless the new record has its own.
    earlier.uploadInfo->attachmentFailure = "invalid value for file";
    for (const bool recycled : {false, true}) {
        // On the second pass the tile starts from the earlier record and is then switched by
        // updateEntry.
        ScreenshotGridItem tile(recycled ? earlier : record);
        // As the page styles its tiles.
        tile.setStyleSheet(ScreenshotGridItem::styleSheetText());
        if (recycled) {
            tile.updateEntry(record);
        }
        // Showing the tile makes isVisible reflect each child's own visibility.
        tile.show();
        QLabel* badge = label(tile, "uploadedBadge");
        auto* button = tile.findChild<QPushButton*>("uploadButton");
        QCOMPARE(badge->isVisible(), uploaded);
        // Either the badge or the Upload button is visible, never both.
        QCOMPARE(button->isVisible(), !uploaded);
        QCOMPARE(shownToolTip(badge->toolTip()), badgeTip);

        // Beside the badge, whole inside the tile and in the warning colour, only where the issue
        // lacks the screenshot; it tells why as the badge does.
        const bool lacking = uploaded && withInfo && !refusal.isEmpty();
        QLabel* mark = label(tile, "notAttachedBadge");
        // The mark may not exist at all when it is never needed; the null check covers that.
        QCOMPARE(mark && mark->isVisible(), lacking);
        // Warning-coloured pixels appear exactly when the mark does.
        QCOMPARE(warningInk(tile) > 0, lacking);
        if (lacking) {
            QCOMPARE(mark->text(), QStringLiteral("No Image"));
            QCOMPARE(shownToolTip(mark->toolTip()), badgeTip);
            // mapTo gives the mark's position in tile coordinates, even when it sits inside a
            // nested layout widget.
            const QRect shown(mark->mapTo(&tile, QPoint(0, 0)), mark->size());
            QVERIFY(tile.rect().contains(shown));
            // Neither label is squeezed below its size hint, so neither text is clipped.
            QVERIFY2(mark->width() >= mark->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 wide, needs %2")
                                    .arg(mark->width())
                                    .arg(mark->sizeHint().width())));
            QVERIFY(badge->width() >= badge->sizeHint().width());
            QVERIFY(!shown.intersects(QRect(badge->mapTo(&tile, QPoint(0, 0)), badge->size())));
        }
    }
}

void ScreenshotGridItemTest::clicks_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("selectionChanged");
    QTest::addColumn<int>("uploadRequested");
    QTest::addColumn<int>("viewRequested");
    // The check box only toggles selection; it emits no clicked.
    QTest::newRow("check box") << "checkbox" << false << 0 << 1 << 0 << 0;
    QTest::newRow("Upload button") << "upload" << false << 0 << 0 << 1 << 0;
    QTest::newRow("thumbnail") << "thumbnail" << false << 1 << 0 << 0 << 0;
    // The press of the double click counts as a second click.
    QTest::newRow("double click") << "thumbnail" << true << 2 << 0 << 0 << 1;
}

void ScreenshotGridItemTest::clicks()
{
    QFETCH(QString, where);
    QFETCH(bool, doubleClick);
    QFETCH(int, clicked);
    QFETCH(int, selectionChanged);
    QFETCH(int, uploadRequested);
    QFETCH(int, viewRequested);

    ScreenshotGridItem tile(recordWith("x"));
    tile.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tile));
    QSignalSpy clicks(&tile, &ScreenshotGridItem::clicked);
    QSignalSpy selections(&tile, &ScreenshotGridItem::selectionChanged);
    QSignalSpy uploads(&tile, &ScreenshotGridItem::uploadRequested);
    QSignalSpy views(&tile, &ScreenshotGridItem::viewRequested);

    // The check box is found as the first QCheckBox child, without a name.
    QWidget* target = where == "checkbox" ? static_cast<QWidget*>(tile.findChild<QCheckBox*>())
                      : where == "upload"
                          ? static_cast<QWidget*>(tile.findChild<QPushButton*>("uploadButton"))
                          : static_cast<QWidget*>(label(tile, "thumbnailLabel"));
    if (where == "thumbnail") {
        // Presses reach the tile through the label, as a real click does.
        target->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Presses at the centre of the chosen widget.
    const QPoint centre = target->rect().center();
    QTest::mouseClick(target, Qt::LeftButton, {}, centre);
    if (doubleClick) {
        QTest::mouseDClick(target, Qt::LeftButton, {}, centre);
    }

    QCOMPARE(clicks.count(), clicked);
    QCOMPARE(selections.count(), selectionChanged);
    QCOMPARE(uploads.count(), uploadRequested);
    QCOMPARE(views.count(), viewRequested);
}

void ScreenshotGridItemTest::thumbnailStates()
{
    ScreenshotGridItem tile(recordWith("x"));
    QLabel* thumbnail = label(tile, "thumbnailLabel");
    // While loading, the thumbnail label shows non-empty text.
    tile.showLoadingThumbnail();
    const QString loading = thumbnail->text();
    QVERIFY(!loading.isEmpty());
    // A null pixmap shows a text distinct from the loading one.
    tile.setThumbnail(QPixmap());
    QCOMPARE(thumbnail->text(), QStringLiteral("No Preview"));
    QVERIFY(loading != thumbnail->text());

    QPixmap large(300, 150);
    large.fill(Qt::red);
    tile.setThumbnail(large);
    // A 300×150 image is scaled to fit 150 px wide, keeping its 2:1 ratio: 150×75.
    QCOMPARE(thumbnail->pixmap().size(), QSize(150, 75));
    // Showing a pixmap clears the placeholder text.
    QVERIFY(thumbnail->text().isEmpty());
}

void ScreenshotGridItemTest::hoverColours()
{
    // The tiles' one shared sheet, set on the widget that holds them.
    QWidget holder;
    holder.setStyleSheet(ScreenshotGridItem::styleSheetText());
    auto* tile = new ScreenshotGridItem(recordWith("x"), &holder);
    // Placed 30 px inside the holder, so the pointer at (5, 5) is off the tile.
    tile->move(30, 30);
    holder.resize(260, 300);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    // Moving the pointer to the holder's corner makes the tile start unhovered.
    QTest::mouseMove(&holder, QPoint(5, 5));
    // Inside the border, clear of the rounded corner and the thumbnail; and the top border.
    const QPoint inside(3, 200);
    const QPoint border(85, 0);
    // QTRY_COMPARE retries until the styled repaint shows the normal background.
    QTRY_COMPARE(tile->grab().toImage().pixelColor(inside), QColor(0x26, 0x26, 0x37));
    QCOMPARE(tile->grab().toImage().pixelColor(border), QColor(0x31, 0x32, 0x44));
    // What Qt does when the pointer enters and leaves the tile.
    const auto pointer = [tile](bool over) {
        // Setting WA_UnderMouse makes the painted state match a real pointer over the tile.
        tile->setAttribute(Qt::WA_UnderMouse, over);
        if (over) {
            QEnterEvent enter(QPointF(85, 200), QPointF(85, 200),
                              tile->mapToGlobal(QPointF(85, 200)));
            QApplication::sendEvent(tile, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(tile, &leave);
        }
    };
    pointer(true);
    // The enter event alone sets the tile's hovered state.
    QVERIFY(tile->isHovered());
    // While hovered, both the inside and the top border change colour.
    QCOMPARE(tile->grab().toImage().pixelColor(inside), QColor(0x3a, 0x3b, 0x4f));
    QCOMPARE(tile->grab().toImage().pixelColor(border), QColor(0x58, 0x5b, 0x70));
    pointer(false);
    QVERIFY(!tile->isHovered());
    // After the leave event, the inside is back to its normal colour.
    QCOMPARE(tile->grab().toImage().pixelColor(inside), QColor(0x26, 0x26, 0x37));
}

void ScreenshotGridItemTest::updateEntryKeepsThumbnailAndCheck()
{
    ScreenshotGridItem tile(recordWith("before"));
    QPixmap picture(150, 84);
    picture.fill(Qt::blue);
    tile.setThumbnail(picture);
    // The thumbnail and the check set here must survive updateEntry.
    tile.setSelected(true);

    ScreenshotRecord next = recordWith("after");
    next.isUploaded = true;
    tile.updateEntry(next);
    // updateEntry replaces the caption with the new record's description.
    QCOMPARE(label(tile, "descriptionLabel")->text(), QStringLiteral("after"));
    // A screen reader names the box after the screenshot the tile shows now.
    QCOMPARE(tile.findChild<QCheckBox*>("gridCheckbox")->accessibleName(),
             QStringLiteral("Select after"));
    // updateEntry keeps the selection and the thumbnail already shown.
    QVERIFY(tile.isSelected());
    QCOMPARE(label(tile, "thumbnailLabel")->pixmap().size(), QSize(150, 84));
    // getRecord returns the record passed to updateEntry.
    QVERIFY(tile.getRecord().isUploaded);
}

// QTEST_MAIN builds the application object and runs the slots. The .moc include compiles this
// file's Q_OBJECT class.
QTEST_MAIN(ScreenshotGridItemTest)
#include "ScreenshotGridItemTest.moc"
