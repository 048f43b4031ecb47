/*
 * Checks the modal screenshot preview dialog: how large it shows the image beside its fixed-width
 * metadata panel, and which texts, badges and upload rows it builds from a ScreenshotRecord. It
 * also checks how those texts are escaped, coloured, linked and kept inside the panel. Each test
 * builds a record from baseRecord, changes a few fields, constructs the dialog and finds its
 * labels by object name; texts gathers their strings for comparison. Tests that measure painted
 * colours or geometry show the dialog and wait for it to be exposed first, so that layout and
 * grabs reflect a real window. UrlCatcher takes the place of the desktop's URL handlers, so the
 * button click in uploadSections reaches no system program.
 */
#include "gui/ImagePreviewDialog.h"
#include "gui/Palette.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace quorvex;
using quorvex::gui::ImagePreviewDialog;

namespace {

// The record most tests start from, with no upload information and no metadata set, so each test
// adds only what it checks. Its description becomes the window title, and its time is what
// titleAndTexts expects to read "Mar 5, 2024 2:07:09 PM" in the test's time zone.
ScreenshotRecord baseRecord()
{
    ScreenshotRecord r;
    r.id = "a";
    r.filename = "screenshot_20240305_140709_000.png";
    r.description = "Save fails";
    r.capturedAt = TimePoint(std::chrono::seconds(1709644029));
    return r;
}

// Collects label texts in findChildren order. An empty list means no label of that name was built,
// which the upload tests count to tell whether a badge or row exists.
QStringList texts(const QWidget& dialog, const char* objectName)
{
    QStringList found;
    for (const QLabel* label : dialog.findChildren<QLabel*>(QLatin1String(objectName))) {
        found << label->text();
    }
    return found;
}

// The colour a label's text is painted in: of its pixels, the one least like the background
// under it (the top-left corner, outside the text).
QColor paintedTextColour(QLabel& label)
{
    // grab renders the label at its current size, so colours measured from it mean something only
    // once the label has its final geometry; the colour tests show the dialog first.
    const QImage image = label.grab().toImage();
    const QRgb background = image.pixel(0, 0);
    // The distance is the sum of the three channel differences: white against (200, 50, 50) gives
    // 55 + 205 + 205 = 465. Only a strictly larger distance replaces the candidate, so among
    // equally strong pixels the first in row order wins.
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b));
    };
    QRgb strongest = background;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (distance(image.pixel(x, y), background) > distance(strongest, background)) {
                strongest = image.pixel(x, y);
            }
        }
    }
    return QColor(strongest);
}

// Each channel must be within 8 of the named colour. The name is parsed by QColor, so the palette
// constants are compared as the colours they name, with room for anti-aliasing.
bool near(const QColor& a, const char* colour)
{
    const QColor b{QLatin1String(colour)};
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// A move with no button held, sent straight to the widget: under the offscreen platform there is
// no real cursor, so this is how the link label learns that the pointer entered its text and later
// left it.
void moveMouse(QWidget& widget, QPoint pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, widget.mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
}

// One flat colour: the tests care only about its size, which the dialog's image label is compared
// against through shownImageSize.
QPixmap picture(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::darkGreen);
    return pixmap;
}

} // namespace

// Opens what the preview hands to the system's default handler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Registers this object for each scheme, so QDesktopServices::openUrl calls the method named
    // "open" with the URL instead of a system handler. That is why open is declared under public
    // slots and takes a QUrl.
    UrlCatcher()
    {
        for (const char* scheme : Schemes) {
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
        }
    }
    // Every scheme is unregistered again, so nothing later calls into a catcher that no longer
    // exists.
    ~UrlCatcher() override
    {
        for (const char* scheme : Schemes) {
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        }
    }
    // javascript and file are included so that an open of an address the dialog should only show
    // as text would still land in opened rather than leave the process.
    static constexpr const char* Schemes[] = {"http", "https", "file", "javascript"};
    // Every URL passed to open, in call order; uploadSections expects exactly one entry after its
    // button click.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class ImagePreviewDialogTest : public QObject {
    Q_OBJECT

private slots:
    void shownSize_data();
    void shownSize();
    void resizedToImageAndPanel();
    void titleAndTexts();
    void uploadSections_data();
    void uploadSections();
    void missingScreenshotMarked_data();
    void missingScreenshotMarked();
    void systemInformationRowsOnlyWhenSet();
    void linkPaintedInTheAccent();
    void longTextsStayInsideThePanel_data();
    void longTextsStayInsideThePanel();
};

// The expected sizes keep the aspect ratio, with the width bounded by 60% of the 1920 available
// and the height by 85% of the 1040. 3000×1000 is scaled by 1152 / 3000 = 0.384 to 1152×384, and
// 500×2000 by 884 / 2000 to 221×884. Images already inside both bounds, large or small, keep their
// own size.
void ImagePreviewDialogTest::shownSize_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("shown");
    const QSize available(1920, 1040);
    QTest::newRow("within the limits") << QSize(1000, 500) << QSize(1000, 500);
    QTest::newRow("small") << QSize(200, 100) << QSize(200, 100);
    QTest::newRow("too wide") << QSize(3000, 1000) << QSize(1152, 384);
    QTest::newRow("too high") << QSize(500, 2000) << QSize(221, 884);
    Q_UNUSED(available);
}

// A fixed 1920×1040 area is passed in, so these rows do not depend on the screen the test runs on.
void ImagePreviewDialogTest::shownSize()
{
    QFETCH(QSize, image);
    QFETCH(QSize, shown);
    QCOMPARE(ImagePreviewDialog::shownImageSize(image, QSize(1920, 1040)), shown);
}

// Here the real primary screen is used. Whatever its size, the label must hold exactly the size
// shownImageSize gives, and the dialog must be that width plus 320 for the panel and at least 400
// high, even for a 100-high image.
void ImagePreviewDialogTest::resizedToImageAndPanel()
{
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    for (const QSize image : {QSize(200, 100), QSize(100, 450), QSize(4000, 3000)}) {
        ImagePreviewDialog dialog(picture(image.width(), image.height()), baseRecord());
        const QSize shown = ImagePreviewDialog::shownImageSize(image, available);
        QCOMPARE(dialog.findChild<QLabel*>("imageLabel")->pixmap().size(), shown);
        QCOMPARE(dialog.size(), QSize(shown.width() + 320, std::max(shown.height(), 400)));
        QVERIFY(dialog.isModal());
        // The dialog deletes itself when closed; the tests that keep one on the stack and show it
        // turn this off first.
        QVERIFY(dialog.testAttribute(Qt::WA_DeleteOnClose));
    }
}

// With an empty description, the title falls back to the filename and the panel heading to "(No
// description)".
void ImagePreviewDialogTest::titleAndTexts()
{
    ScreenshotRecord r = baseRecord();
    r.description.clear();
    ImagePreviewDialog untitled(picture(10, 10), r);
    QCOMPARE(untitled.windowTitle(), QString::fromStdString(r.filename));
    QCOMPARE(texts(untitled, "metadataTitle"), QStringList{"(No description)"});

    // Texts that look like markup must come out verbatim. Every label except the link label uses
    // plain text format, so "<b>" and "<img src=x>" appear as typed and are never interpreted.
    r.description = "<b>not bold</b>";
    r.metadata.activeWindow = "<img src=x> Editor";
    // The German locale is the default only while the dialog is built, and it is restored before
    // any comparison. The English date expected below therefore shows that date formatting ignores
    // the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ImagePreviewDialog titled(picture(10, 10), r);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(titled.windowTitle(), QStringLiteral("<b>not bold</b>"));
    for (const QLabel* label : titled.findChildren<QLabel*>()) {
        if (label->objectName() != QLatin1String("metadataLink")) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }
    QVERIFY(texts(titled, "metadataValue").contains("<img src=x> Editor"));
    QVERIFY(texts(titled, "metadataValue").contains("Mar 5, 2024 2:07:09 PM"));
}

// A badge needs both the uploaded flag and upload information. Of the addresses, only http and
// https with a host become a clickable link; the script, file, hostless and markup addresses are
// each shown once as a plain value. An empty address adds no Link row at all.
void ImagePreviewDialogTest::uploadSections_data()
{
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<bool>("withInfo");
    QTest::addColumn<QString>("remoteUrl");
    QTest::addColumn<int>("links");      // rich-text link labels
    QTest::addColumn<int>("plainLinks"); // addresses shown as plain text
    QTest::addColumn<bool>("badge");
    QTest::newRow("not uploaded") << false << false << QString() << 0 << 0 << false;
    QTest::newRow("flagged without information") << true << false << QString() << 0 << 0 << false;
    QTest::newRow("no address") << true << true << QString() << 0 << 0 << true;
    QTest::newRow("https") << true << true << "https://example.com/issues/1?a=1&b=<2>" << 1 << 0
                           << true;
    QTest::newRow("http") << true << true << "http://tracker.local/x" << 1 << 0 << true;
    QTest::newRow("script") << true << true << "javascript:alert(1)" << 0 << 1 << true;
    QTest::newRow("file") << true << true << "file:///etc/passwd" << 0 << 1 << true;
    QTest::newRow("no host") << true << true << "https:///path" << 0 << 1 << true;
    QTest::newRow("markup") << true << true << "<a href=\"https://evil\">x</a>" << 0 << 1 << true;
}

void ImagePreviewDialogTest::uploadSections()
{
    QFETCH(bool, uploaded);
    QFETCH(bool, withInfo);
    QFETCH(QString, remoteUrl);
    QFETCH(int, links);
    QFETCH(int, plainLinks);
    QFETCH(bool, badge);

    ScreenshotRecord r = baseRecord();
    r.isUploaded = uploaded;
    if (withInfo) {
        r.uploadInfo = UploadInfo{"Work", "github", "id", remoteUrl.toStdString(), r.capturedAt};
    }
    // The catcher is created before the dialog, so it is registered when the button is clicked,
    // and it is destroyed only after the dialog.
    UrlCatcher catcher;
    ImagePreviewDialog dialog(picture(10, 10), r);

    QCOMPARE(texts(dialog, "uploadedBadge").size(), badge ? 1 : 0);
    QCOMPARE(texts(dialog, "notUploadedBadge").size(), badge ? 0 : 1);
    const QStringList captions = texts(dialog, "metadataLabel");
    QCOMPARE(captions.contains("Profile:"), badge);
    QCOMPARE(captions.contains("Uploaded:"), badge);
    // Every address, linked or plain, gets exactly one "Link:" caption.
    QCOMPARE(captions.count("Link:"), links + plainLinks);

    const auto linkLabels = dialog.findChildren<QLabel*>("metadataLink");
    QCOMPARE(linkLabels.size(), links);
    for (const QLabel* link : linkLabels) {
        // The link label holds rich text. Parsing it back through QTextDocument gives its visible
        // text, which must be the address itself, with characters such as "&" and "<" shown as
        // written.
        QTextDocument document;
        document.setHtml(link->text());
        // A long address may hold zero-width break points, never other changes.
        QCOMPARE(document.toPlainText().remove(QChar(0x200b)), remoteUrl);
        QCOMPARE(link->accessibleName(), remoteUrl);
    }
    // Plain addresses appear as value labels exactly as given. The empty address is counted as 0
    // because otherwise any empty value label would be counted.
    QCOMPARE(texts(dialog, "metadataValue").count(remoteUrl), remoteUrl.isEmpty() ? 0 : plainLinks);

    const auto buttons = dialog.findChildren<QPushButton*>("openInBrowserButton");
    QCOMPARE(buttons.size(), links);
    if (!buttons.isEmpty()) {
        // The click goes through QDesktopServices to the catcher; the one URL opened must equal
        // the record's address.
        buttons.first()->click();
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(remoteUrl)});
    }
}

// The mark needs both the uploaded flag and a refusal reason. Clearing the flag hides it even
// though the reason stays in the upload information.
void ImagePreviewDialogTest::missingScreenshotMarked_data()
{
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("marked");
    QTest::newRow("filed whole") << true << QString() << false;
    QTest::newRow("filed without the screenshot") << true << "HTTP Error 413" << true;
    QTest::newRow("upload cleared since") << false << "HTTP Error 413" << false;
}

// "Uploaded" stays; beside it, in the warning colour, a mark says the issue lacks the screenshot.
void ImagePreviewDialogTest::missingScreenshotMarked()
{
    QFETCH(bool, uploaded);
    QFETCH(QString, refusal);
    QFETCH(bool, marked);

    ScreenshotRecord r = baseRecord();
    r.isUploaded = uploaded;
    r.uploadInfo = UploadInfo{"Work", "github", "id", "", r.capturedAt};
    r.uploadInfo->attachmentFailure = refusal.toStdString();
    ImagePreviewDialog dialog(picture(10, 10), r);
    // The dialog is a stack object, so deletion on close is turned off. It is shown and exposed so
    // that visibility, geometry and painted colours are real.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(texts(dialog, "uploadedBadge").size(), uploaded ? 1 : 0);
    const auto marks = dialog.findChildren<QLabel*>("notAttachedBadge");
    QCOMPARE(marks.size(), marked ? 1 : 0);
    if (!marked) {
        return;
    }
    QLabel* mark = marks.first();
    auto* badge = dialog.findChild<QLabel*>("uploadedBadge");
    QCOMPARE(mark->text(), QStringLiteral("No Image"));
    QVERIFY(mark->isVisible());
    // Painted colours are compared, not style settings: the mark's text in the warning colour and
    // the badge's in the success colour, each within 8 per channel.
    QVERIFY(near(paintedTextColour(*mark), gui::palette::warning));
    QVERIFY(near(paintedTextColour(*badge), gui::palette::success));
    // On the badge's row, after it, both whole.
    const QRect badgeRect(badge->mapTo(&dialog, QPoint(0, 0)), badge->size());
    const QRect markRect(mark->mapTo(&dialog, QPoint(0, 0)), mark->size());
    // An equal top means the same row, and a left edge past the badge's right edge means the mark
    // comes after it without overlap. Widths at least their size hints mean neither text is cut.
    QCOMPARE(markRect.top(), badgeRect.top());
    QVERIFY(markRect.left() > badgeRect.right());
    QVERIFY(mark->width() >= mark->sizeHint().width());
    QVERIFY(badge->width() >= badge->sizeHint().width());
    // The tooltip carries the refusal reason that the short mark does not show.
    QVERIFY(mark->toolTip().contains(refusal));
}

void ImagePreviewDialogTest::systemInformationRowsOnlyWhenSet()
{
    // A record without metadata gets only the date and filename rows, while the section heading
    // stays. Each metadata field that is set adds its own row after them, in a fixed order.
    ScreenshotRecord r = baseRecord();
    ImagePreviewDialog bare(picture(10, 10), r);
    const QStringList none = texts(bare, "metadataLabel");
    QCOMPARE(none, (QStringList{"Date:", "Filename:"}));
    QVERIFY(texts(bare, "metadataSectionTitle").contains("System Information"));

    r.metadata.hostname = "box";
    r.metadata.osName = "Linux";
    r.metadata.activeProcess = "gedit";
    ImagePreviewDialog some(picture(10, 10), r);
    QCOMPARE(texts(some, "metadataLabel"),
             (QStringList{"Date:", "Filename:", "Hostname:", "OS:", "Active Process:"}));
}

void ImagePreviewDialogTest::linkPaintedInTheAccent()
{
    ScreenshotRecord r = baseRecord();
    r.isUploaded = true;
    r.uploadInfo = UploadInfo{"Work", "github", "1", "https://example.com/issues/1", r.capturedAt};
    ImagePreviewDialog dialog(picture(10, 10), r);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const auto links = dialog.findChildren<QLabel*>("metadataLink");
    QCOMPARE(links.size(), 1);
    for (QLabel* link : links) {
        QVERIFY2(near(paintedTextColour(*link), gui::palette::accent),
                 qPrintable(paintedTextColour(*link).name()));
        // Lighter under the pointer, and back when it leaves.
        const QPoint onText(link->contentsRect().left() + 4,
                            link->contentsRect().top() + link->fontMetrics().height() / 2);
        moveMouse(*link, onText);
        // Retried until the painted colour changes, since the hover state may only show after
        // further event processing.
        QTRY_VERIFY2(near(paintedTextColour(*link), gui::palette::accentHover),
                     qPrintable(paintedTextColour(*link).name()));
        moveMouse(*link, QPoint(link->width() - 1, link->height() - 1));
        QTRY_VERIFY(near(paintedTextColour(*link), gui::palette::accent));
    }
}

void ImagePreviewDialogTest::longTextsStayInsideThePanel_data()
{
    // The rows cover short texts, one long unbreakable word in every field, many words, CJK text
    // without spaces and explicit line breaks. The empty address in three rows means those records
    // get no upload section.
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("remoteUrl");
    QTest::addColumn<QString>("activeWindow");
    const QString longWord = QStringLiteral("Crash_when_saving_the_quarterly_report_to_a_drive");
    QTest::newRow("short texts") << "Save fails"
                                 << "shot.png"
                                 << "https://example.com/issues/1"
                                 << "Editor";
    QTest::newRow("one long word everywhere")
        << longWord + longWord << longWord + ".png"
        << "https://github.com/an-organisation-with-a-long-name/a-repository/issues/12345"
        << longWord;
    QTest::newRow("many words") << QString("The dialog closes when I press save twice ").repeated(6)
                                << "shot.png"
                                << ""
                                << "Report - Spreadsheet";
    QTest::newRow("CJK without spaces")
        << QString::fromUtf8("保存ボタンを押すとアプリケーションが終了してしまう問題").repeated(3)
        << "shot.png"
        << "" << QString::fromUtf8("報告書のスプレッドシート").repeated(4);
    QTest::newRow("line breaks") << "First line\nSecond line\nThird line\nFourth line"
                                 << "shot.png"
                                 << ""
                                 << "";
}

// Whatever the record holds, every text of the panel keeps inside it: the description in at most
// three lines ending in "...", the values wrapped, the whole texts in tooltip and names.
void ImagePreviewDialogTest::longTextsStayInsideThePanel()
{
    QFETCH(QString, description);
    QFETCH(QString, filename);
    QFETCH(QString, remoteUrl);
    QFETCH(QString, activeWindow);
    ScreenshotRecord r = baseRecord();
    r.description = description.toStdString();
    r.filename = filename.toStdString();
    r.metadata.activeWindow = activeWindow.toStdString();
    if (!remoteUrl.isEmpty()) {
        r.isUploaded = true;
        r.uploadInfo = UploadInfo{"Work", "github", "1", remoteUrl.toStdString(), r.capturedAt};
    }
    // Shown so that layout gives the panel and its labels their real widths. The panel must be
    // exactly PanelWidth wide whatever the texts are.
    ImagePreviewDialog dialog(picture(400, 300), r);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWidget* panel = dialog.findChild<QWidget*>("metadataPanel");
    QVERIFY(panel);
    QCOMPARE(panel->width(), ImagePreviewDialog::PanelWidth);

    QLabel* title = dialog.findChild<QLabel*>("metadataTitle");
    QCOMPARE(title->toolTip(), description);
    QCOMPARE(title->accessibleName(), description);
    // The title's text holds a newline wherever it was wrapped. Each line, measured with the
    // label's own font, must fit the label's content width.
    const QStringList lines = title->text().split('\n');
    QVERIFY(lines.size() <= ImagePreviewDialog::TitleLines);
    const int room = title->contentsRect().width();
    for (const QString& line : lines) {
        QVERIFY2(title->fontMetrics().horizontalAdvance(line) <= room,
                 qPrintable(QStringLiteral("\"%1\" is wider than %2 px").arg(line).arg(room)));
    }
    // What shows is the description's beginning, wrapped or cut anywhere but changed nowhere,
    // and cut only when all three lines are full.
    QString shown = lines.join(QString()).remove(' ');
    QString whole = QString(description).replace('\n', ' ').remove(' ');
    if (shown.endsWith("...") && !whole.endsWith("...")) {
        shown.chop(3);
        QCOMPARE(lines.size(), ImagePreviewDialog::TitleLines);
        QVERIFY(shown.size() < whole.size());
        QVERIFY2(whole.startsWith(shown), qPrintable(shown));
    } else {
        QCOMPARE(shown, whole);
    }

    // Labels hidden in the panel take no room and are skipped. Every other label must end left of
    // the panel's right edge and be at least as wide as its minimum size hint, so nothing is
    // squeezed or runs out.
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(panel)) {
            continue;
        }
        const QRect inPanel(label->mapTo(panel, QPoint(0, 0)), label->size());
        QVERIFY2(inPanel.right() < panel->width(),
                 qPrintable(QStringLiteral("\"%1\" reaches x = %2 of a %3 px panel")
                                .arg(label->text())
                                .arg(inPanel.right())
                                .arg(panel->width())));
        QVERIFY2(label->minimumSizeHint().width() <= label->width(),
                 qPrintable(QStringLiteral("\"%1\" needs %2 px and has %3")
                                .arg(label->text())
                                .arg(label->minimumSizeHint().width())
                                .arg(label->width())));
    }
    // A whole text counts as present if some label shows it or carries it as its accessible name,
    // since a shortened label keeps the whole text only in its name.
    const auto hasName = [&](const QString& whole) {
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            if (label->text() == whole || label->accessibleName() == whole) {
                return true;
            }
        }
        return false;
    };
    QVERIFY(hasName(filename));
    if (!activeWindow.isEmpty()) {
        QVERIFY(hasName(activeWindow));
    }
    if (!remoteUrl.isEmpty()) {
        QVERIFY(hasName(remoteUrl));
    }
}

QTEST_MAIN(ImagePreviewDialogTest)
#include "ImagePreviewDialogTest.moc"
