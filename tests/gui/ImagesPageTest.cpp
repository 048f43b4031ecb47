// The gallery page on the real store of the test's own data folder, offscreen.

#include "gui/ImagesPage.h"
#include "app/ApplicationIdentity.h"
#include "app/Resources.h"
#include "gui/LoadingIndicator.h"
#include "gui/MainWindow.h"
#include "gui/Palette.h"
#include "gui/ScreenshotGridItem.h"
#include "gui/ThumbnailLoader.h"
#include "providers/Provider.h"
#include "providers/ProviderFactory.h"

#include "Contrast.h"
#include "GalleryFixture.h"
#include "KeyScript.h"
#include "OddFiles.h"

#include "util/JsonText.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

using namespace quorvex;
using namespace gallery_test;
using quorvex::gui::ImagesPage;
using quorvex::gui::ScreenshotGridItem;

namespace {

// The process-wide store that every test and page share. init empties it, so each test starts from
// an empty data folder and fills it through the fixture's store helper.
ScreenshotStore& theStore()
{
    return ScreenshotStore::instance();
}

// Builds the id vectors that shownIds and tileIds are compared with, element by element, so order
// matters.
std::vector<std::string> ids(std::initializer_list<const char*> names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

// Looks a widget up by object name and stops the whole run with qFatal when it is missing. A
// renamed widget thus shows its name in the output instead of a null dereference later.
template <typename T> T* child(QWidget& page, const char* name)
{
    T* found = page.findChild<T*>(QLatin1String(name));
    if (!found) {
        qFatal("no widget %s", name);
    }
    return found;
}

// A GitHub provider from the factory. With configured false its credentials stay empty, which
// uploadWithoutProvider uses as a provider that is lent to the page yet cannot upload.
std::unique_ptr<Provider> githubProvider(bool configured)
{
    auto provider = ProviderFactory::create("github");
    ProviderConfig config;
    config.providerType = "github";
    if (configured) {
        config.credentials = {{"access_token", "t"}, {"owner", "o"}, {"repo", "r"}};
    }
    provider->configure(config);
    return provider;
}

// Answers the next modal dialog when it opens; `answer` gets the dialog.
void whenModal(std::function<void(QWidget*)> answer)
{
    // The dialog's exec blocks the click that opened it until the dialog closes, so the answer has
    // to run inside its event loop. A parentless timer polls every 10 ms for the active modal
    // widget, which means whenModal must be called before the click. The timer stops and schedules
    // its own deletion before answering. An answer that opens a further modal, as in
    // deleteFailingPartWay, is therefore not answered by the same timer again.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

QString modalText(QWidget* modal)
{
    // Reads the message of a QMessageBox, or that of the program's own dialog, kept in a label
    // named messageLabel. Anything else yields an empty string, which deleteFailingPartWay treats
    // as no box seen yet.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        return box->text();
    }
    QLabel* message = modal->findChild<QLabel*>("messageLabel");
    return message ? message->text() : QString();
}

// A double click as the window system delivers it: press, release, then a second press that
// arrives as the double click.
void doubleClick(QWidget* widget, QPoint pos)
{
    QWindow* window = widget->window()->windowHandle();
    // Sent to the top-level window rather than the widget, so the event takes the window system's
    // path. The widget position is mapped through global coordinates into the window's.
    QTest::mouseDClick(window, Qt::LeftButton, {}, window->mapFromGlobal(widget->mapToGlobal(pos)));
}

// The controls under `root` that a user can reach, by focus or by clicking, and a screen reader
// has no name for.
QString unnamedControls(QWidget* root)
{
    QStringList unnamed;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // A widget counts as reachable if it accepts focus or is a button. Each offender is listed
        // by class and object name, so a failing QCOMPARE against an empty string prints which
        // controls lack a name.
        const bool reachable =
            widget->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(widget);
        if (!reachable || !widget->isVisibleTo(root)) {
            continue;
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed << QStringLiteral("%1 %2").arg(QLatin1String(widget->metaObject()->className()),
                                                   widget->objectName());
        }
    }
    return unnamed.join(QStringLiteral(", "));
}

// Pixels of `image` inside `cell`, by what they show.
struct CellPixels {
    // A reference to the grabbed image: a CellPixels must not outlive the QImage it was built
    // from. The tests build both within the same scope.
    const QImage& image;
    QRect cell;

    QRgb at(QPoint point) const { return image.pixel(point); }
    // The largest single-channel difference, not the sum: (10, 20, 30) against (14, 10, 30) gives
    // 10. A threshold of 48 thus means some channel differs by more than 48.
    static int distance(QRgb a, QRgb b)
    {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                         std::abs(qBlue(a) - qBlue(b))});
    }
    // The bounding box, relative to the cell, of the pixels that pass.
    template <typename Test> QRect box(Test passes) const
    {
        // The coordinates are relative to the cell, so boxes from two rows' cells can be compared
        // directly. Uniting into an empty QRect yields just the first passing pixel, and no
        // passing pixel leaves it empty, which callers test with isEmpty.
        QRect found;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                if (passes(image.pixel(x, y))) {
                    found |= QRect(x - cell.left(), y - cell.top(), 1, 1);
                }
            }
        }
        return found;
    }
    QRect exactly(QRgb colour) const
    {
        // The alpha byte is masked off, so only the red, green and blue values must match.
        return box([colour](QRgb pixel) { return (pixel & 0xffffff) == (colour & 0xffffff); });
    }
    QRect ink(QRgb background) const
    {
        // Pixels far enough from the background: text glyphs and their darker edges, but not faint
        // shading.
        return box([background](QRgb pixel) { return distance(pixel, background) > 48; });
    }
    // The pixel least like the background: the colour a text is drawn in.
    QRgb strongest(QRgb background) const
    {
        // Ties keep the first pixel in row order. A uniform cell returns the background itself.
        QRgb best = background;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                if (distance(image.pixel(x, y), background) > distance(best, background)) {
                    best = image.pixel(x, y);
                }
            }
        }
        return best;
    }
};

QRgb rgb(const char* colour)
{
    // Turns a palette colour name into an opaque QRgb for comparison with grabbed pixels.
    return QColor(QLatin1String(colour)).rgb();
}

} // namespace

class ImagesPageTest : public QObject {
    Q_OBJECT

private:
    // Owned here so that cleanup destroys the page after each test, before init empties the store
    // for the next one.
    std::unique_ptr<ImagesPage> page;

    ImagesPage& open()
    {
        // The fixture's openPage builds a page on the store's current contents, so tests seed
        // first and open afterwards. Records stored later show only after refresh, as
        // emptyViewSaysWhy does.
        page = openPage();
        return *page;
    }
    std::vector<std::string> tileIds() const
    {
        // The ids of the tiles that exist, in the page's order. Compared with shownIds, this
        // checks that the tiles follow the filtered and sorted entries.
        std::vector<std::string> shown;
        for (const ScreenshotGridItem* tile : page->visibleTiles()) {
            shown.push_back(tile->getRecord().id);
        }
        return shown;
    }
    ScreenshotGridItem* tile(const std::string& id) const
    {
        // Returns null when the entry has no tile, because it is filtered out or outside the
        // visible part of a long grid. Callers dereference the result directly, so they ask only
        // for entries in view.
        for (ScreenshotGridItem* t : page->visibleTiles()) {
            if (t->getRecord().id == id) {
                return t;
            }
        }
        return nullptr;
    }
    // The text of the box that a double click on the tile opens in place of a preview.
    QString refusedPreview(const char* id) const
    {
        // The box must be answered through whenModal, armed before the double click, because the
        // click does not return until the box closes. The text is read before the box is closed.
        QString shown;
        whenModal([&shown](QWidget* box) {
            shown = modalText(box);
            box->close();
        });
        QTest::mouseDClick(tile(id)->findChild<QLabel*>("dateLabel"), Qt::LeftButton);
        return shown;
    }
    QString label() const { return child<QLabel>(*page, "selectionLabel")->text(); }
    // What is wrong with the tiles: an id shown twice, a tile of the grid that is not the one of
    // its entry, or a tile that can be seen although the layout does not hold it.
    QString tileProblems() const
    {
        // The checks run in this order and the first problem found is returned: a tile that is not
        // hidden yet missing from visibleTiles, then an id repeated in shownIds, then any
        // difference between tile order and entry order. An empty string means all three hold.
        const auto& tiles = page->visibleTiles();
        for (ScreenshotGridItem* t :
             child<QWidget>(*page, "gridContainer")->findChildren<ScreenshotGridItem*>()) {
            if (!t->isHidden() && std::find(tiles.begin(), tiles.end(), t) == tiles.end()) {
                return QStringLiteral("a tile of %1 is not in the layout")
                    .arg(QString::fromStdString(t->getRecord().id));
            }
        }
        const std::vector<std::string> shown = page->shownIds();
        if (std::set<std::string>(shown.begin(), shown.end()).size() != shown.size()) {
            return QStringLiteral("an id is shown twice");
        }
        if (tileIds() != shown) {
            return QStringLiteral("the tiles are not those of the shown entries");
        }
        return {};
    }
    QColor thumbnailColour(const std::string& id) const
    {
        // The centre pixel of the tile's thumbnail, or an invalid QColor while no pixmap is set,
        // so that QTRY_COMPARE keeps waiting for the loader.
        const ScreenshotGridItem* t = tile(id);
        const QPixmap shown = t ? t->findChild<QLabel*>("thumbnailLabel")->pixmap() : QPixmap();
        return shown.isNull() ? QColor() : shown.toImage().pixelColor(shown.rect().center());
    }
    QPushButton* button(const char* name) const { return child<QPushButton>(*page, name); }

    // Four records whose sort keys tie in every way the orders break ties.
    void seedSortCases()
    {
        // id-2 and id-3 share a time. Descriptions tie without case (Alpha and alpha) and exactly
        // (beta twice). id-1, id-3 and id-4 are uploaded, with profiles Work, Home and an empty
        // one; id-2 is not uploaded.
        const QByteArray png = pngBytes(32, 18);
        store(theStore(), record("id-1", "beta", at(1700001000), "Work", true), png);
        store(theStore(), record("id-2", "Alpha", at(1700002000)), png);
        store(theStore(), record("id-3", "alpha", at(1700002000), "Home", true), png);
        store(theStore(), record("id-4", "beta", at(1700003000), "", true), png);
    }
    void seedMany(int count)
    {
        // Times fall one second per index, so newest first reads n0000, n0001 and so on. Four
        // digits keep the ids ordered like their numbers, and the 16-byte buffer holds them with
        // room to spare.
        const QByteArray png = pngBytes(64, 36);
        for (int i = 0; i < count; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "n%04d", i);
            store(theStore(), record(id, "note " + std::to_string(i), at(1700000000 - i)), png);
        }
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void emptyStoreShowsNothing_data();
    void emptyStoreShowsNothing();
    void filter_data();
    void filter();
    void sortOrders_data();
    void sortOrders();
    void onlyTilesInViewExist();
    void thumbnailsLoadOffTheGuiThread();
    void selection();
    void selectionAcrossViews_data();
    void selectionAcrossViews();
    void selectedRowKeepsItsLook();
    void listRowsShowTheirStatusFromThePreviewOn();
    void fitsTheWindow_data();
    void fitsTheWindow();
    void otherScriptsPaintGlyphs_data();
    void otherScriptsPaintGlyphs();
    void everyControlHasAName();
    void previewOnDoubleClick();
    void uploads_data();
    void uploads();
    void uploadWithoutProvider();
    void uploadingRowsAndButtonsInTheList();
    void emptyViewSaysWhy_data();
    void emptyViewSaysWhy();
    void deleteConfirmation_data();
    void deleteConfirmation();
    void deleteFailingPartWay();
    void everyTabStopShowsTheFocus_data();
    void everyTabStopShowsTheFocus();
    void deleteAllLeavesTheFocusOnAControl();
    void oddFilesInPlaceOfImages_data();
    void oddFilesInPlaceOfImages();
    void tileOfARefreshItStartedIsDeletedLater();
    void eachRecordShownOnce();
};

void ImagesPageTest::initTestCase()
{
    // The program's own font, as the user sees the gallery.
    quorvex::registerResources();
    QVERIFY(quorvex::installApplicationFont());
}

void ImagesPageTest::init()
{
    clear(theStore());
}

void ImagesPageTest::cleanup()
{
    page.reset();
}

void ImagesPageTest::emptyStoreShowsNothing_data()
{
    QTest::addColumn<bool>("listingFails");
    QTest::newRow("no folder yet") << false;
    QTest::newRow("a file where the folder belongs") << true;
}

void ImagesPageTest::emptyStoreShowsNothing()
{
    QFETCH(bool, listingFails);
    if (listingFails) {
        // Only the parent is created, so the storage path itself becomes the plain file written
        // next and listing the store fails.
        fs::create_directories(theStore().getStorageDir().parent_path());
        std::ofstream(theStore().getStorageDir()) << "not a folder";
    }
    ImagesPage& p = open();
    QVERIFY(p.visibleTiles().empty());
    QVERIFY(p.shownIds().empty());
    // With no folder, or with a file in its place, the page shows the same empty state: no tiles,
    // nothing selected, and both action buttons off.
    QCOMPARE(label(), QStringLiteral("0 selected"));
    QVERIFY(!child<QCheckBox>(p, "selectAllCheckbox")->isChecked());
    QVERIFY(!button("deleteButton")->isEnabled());
    QVERIFY(!button("uploadSelectedButton")->isEnabled());
    // Nothing was created by looking.
    QCOMPARE(fs::is_regular_file(theStore().getStorageDir()), listingFails);
    QVERIFY(!fs::is_directory(theStore().getStorageDir()));
}

void ImagesPageTest::filter_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<std::vector<std::string>>("expected");
    // Every row expects newest first: b (2025), then a (2024), then c (2023). Blank queries count
    // as empty.
    const auto all = ids({"b", "a", "c"});
    QTest::newRow("empty") << "" << all;
    QTest::newRow("blank") << "   " << all;
    QTest::newRow("upper case") << "LOGIN" << ids({"a"});
    // "lgn" matches "Login" as letters in order, while "ngl" has them out of order and matches
    // nothing.
    QTest::newRow("subsequence") << "lgn" << ids({"a"});
    QTest::newRow("wrong order") << "ngl" << std::vector<std::string>{};
    // These rows match a by its date text alone, and its 15:30 capture reads PM. "crash 09:05"
    // needs both b's word and its time. "dec" finds c, which has no description, by its month
    // only.
    QTest::newRow("day and month") << "mar4" << ids({"a"});
    QTest::newRow("terms each from the start") << "pm mar" << ids({"a"});
    QTest::newRow("numeric date") << "crash 09:05" << ids({"b"});
    QTest::newRow("English month") << "dec" << ids({"c"});
    QTest::newRow("no such thing") << "zzz" << std::vector<std::string>{};
}

void ImagesPageTest::filter()
{
    QFETCH(QString, query);
    QFETCH(std::vector<std::string>, expected);

    // The month names and AM/PM stay English under a German locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray png = pngBytes(16, 9);
    // Berlin: 2024-03-04 15:30, 2025-03-05 09:05, 2023-12-24 20:00.
    store(theStore(), record("a", "Login button broken", at(1709562600)), png);
    store(theStore(), record("b", "Crash on save", at(1741161900)), png);
    store(theStore(), record("c", "", at(1703444400)), png);
    ImagesPage& p = open();
    child<QLineEdit>(p, "searchField")->setText(query);
    QLocale::setDefault(QLocale::c());

    QCOMPARE(p.shownIds(), expected);
    QCOMPARE(tileIds(), expected);
}

void ImagesPageTest::sortOrders_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<std::vector<std::string>>("expected");
    // Newest puts id-3 before id-2 at their equal time and Oldest puts id-2 first, so ties follow
    // the ids, descending in one and ascending in the other. Upload Status lists the uploaded
    // records newest first, then id-2. A-Z ignores case, and Z-A is its exact reverse, ties
    // included.
    QTest::newRow("newest") << "Date (Newest)" << ids({"id-4", "id-3", "id-2", "id-1"});
    QTest::newRow("oldest") << "Date (Oldest)" << ids({"id-1", "id-2", "id-3", "id-4"});
    QTest::newRow("upload status") << "Upload Status" << ids({"id-4", "id-3", "id-1", "id-2"});
    QTest::newRow("profile") << "Profile" << ids({"id-1", "id-3", "id-4", "id-2"});
    QTest::newRow("A-Z") << "Description (A-Z)" << ids({"id-2", "id-3", "id-1", "id-4"});
    QTest::newRow("Z-A") << "Description (Z-A)" << ids({"id-4", "id-1", "id-3", "id-2"});
}

void ImagesPageTest::sortOrders()
{
    QFETCH(QString, choice);
    QFETCH(std::vector<std::string>, expected);

    seedSortCases();
    ImagesPage& p = open();
    auto* combo = child<QComboBox>(p, "sortCombo");
    QCOMPARE(combo->count(), 6);
    // The choice is looked up by its text, so the rows do not depend on where each order sits in
    // the combo box.
    combo->setCurrentIndex(combo->findText(choice));
    QCOMPARE(p.shownIds(), expected);
    QCOMPARE(tileIds(), expected);

    const auto viewButtons = p.findChildren<QPushButton*>("viewModeButton");
    viewButtons[1]->click();
    auto* table = child<QTableView>(p, "listTable");
    std::vector<std::string> rows;
    std::map<std::string, QString> status;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        // In the list the id is kept in column 0 under Qt::UserRole and the status text sits in
        // column 4. A profile shows in brackets, an empty profile gives plain "Uploaded", and an
        // unuploaded record gives "Not Uploaded".
        const std::string id =
            table->model()->index(row, 0).data(Qt::UserRole).toString().toStdString();
        rows.push_back(id);
        status[id] = table->model()->index(row, 4).data().toString();
    }
    QCOMPARE(rows, expected);
    QCOMPARE(status["id-1"], QStringLiteral("Uploaded (Work)"));
    QCOMPARE(status["id-2"], QStringLiteral("Not Uploaded"));
    QCOMPARE(status["id-4"], QStringLiteral("Uploaded"));
}

void ImagesPageTest::onlyTilesInViewExist()
{
    seedMany(400);
    ImagesPage& p = open();
    auto* scroll = child<QScrollArea>(p, "gridScrollArea");
    const auto visible = p.visibleTiles().size();
    // With 400 entries, fewer than 60 tiles exist at first: only rows in view or near it get
    // widgets.
    QVERIFY2(visible > 0 && visible < 60, qPrintable(QString::number(visible)));
    // The container is as high as all 400 tiles need, so the scroll bar is true.
    const int perRow = (scroll->viewport()->width() - 170) / 174 + 1;
    const int rows = (400 + perRow - 1) / perRow;
    QCOMPARE(scroll->widget()->height(), rows * 234 - 4);

    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Scrolled to the end, the last tile must be n0399, the oldest. The tile count may grow by at
    // most one row, since a partly seen row adds tiles.
    QTRY_VERIFY(!p.visibleTiles().empty() && p.visibleTiles().back()->getRecord().id == "n0399");
    QVERIFY(p.visibleTiles().size() <= visible + static_cast<std::size_t>(perRow));
    // Each tile sits where its slot is.
    const std::vector<std::string> shown = p.shownIds();
    for (ScreenshotGridItem* t : p.visibleTiles()) {
        const auto index = std::find(shown.begin(), shown.end(), t->getRecord().id) - shown.begin();
        // Each tile's position follows from its index in shownIds: column index % perRow, row
        // index / perRow.
        QCOMPARE(t->pos(), QPoint(int(index % perRow) * 174, int(index / perRow) * 234));
        QVERIFY(t->isVisible());
    }
}

void ImagesPageTest::thumbnailsLoadOffTheGuiThread()
{
    seedMany(3);
    // n0001's image is gone before the page opens, so its tile must settle on the "No Preview"
    // text while the others get pixmaps.
    fs::remove(theStore().getStorageDir() / "screenshot_n0001.png");
    ImagesPage& p = open();
    const auto thumb = [this](const char* id) {
        return tile(id)->findChild<QLabel*>("thumbnailLabel");
    };
    QTRY_VERIFY(!thumb("n0000")->pixmap().isNull());
    // 64×36 scaled to 150 wide gives 36 × 150 / 64 = 84.375, truncated to 84.
    QCOMPARE(thumb("n0000")->pixmap().size(), QSize(150, 84));
    QTRY_COMPARE(thumb("n0001")->text(), QStringLiteral("No Preview"));
    // Made once and cached on disk by the store.
    QTRY_VERIFY(!thumb("n0002")->pixmap().isNull());
    QVERIFY(fs::exists(theStore().getThumbnailPath("screenshot_n0002.png", 150)));
    // Once every thumbnail has arrived, the loader must report no load still running.
    QCOMPARE(p.thumbnailLoader().loadsInProgress(), 0);
}

void ImagesPageTest::selection()
{
    seedMany(300);
    // Storing n0000 again replaces its record, so there are still 300 entries, one of them
    // described "zebra crossing".
    store(theStore(), record("n0000", "zebra crossing", at(1700000000)), pngBytes(8, 8));
    ImagesPage& p = open();
    auto* selectAll = child<QCheckBox>(p, "selectAllCheckbox");

    ScreenshotGridItem* first = p.visibleTiles().front();
    QTest::mouseClick(first->findChild<QLabel*>("dateLabel"), Qt::LeftButton);
    QVERIFY(first->isSelected());
    QCOMPARE(label(), QStringLiteral("1 selected"));
    QVERIFY(button("deleteButton")->isEnabled());
    QVERIFY(!button("uploadSelectedButton")->isEnabled()); // no provider lent

    // All of them, not only those with tiles.
    selectAll->click();
    QCOMPARE(label(), QStringLiteral("300 selected"));
    first->findChild<QCheckBox*>()->click();
    QCOMPARE(label(), QStringLiteral("299 selected"));
    // Unchecking one tile leaves Select All checked, so the next click on it clears everything
    // rather than selecting all.
    QVERIFY(selectAll->isChecked());
    selectAll->click();
    QCOMPARE(label(), QStringLiteral("0 selected"));
    for (ScreenshotGridItem* t : p.visibleTiles()) {
        QVERIFY(!t->isSelected());
    }

    // A tile that stays shown keeps its check; one filtered out loses it.
    tile("n0000")->setSelected(true);
    tile("n0001")->setSelected(true);
    auto* search = child<QLineEdit>(p, "searchField");
    search->setText("zebra");
    QCOMPARE(p.shownIds(), ids({"n0000"}));
    // The count covers only shown entries: of the two checked, only n0000 passes the search. Once
    // the search is cleared, n0001, hidden in between, has lost its check.
    QCOMPARE(label(), QStringLiteral("1 selected"));
    search->clear();
    QVERIFY(tile("n0000")->isSelected());
    QVERIFY(!tile("n0001")->isSelected());

    // The list shows the same selection, and keeps it across a sort as the grid does.
    const auto viewButtons = p.findChildren<QPushButton*>("viewModeButton");
    viewButtons[1]->click();
    QCOMPARE(label(), QStringLiteral("1 selected"));
    // Still checked from the search that showed only the selected one: a click clears.
    QVERIFY(selectAll->isChecked());
    selectAll->click();
    QCOMPARE(label(), QStringLiteral("0 selected"));
    selectAll->click();
    QCOMPARE(label(), QStringLiteral("300 selected"));
    // After a change of order the table must still hold all 300 rows as selected, not only those
    // its view shows.
    child<QComboBox>(p, "sortCombo")->setCurrentIndex(1);
    QCOMPARE(label(), QStringLiteral("300 selected"));
    QCOMPARE(child<QTableView>(p, "listTable")->selectionModel()->selectedRows().size(), 300);
    viewButtons[0]->click();
    QCOMPARE(label(), QStringLiteral("300 selected"));
    for (ScreenshotGridItem* t : p.visibleTiles()) {
        QVERIFY(t->isSelected());
    }
}

void ImagesPageTest::selectionAcrossViews_data()
{
    QTest::addColumn<QString>("script");
    // Steps on the entries s0 to s4 (newest first): G and L show the grid or the list; c<n>
    // clicks entry n in the view shown and d<n> double-clicks it (its preview opens and is
    // closed); A clicks Select All; s<text> searches; o<n> picks sort order n; =<ns> checks that
    // exactly these entries are selected, in the view and in the count; D<n> checks that Delete
    // asks about n screenshots; U<ns> that Upload Selected asks for exactly these.
    QTest::newRow("double click in the list") << "L c0 c1 =01 d2 =01 D2";
    QTest::newRow("double click on a selected row") << "L c0 c1 d1 =01 D2";
    QTest::newRow("double click on a tile") << "c0 c1 d2 =01 D2";
    QTest::newRow("the grid's selection in the list") << "c0 c2 L =02 c1 =012 G =012 D3";
    // In the list a click on a selected row deselects it and a click on another row adds it, so
    // clicks toggle as they do on the tiles rather than replace the selection.
    QTest::newRow("the list's deselection in the grid") << "c0 c1 L c0 =1 G =1 D1";
    // Select All clicked twice selects all five and then clears them; D0 means Delete is off with
    // nothing selected.
    QTest::newRow("select all across views") << "L A =01234 G =01234 A = L = D0";
    QTest::newRow("a sort keeps it") << "L c0 c3 o1 =03 G o0 =03";
    // "sbravo" hides s0, which loses its check; "s" with nothing after it clears the search
    // without bringing the check back.
    QTest::newRow("a search drops hidden entries") << "L c0 c1 sbravo =1 s =1 G =1";
    // Two clicks in the list add to the tile picked in the grid, and Upload Selected asks for all
    // three.
    QTest::newRow("upload takes the picks of both views") << "c4 L c0 c1 U014";
}

void ImagesPageTest::selectionAcrossViews()
{
    QFETCH(QString, script);

    const QStringList names = {"alpha", "bravo", "charlie", "delta", "echo"};
    for (int i = 0; i < names.size(); ++i) {
        // Each entry is 60 s older than the one before, so s0 to s4 are newest first.
        store(theStore(),
              record("s" + std::to_string(i), names[i].toStdString(), at(1700000000 - 60 * i)),
              pngBytes(32, 18));
    }
    ImagesPage& p = open();
    // A configured provider, so Upload Selected is enabled and emits uploadRequested for the
    // picks.
    const auto provider = githubProvider(true);
    p.setProvider(provider.get());
    auto* table = child<QTableView>(p, "listTable");
    const auto viewButtons = p.findChildren<QPushButton*>("viewModeButton");
    bool list = false;
    const auto idOf = [](QChar n) { return "s" + std::string(1, n.toLatin1()); };
    // Where a user points at entry n in the view shown: its tile's date, or its row.
    const auto spot = [&](QChar n) -> std::pair<QWidget*, QPoint> {
        if (!list) {
            QWidget* date = tile(idOf(n))->findChild<QLabel*>("dateLabel");
            return {date, date->rect().center()};
        }
        const QAbstractItemModel* model = table->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(Qt::UserRole).toString().toStdString() == idOf(n)) {
                // In the list the point is the centre of the description cell, in viewport
                // coordinates, since the table takes mouse events on its viewport.
                return {table->viewport(), table->visualRect(model->index(row, 2)).center()};
            }
        }
        // qFatal ends the run when the entry has no row, for instance when a search hides it.
        qFatal("no row for entry %c", n.toLatin1());
    };
    // Reads the view itself, not the page's count: the table's selection model in the list and the
    // tiles' checks in the grid. The "=" step then also compares the count label.
    const auto shownSelection = [&] {
        std::set<std::string> shown;
        if (list) {
            for (const QModelIndex& row : table->selectionModel()->selectedRows()) {
                shown.insert(row.data(Qt::UserRole).toString().toStdString());
            }
        } else {
            for (const ScreenshotGridItem* t : p.visibleTiles()) {
                if (t->isSelected()) {
                    shown.insert(t->getRecord().id);
                }
            }
        }
        return shown;
    };

    // Steps are separated by single spaces. The first character picks the action and the rest is
    // its argument, so "=" alone means nothing is selected and "s" alone clears the search.
    for (const QString& step : script.split(' ')) {
        const QChar kind = step.at(0);
        const QString rest = step.mid(1);
        if (kind == 'G' || kind == 'L') {
            list = kind == 'L';
            viewButtons[list ? 1 : 0]->click();
        } else if (kind == 'c') {
            const auto [widget, pos] = spot(rest.at(0));
            QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
        } else if (kind == 'd') {
            const auto [widget, pos] = spot(rest.at(0));
            doubleClick(widget, pos);
            QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
            // The preview's window title is the entry's description, so matching names[n] shows
            // that the double click opened the entry pointed at.
            QCOMPARE(QApplication::activeModalWidget()->windowTitle(), names[rest.toInt()]);
            QApplication::activeModalWidget()->close();
            QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        } else if (kind == 'A') {
            child<QCheckBox>(p, "selectAllCheckbox")->click();
        } else if (kind == 's') {
            child<QLineEdit>(p, "searchField")->setText(rest);
        } else if (kind == 'o') {
            child<QComboBox>(p, "sortCombo")->setCurrentIndex(rest.toInt());
        } else if (kind == '=') {
            std::set<std::string> expected;
            for (QChar n : rest) {
                expected.insert(idOf(n));
            }
            QVERIFY2(shownSelection() == expected, qPrintable(step));
            QCOMPARE(label(), QStringLiteral("%1 selected").arg(expected.size()));
        } else if (kind == 'D') {
            if (rest == "0") {
                QVERIFY(!button("deleteButton")->isEnabled());
                continue;
            }
            // The secondary button cancels, so the script goes on with the same entries. Only the
            // start of the question is checked, which leaves the plural ending aside.
            QString asked;
            whenModal([&asked](QWidget* dialog) {
                asked = modalText(dialog);
                dialog->findChild<QPushButton*>("secondaryButton")->click();
            });
            button("deleteButton")->click();
            QVERIFY2(asked.startsWith(QStringLiteral("Are you sure you want to delete %1 selected "
                                                     "screenshot")
                                          .arg(rest)),
                     qPrintable(asked));
        } else if (kind == 'U') {
            QStringList requested;
            // Connected only around the click, because the requests must be emitted within it.
            // Each request is then answered as failed so the page is idle before the next step,
            // and the list is sorted because only the set of ids is checked.
            const auto asking = connect(&p, &ImagesPage::uploadRequested, this,
                                        [&requested](const QString& id) { requested << id; });
            button("uploadSelectedButton")->click();
            disconnect(asking);
            QStringList expected;
            for (QChar n : rest) {
                expected << QString::fromStdString(idOf(n));
            }
            requested.sort();
            QCOMPARE(requested, expected);
            for (const QString& id : requested) {
                p.onUploadFinished(id, false);
            }
            QVERIFY(!p.isUploading());
        }
    }
}

void ImagesPageTest::selectedRowKeepsItsLook()
{
    const QColor shot(200, 120, 40);
    // The screenshots are one flat colour, so the thumbnail's pixels can be found by exact match.
    const QByteArray png = pngBytes(64, 36, shot);
    for (const char* id : {"n0", "n1"}) {
        store(theStore(), record(id, "Checkout fails", at(1700000000)), png);
    }
    for (const char* id : {"u0", "u1"}) {
        store(theStore(), record(id, "Checkout fails", at(1700000000), "Work", true), png);
    }
    ImagesPage& p = open();
    p.findChildren<QPushButton*>("viewModeButton")[1]->click();
    auto* table = child<QTableView>(p, "listTable");
    const QAbstractItemModel* model = table->model();
    // Equal times, so by id: two uploaded rows, then two not uploaded; the first of each pair
    // is selected.
    QCOMPARE(p.shownIds(), ids({"u1", "u0", "n1", "n0"}));
    // Rows 0 and 2 are the first of each pair: one uploaded row and one not uploaded row are
    // selected.
    for (int row : {0, 2}) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(model->index(row, 2)).center());
    }
    QCOMPARE(label(), QStringLiteral("2 selected"));
    // No focus frame in the picture.
    child<QLineEdit>(p, "searchField")->setFocus();
    // Waits for all four previews, so the grab shows a thumbnail in every row.
    for (int row = 0; row < 4; ++row) {
        QTRY_VERIFY(!model->index(row, 1).data(Qt::DecorationRole).isNull());
    }
    const QImage image = table->viewport()->grab().toImage();
    const auto cell = [&](int row, int column) {
        return CellPixels{image, table->visualRect(model->index(row, column))};
    };
    // The preview cell's corner shows the row's background.
    const auto background = [&](int row) {
        return image.pixel(table->visualRect(model->index(row, 1)).topLeft() + QPoint(2, 2));
    };

    // The selected row's background must be one of these palette colours and differ from both the
    // window and the panel backgrounds.
    const std::set<QRgb> selectedBackgrounds = {
        rgb(gui::palette::border), rgb(gui::palette::borderHover), rgb(gui::palette::fieldHover)};
    for (const auto& [selected, plain, status] :
         {std::tuple{0, 1, gui::palette::success}, std::tuple{2, 3, gui::palette::warning}}) {
        const QRgb marked = background(selected);
        QVERIFY2(selectedBackgrounds.count(marked), qPrintable(QColor(marked).name()));
        QVERIFY(marked != rgb(gui::palette::windowBackground) &&
                marked != rgb(gui::palette::panel));

        // The thumbnail in its own colours, where it is in an unselected row.
        const QRect thumbnail = cell(plain, 1).exactly(shot.rgb());
        QVERIFY(!thumbnail.isEmpty());
        // The same rectangle of exact colour in the selected row: selection neither paints over
        // the preview nor moves it.
        QCOMPARE(cell(selected, 1).exactly(shot.rgb()), thumbnail);

        // Every text where it is in an unselected row.
        for (int column : {2, 3, 4}) {
            // Each row's ink is measured against its own background, and the edges may differ by
            // at most 1 px, so selection does not shift the texts.
            const QRect here = cell(selected, column).ink(marked);
            const QRect there = cell(plain, column).ink(background(plain));
            QVERIFY(!there.isEmpty());
            QVERIFY2(std::abs(here.left() - there.left()) <= 1 &&
                         std::abs(here.right() - there.right()) <= 1 &&
                         std::abs(here.top() - there.top()) <= 1,
                     qPrintable(QStringLiteral("column %1: %2,%3 against %4,%5")
                                    .arg(column)
                                    .arg(here.left())
                                    .arg(here.top())
                                    .arg(there.left())
                                    .arg(there.top())));
        }
        // The status in its colour.
        for (int row : {selected, plain}) {
            // In both rows the status text is painted in its colour within 16: success for the
            // uploaded pair and warning for the other.
            QVERIFY2(CellPixels::distance(cell(row, 4).strongest(background(row)), rgb(status)) <=
                         16,
                     qPrintable(QColor(cell(row, 4).strongest(background(row))).name()));
        }
    }
}

// The row starts with its thumbnail: no column without a header or content comes first. The
// status of an issue filed without its screenshot keeps "Uploaded" and is marked after it in the
// warning colour; that of one filed whole is not.
void ImagesPageTest::listRowsShowTheirStatusFromThePreviewOn()
{
    const QByteArray png = pngBytes(64, 36);
    store(theStore(), record("whole", "Checkout fails", at(1700000002), "Work", true), png);
    ScreenshotRecord refused = record("refused", "Checkout fails", at(1700000001), "Work", true);
    // The refusal is set on the upload information, so "refused" is still uploaded but lacks its
    // screenshot.
    refused.uploadInfo->attachmentFailure = "HTTP Error 413";
    store(theStore(), refused, png);
    ImagesPage& p = open();
    p.findChildren<QPushButton*>("viewModeButton")[1]->click();
    auto* table = child<QTableView>(p, "listTable");
    const QAbstractItemModel* model = table->model();
    QCOMPARE(p.shownIds(), ids({"whole", "refused"}));

    const QHeaderView* header = table->horizontalHeader();
    // The column at x = 0 must be the preview column 1, which means column 0 is hidden.
    QCOMPARE(header->logicalIndexAt(0), 1);
    QCOMPARE(table->visualRect(model->index(0, 1)).left(), 0);
    for (int column = 0; column < model->columnCount(); ++column) {
        if (!header->isSectionHidden(column)) {
            QVERIFY2(!model->headerData(column, Qt::Horizontal).toString().isEmpty(),
                     qPrintable(QString::number(column)));
        }
    }

    for (int row = 0; row < 2; ++row) {
        QTRY_VERIFY(!model->index(row, 1).data(Qt::DecorationRole).isNull());
        // Both rows have the same status text; the mark is painted beside it, not added to the
        // text.
        QCOMPARE(model->index(row, 4).data().toString(), QStringLiteral("Uploaded (Work)"));
    }
    // The focus is moved off the table so that no focus frame shows in the grab.
    child<QLineEdit>(p, "searchField")->setFocus();
    const QImage image = table->viewport()->grab().toImage();
    // The box of pixels within 24 of the given colour in every channel, inside the row's status
    // cell.
    const auto inkOf = [&](int row, const char* colour) {
        const CellPixels cell{image, table->visualRect(model->index(row, 4))};
        return cell.box(
            [colour](QRgb pixel) { return CellPixels::distance(pixel, rgb(colour)) <= 24; });
    };
    QVERIFY(!inkOf(0, gui::palette::success).isEmpty());
    QVERIFY(inkOf(0, gui::palette::warning).isEmpty());
    const QRect uploaded = inkOf(1, gui::palette::success);
    const QRect mark = inkOf(1, gui::palette::warning);
    QVERIFY(!uploaded.isEmpty());
    QVERIFY(!mark.isEmpty());
    QVERIFY2(
        mark.left() > uploaded.right(),
        qPrintable(
            QStringLiteral("mark at %1, status to %2").arg(mark.left()).arg(uploaded.right())));
    // Whole: the column is as wide as its texts and the mark need.
    QVERIFY(header->sectionSize(4) >= static_cast<QAbstractItemView*>(table)->sizeHintForColumn(4));

    // The mark is the badge the tiles and the preview show: its text on a faint fill of the
    // warning colour over the row, unlike the plain text of a status.
    const QRect status = table->visualRect(model->index(1, 4));
    // An enlarged copy of the status cell, kept as a picture named "list-badge".
    quorvex::test::keepPicture(image.copy(status).scaled(status.size() * 3), "list-badge");
    // The row's own background, one pixel inside the cell's left edge, before any text.
    const QRgb row = image.pixel(status.left() + 1, status.center().y());
    const QColor warning = gui::palette::colour(gui::palette::warning);
    const QColor tint = gui::palette::colour(gui::palette::warningTint);
    const double alpha = tint.alphaF();
    // Blends one channel as the tint would be painted over the row: with alpha 0.2, a warning
    // channel of 200 over a row channel of 40 gives 0.2 × 200 + 0.8 × 40 = 72.
    const auto over = [alpha](int value, int under) {
        return qRound((value * alpha) + (under * (1.0 - alpha)));
    };
    const QRgb fill = qRgb(over(warning.red(), qRed(row)), over(warning.green(), qGreen(row)),
                           over(warning.blue(), qBlue(row)));
    // Two pixels left of the mark's ink, at its middle height, lie inside the badge's fill but
    // outside its text. That pixel must show the blend, not the bare row.
    const QRgb besideText =
        image.pixel(status.topLeft() + QPoint(mark.left() - 2, mark.center().y()));
    QVERIFY2(CellPixels::distance(besideText, fill) <= 8,
             qPrintable(QColor(besideText).name() + " for " + QColor(fill).name()));
}

void ImagesPageTest::fitsTheWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("smallest") << QSize(800, 550);
    QTest::newRow("as first shown") << QSize(900, 600);
}

void ImagesPageTest::fitsTheWindow()
{
    QFETCH(QSize, size);

    const QString longStatus = QStringLiteral("Uploaded (Work GitHub Enterprise)");
    // The long profile gives record a a status much wider than "Not Uploaded".
    store(theStore(),
          record("a", "Checkout button does nothing after coupon", at(1700000000),
                 "Work GitHub Enterprise", true),
          pngBytes(64, 36));
    store(theStore(), record("b", "Checkout total shows NaN", at(1700000100)), pngBytes(64, 36));
    gui::MainWindow window;
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showPage(QStringLiteral("Images"));
    // The window must keep the requested size; 800×550 is the smallest row.
    QCOMPARE(window.size(), size);

    auto* gallery = window.findChild<ImagesPage*>();
    const auto inWindow = [&window](const QWidget* widget) {
        return QRect(widget->mapTo(&window, QPoint()), widget->size());
    };
    const QRect pageArea = inWindow(gallery);
    QVERIFY(window.rect().contains(pageArea));
    // Each control of the toolbar and the selection row whole on the page, none over another.
    std::vector<QWidget*> controls;
    for (QPushButton* viewButton : gallery->findChildren<QPushButton*>("viewModeButton")) {
        controls.push_back(viewButton);
    }
    for (const char* name : {"sortLabel", "sortCombo", "searchField", "selectionBar",
                             "deleteButton", "uploadSelectedButton"}) {
        controls.push_back(child<QWidget>(*gallery, name));
    }
    // Each control must lie inside the page, and each is compared with every control before it, so
    // every pair is checked once for overlap.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QVERIFY2(pageArea.contains(inWindow(controls[i])), qPrintable(controls[i]->objectName()));
        for (std::size_t j = 0; j < i; ++j) {
            QVERIFY2(!inWindow(controls[i]).intersects(inWindow(controls[j])),
                     qPrintable(controls[i]->objectName()));
        }
    }
    // The search field keeps 240 where there is room, and never less than its first two words.
    auto* search = child<QLineEdit>(*gallery, "searchField");
    const QFontMetrics searchMetrics(search->font());
    // The text's advance plus 24, which leaves room for the field's margins and frame.
    QVERIFY(search->width() >= searchMetrics.horizontalAdvance("Search description") + 24);
    if (size.width() >= 900) {
        QCOMPARE(search->width(), 240);
    }

    gallery->findChildren<QPushButton*>("viewModeButton")[1]->click();
    auto* table = child<QTableView>(*gallery, "listTable");
    QHeaderView* header = table->horizontalHeader();
    // Retried because the columns are sized after the switch. A zero maximum means the table never
    // scrolls sideways.
    QTRY_COMPARE(table->horizontalScrollBar()->maximum(), 0);
    int total = 0;
    for (int column = 0; column < 5; ++column) {
        total += header->sectionSize(column);
    }
    QVERIFY(total <= table->viewport()->width());
    // The id column holds no text: not shown.
    QVERIFY(header->isSectionHidden(0));
    // The preview column is fixed at 80.
    QCOMPARE(header->sectionSize(1), 80);
    // The description gets at least what the status gets: more than its first word. A status
    // without a profile stays whole, a longer one is whole in its tooltip.
    const QFontMetrics metrics(table->font());
    const int description = header->sectionSize(2);
    const int status = header->sectionSize(4);
    QVERIFY2(description >= status,
             qPrintable(QStringLiteral("%1 %2").arg(description).arg(status)));
    QVERIFY(description >= metrics.horizontalAdvance("Checkout button") + 16);
    QVERIFY(status >= metrics.horizontalAdvance("Not Uploaded") + 16);
    // The date column is at least as wide as its contents need.
    QVERIFY(header->sectionSize(3) >= static_cast<QAbstractItemView*>(table)->sizeHintForColumn(3));
    // The status stays whole in the display role, and its tooltip carries it too, for when the
    // column cuts it.
    QCOMPARE(table->model()->index(1, 4).data().toString(), longStatus);
    QCOMPARE(table->model()->index(1, 4).data(Qt::ToolTipRole).toString(), longStatus);
}

void ImagesPageTest::otherScriptsPaintGlyphs_data()
{
    QTest::addColumn<QString>("description");
    QTest::newRow("Japanese") << QStringLiteral("ログインできない");
    QTest::newRow("Chinese") << QStringLiteral("保存时崩溃");
    QTest::newRow("Korean") << QStringLiteral("결제 오류");
    QTest::newRow("emoji") << QStringLiteral("🐛🔥");
}

void ImagesPageTest::otherScriptsPaintGlyphs()
{
    QFETCH(QString, description);

    // The program's font is Latin only: every character must come from an installed fallback.
    const QFontMetrics appFont(QApplication::font());
    QString boxes;
    // Works on code points, so each emoji counts as one character rather than two UTF-16 units.
    for (const uint point : description.toUcs4()) {
        if (QChar::isSpace(point)) {
            boxes += QLatin1Char(' ');
            continue;
        }
        QVERIFY2(appFont.inFontUcs4(point),
                 qPrintable(QStringLiteral("no installed font has U+%1; scripts/install-deps.sh "
                                           "installs them")
                                .arg(point, 4, 16, QLatin1Char('0'))));
        // A character that no font has: drawn as the box a missing glyph shows.
        boxes += QChar(0xFFFF);
    }

    store(theStore(), record("text", description.toStdString(), at(1700000100)), pngBytes(8, 8));
    store(theStore(), record("boxes", boxes.toStdString(), at(1700000000)), pngBytes(8, 8));
    open();
    const auto painted = [this](const char* id) {
        QLabel* shown = tile(id)->findChild<QLabel*>("descriptionLabel");
        // Rendered into a fixed-size transparent image, so the two renders can be compared pixel
        // for pixel, and any non-transparent pixel counts as ink.
        QImage image(160, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        shown->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage text = painted("text");
    const QImage missing = painted("boxes");
    bool inked = false;
    for (int y = 0; y < text.height() && !inked; ++y) {
        for (int x = 0; x < text.width() && !inked; ++x) {
            inked = qAlpha(text.pixel(x, y)) > 0;
        }
    }
    QVERIFY(inked);
    // Since they differ from the boxes, the real glyphs were drawn.
    QVERIFY(text != missing);
}

void ImagesPageTest::everyControlHasAName()
{
    store(theStore(), record("a", "Login button broken", at(1700000100), "Work", true),
          pngBytes(32, 18));
    store(theStore(), record("b", "", at(1700000000)), pngBytes(32, 18));
    ImagesPage& p = open();
    // An empty result means every control a user can reach has a name.
    QCOMPARE(unnamedControls(&p), QString());
    const auto boxName = [this](const char* id) {
        return tile(id)->findChild<QCheckBox*>("gridCheckbox")->accessibleName();
    };
    QCOMPARE(boxName("a"), QStringLiteral("Select Login button broken"));
    // Without a description, the check box is named with the same placeholder the preview shows.
    QCOMPARE(boxName("b"), QStringLiteral("Select (No description)"));

    QWidget* date = tile("a")->findChild<QLabel*>("dateLabel");
    doubleClick(date, date->rect().center());
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    // The preview dialog is checked while it is open, before it is closed.
    QCOMPARE(unnamedControls(QApplication::activeModalWidget()), QString());
    QApplication::activeModalWidget()->close();

    p.findChildren<QPushButton*>("viewModeButton")[1]->click();
    QCOMPARE(unnamedControls(&p), QString());
}

void ImagesPageTest::previewOnDoubleClick()
{
    seedMany(2);
    ImagesPage& p = open();
    ScreenshotGridItem* t = tile("n0000");
    QWidget* where = t->findChild<QLabel*>("dateLabel");
    // A single click, then a double click on the same tile. The preview opens with the tile
    // unselected, and the count reads 0 once it closes.
    QTest::mouseClick(where, Qt::LeftButton);
    QTest::mouseDClick(where, Qt::LeftButton);
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    auto* preview = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QVERIFY(preview);
    QCOMPARE(preview->windowTitle(), QStringLiteral("note 0"));
    QVERIFY(!t->isSelected());
    preview->close();
    QCOMPARE(label(), QStringLiteral("0 selected"));

    // A row's double click in the list opens the same preview.
    p.findChildren<QPushButton*>("viewModeButton")[1]->click();
    auto* table = child<QTableView>(p, "listTable");
    QTRY_VERIFY(!table->model()->index(0, 1).data(Qt::DecorationRole).isNull());
    // 64×36 scaled to 60 wide gives 36 × 60 / 64 = 33.75, truncated to 33.
    QCOMPARE(table->model()->index(0, 1).data(Qt::DecorationRole).value<QPixmap>().size(),
             QSize(60, 33));
    const QPoint row = table->visualRect(table->model()->index(0, 2)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row);
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    QCOMPARE(QApplication::activeModalWidget()->windowTitle(), QStringLiteral("note 0"));
    QApplication::activeModalWidget()->close();
    QCOMPARE(label(), QStringLiteral("0 selected"));
    // Back to the grid, since refusedPreview works on tiles.
    p.findChildren<QPushButton*>("viewModeButton")[0]->click();

    // The image is removed after opening, so the tile exists and only the preview finds the image
    // gone.
    fs::remove(theStore().getStorageDir() / "screenshot_n0001.png");
    QCOMPARE(refusedPreview("n0001"), QStringLiteral("Failed to load image"));
}

void ImagesPageTest::uploads_data()
{
    QTest::addColumn<QString>("script");
    // Steps: B = click Upload Selected, T<id> = a tile's own Upload, A<id> = an answer,
    // Q<id> = an answer queued for the event loop, ?<state> = check uploading (u) or idle (i);
    // the handler answers at once in "sync".
    QTest::newRow("answers out of order") << "B ?u A2 ?u A0 ?u A1 ?i";
    // Tile n0001's own upload goes first. The batch started after it still waits for that answer
    // (A1) before turning idle, and the final check shows n0001 was requested only once.
    QTest::newRow("a tile's own upload during a batch") << "T1 B ?u A0 A2 ?u A1 ?i";
    // The tile's answer comes while the batch paints its state, before its requests go out.
    QTest::newRow("a tile's answer as the batch starts") << "T1 Q1 B ?u A0 A2 ?i";
    // An answer for an unknown id and repeated answers change nothing: the batch ends with its
    // third distinct answer, and a late repeat leaves it idle.
    QTest::newRow("stray and duplicate answers") << "B Ax A0 A0 ?u A1 A2 ?i A2 ?i";
    // In sync mode each answer arrives inside the signal, so the batch is over by the time the
    // click returns.
    QTest::newRow("synchronous answers") << "sync B ?i";
    // The second click finds the tile's button off and is skipped. A tile's own upload never shows
    // the page as uploading.
    QTest::newRow("double click on Upload") << "T0 T0 ?i A0 ?i";
}

void ImagesPageTest::uploads()
{
    QFETCH(QString, script);

    seedMany(3);
    ImagesPage& p = open();
    const auto provider = githubProvider(true);
    p.setProvider(provider.get());
    bool sync = false;
    QStringList requested;
    // What the application does once a filing succeeded: the record says so, then it answers.
    const auto answer = [&p](const QString& id) {
        if (id != "x") {
            (void)theStore().markUploaded(id.toStdString(),
                                          UploadInfo{"Work", "github", "1", "", {}});
        }
        p.onUploadFinished(id, true);
    };
    connect(&p, &ImagesPage::uploadRequested, this, [&](const QString& id) {
        requested << id;
        if (sync) {
            answer(id);
        }
    });
    // Everything is selected first, so B asks for all three entries.
    child<QCheckBox>(p, "selectAllCheckbox")->click();

    for (const QString& step : script.split(' ')) {
        if (step == "sync") {
            sync = true;
        } else if (step == "B") {
            QVERIFY(button("uploadSelectedButton")->isEnabled());
            button("uploadSelectedButton")->click();
        } else if (step.startsWith('T')) {
            ScreenshotGridItem* t = tile("n000" + step.mid(1).toStdString());
            auto* upload = t->findChild<QPushButton*>("uploadButton");
            // Clicked only while enabled; in either case the checks that follow must hold.
            if (upload->isEnabled()) {
                upload->click();
            }
            QVERIFY(!upload->isEnabled()); // off while in flight
            QVERIFY(!button("deleteButton")->isEnabled());
        } else if (step.startsWith('Q')) {
            // Q posts the answer to the event loop. It runs the next time events are processed,
            // which in the "a tile's answer as the batch starts" row happens while the batch is
            // starting.
            QMetaObject::invokeMethod(
                &p, [&answer, id = "n000" + step.mid(1)] { answer(id); }, Qt::QueuedConnection);
        } else if (step.startsWith('A')) {
            answer(step == "Ax" ? "x" : "n000" + step.mid(1));
        } else if (step == "?u") {
            QVERIFY2(p.isUploading(), qPrintable(step));
            QCOMPARE(button("uploadSelectedButton")->text(), QStringLiteral("Uploading..."));
            QVERIFY(!button("deleteButton")->isEnabled());
            QVERIFY(!button("uploadSelectedButton")->isEnabled());
            QVERIFY(p.findChild<quorvex::gui::LoadingIndicator*>()->isVisible());
        } else if (step == "?i") {
            QVERIFY2(!p.isUploading(), qPrintable(step));
            QCOMPARE(button("uploadSelectedButton")->text(), QStringLiteral("Upload Selected"));
            QVERIFY(!p.findChild<quorvex::gui::LoadingIndicator*>()->isVisible());
        }
    }
    // Every id was asked for exactly once, however the answers came.
    QStringList unique = requested;
    unique.removeDuplicates();
    QCOMPARE(requested, unique);
    // Whatever was answered shows its badge.
    for (const QString& id : requested) {
        // For each id the store has marked, the tile must take up the uploaded record and show its
        // badge, retried until the page has refreshed.
        if (theStore().getScreenshot(id.toStdString()).value().isUploaded) {
            QTRY_VERIFY(tile(id.toStdString())->getRecord().isUploaded);
            QVERIFY(tile(id.toStdString())->findChild<QLabel*>("uploadedBadge")->isVisible());
        }
    }
}

// While a batch runs, the list says which rows are on their way, and the buttons keep their
// places although Upload Selected reads "Uploading...".
void ImagesPageTest::uploadingRowsAndButtonsInTheList()
{
    seedMany(3);
    ImagesPage& p = open();
    const auto provider = githubProvider(true);
    p.setProvider(provider.get());
    p.findChildren<QPushButton*>("viewModeButton")[1]->click();
    auto* table = child<QTableView>(p, "listTable");
    const auto status = [table](int row) {
        return table->model()->index(row, 4).data().toString();
    };
    QCOMPARE(status(0), QStringLiteral("Not Uploaded"));
    child<QCheckBox>(p, "selectAllCheckbox")->click();
    // Events are processed so that layout settles before the buttons' places are taken.
    QCoreApplication::processEvents();
    const QRect deleteBefore = button("deleteButton")->geometry();
    const QRect uploadBefore = button("uploadSelectedButton")->geometry();

    QStringList requested;
    connect(&p, &ImagesPage::uploadRequested, this,
            [&requested](const QString& id) { requested << id; });
    button("uploadSelectedButton")->click();
    // One request per selected entry, emitted within the click.
    QCOMPARE(requested.size(), 3);
    QCOMPARE(button("uploadSelectedButton")->text(), QStringLiteral("Uploading..."));
    QCoreApplication::processEvents();
    QCOMPARE(button("deleteButton")->geometry(), deleteBefore);
    QCOMPARE(button("uploadSelectedButton")->geometry(), uploadBefore);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(status(row), QStringLiteral("Uploading..."));
    }

    // A failed answer takes its row back to what it was; the others still go on.
    p.onUploadFinished(requested[0], false);
    // requested[0] must be the entry of row 0, so row 0 is the one whose status is checked as
    // answered.
    const int answeredRow = p.shownIds()[0] == requested[0].toStdString() ? 0 : -1;
    QVERIFY(answeredRow == 0);
    // A failed answer returns the row to "Not Uploaded" while the others stay "Uploading...".
    QCOMPARE(status(0), QStringLiteral("Not Uploaded"));
    QCOMPARE(status(1), QStringLiteral("Uploading..."));
    p.onUploadFinished(requested[1], false);
    p.onUploadFinished(requested[2], false);
    QVERIFY(!p.isUploading());
    QCOMPARE(status(2), QStringLiteral("Not Uploaded"));
    QCOMPARE(button("uploadSelectedButton")->text(), QStringLiteral("Upload Selected"));
    QCoreApplication::processEvents();
    // Delete is still in the same place once the page is idle.
    QCOMPARE(button("deleteButton")->geometry(), deleteBefore);
}

void ImagesPageTest::emptyViewSaysWhy_data()
{
    QTest::addColumn<int>("seeded");
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("said"); // empty: the view shows entries and says nothing
    const QString none = QStringLiteral("No screenshots yet. Captured screenshots appear here.");
    const QString noMatch = QStringLiteral("No screenshots match \"zzz\".");
    QTest::newRow("empty grid") << 0 << 0 << "" << none;
    QTest::newRow("empty list") << 0 << 1 << "" << none;
    QTest::newRow("no match in the grid") << 2 << 0 << "zzz" << noMatch;
    // The spaces around the query are trimmed in the message.
    QTest::newRow("no match in the list") << 2 << 1 << " zzz " << noMatch;
    // A matching search shows entries; the notice is then either absent or hidden.
    QTest::newRow("a match") << 2 << 1 << "note" << QString();
}

void ImagesPageTest::emptyViewSaysWhy()
{
    QFETCH(int, seeded);
    QFETCH(int, view);
    QFETCH(QString, search);
    QFETCH(QString, said);
    seedMany(seeded);
    ImagesPage& p = open();
    p.findChildren<QPushButton*>("viewModeButton")[view]->click();
    child<QLineEdit>(p, "searchField")->setText(search);
    auto* notice = p.findChild<QLabel*>("emptyStateLabel");
    if (said.isEmpty()) {
        QVERIFY(!notice || !notice->isVisible());
        return;
    }
    QVERIFY(notice);
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), said);
    // In the view, not beside it.
    const QRect inPage(notice->mapTo(&p, QPoint(0, 0)), notice->size());
    QVERIFY(p.rect().contains(inPage));
    // Below the Delete button, within the view area under the toolbar and the selection row.
    QVERIFY(inPage.top() > button("deleteButton")->geometry().bottom());

    // Screenshots that come in take the notice away.
    child<QLineEdit>(p, "searchField")->clear();
    seedMany(1);
    // Records stored after opening show only after refresh, which must also hide the notice.
    p.refresh();
    QVERIFY(!notice->isVisible());
}

void ImagesPageTest::uploadWithoutProvider()
{
    seedMany(2);
    ImagesPage& p = open();
    QStringList requested;
    QStringList notices;
    connect(&p, &ImagesPage::uploadRequested, this, [&](const QString& id) { requested << id; });
    connect(
        &p, &ImagesPage::notificationRequested, this,
        [&](const QString& title, const QString& message) { notices << title + ": " + message; });
    child<QCheckBox>(p, "selectAllCheckbox")->click();
    // With no provider lent, Upload Selected stays off even with entries selected.
    QVERIFY(!button("uploadSelectedButton")->isEnabled());

    const auto unconfigured = githubProvider(false);
    p.setProvider(unconfigured.get());
    // The selection is cleared and made again after the provider is set, and the button is then
    // enabled.
    child<QCheckBox>(p, "selectAllCheckbox")->click();
    child<QCheckBox>(p, "selectAllCheckbox")->click();
    QVERIFY(button("uploadSelectedButton")->isEnabled());
    button("uploadSelectedButton")->click();
    QVERIFY(requested.isEmpty());
    // No request is sent; instead there is one error notice per selected entry, and the page does
    // not enter the uploading state.
    QCOMPARE(notices, QStringList(2, "Error: No provider configured for upload"));
    QVERIFY(!p.isUploading());
    QCOMPARE(button("uploadSelectedButton")->text(), QStringLiteral("Upload Selected"));

    // Everything selected is uploaded already.
    (void)theStore().markUploaded("n0000", UploadInfo{});
    (void)theStore().markUploaded("n0001", UploadInfo{});
    p.refresh();
    notices.clear();
    child<QCheckBox>(p, "selectAllCheckbox")->click();
    QVERIFY(!button("uploadSelectedButton")->isEnabled());
}

void ImagesPageTest::deleteConfirmation_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("question");
    QTest::newRow("one") << 1 << true << "Are you sure you want to delete 1 selected screenshot?";
    QTest::newRow("two") << 2 << true << "Are you sure you want to delete 2 selected screenshots?";
    QTest::newRow("cancelled") << 2 << false
                               << "Are you sure you want to delete 2 selected screenshots?";
}

void ImagesPageTest::deleteConfirmation()
{
    QFETCH(int, selected);
    QFETCH(bool, confirm);
    QFETCH(QString, question);

    seedMany(3);
    ImagesPage& p = open();
    // Thumbnails are loaded first, so the later check that n0000's cached 150 px thumbnail is gone
    // tests what deletion removed.
    QTRY_COMPARE(p.thumbnailLoader().loadsInProgress(), 0);
    QStringList notices;
    connect(
        &p, &ImagesPage::notificationRequested, this,
        [&](const QString& title, const QString& message) { notices << title + ": " + message; });
    for (int i = 0; i < selected; ++i) {
        tile("n000" + std::to_string(i))->setSelected(true);
    }
    QString asked;
    whenModal([&](QWidget* dialog) {
        asked = modalText(dialog);
        // The primary button confirms the deletion and the secondary one cancels it.
        dialog->findChild<QPushButton*>(confirm ? "primaryButton" : "secondaryButton")->click();
    });
    button("deleteButton")->click();
    // The question is followed by a blank line and a note on what will be removed.
    QCOMPARE(asked, question + "\n\nThis will delete the image files and their metadata.");

    const int left = confirm ? 3 - selected : 3;
    QCOMPARE(p.shownIds().size(), std::size_t(left));
    // A second store on the same folder reads the files again, so the count reflects what is on
    // disk.
    QCOMPARE(ScreenshotStore(theStore().getStorageDir()).listScreenshots().value().size(),
             std::size_t(left));
    if (confirm) {
        QCOMPARE(notices,
                 QStringList{QStringLiteral("Deleted: %1 screenshot(s) deleted").arg(selected)});
        QVERIFY(!fs::exists(theStore().getStorageDir() / "screenshot_n0000.png"));
        QVERIFY(!fs::exists(theStore().getThumbnailPath("screenshot_n0000.png", 150)));
        // Deleted entries leave the selection, so the count drops to 0.
        QCOMPARE(label(), QStringLiteral("0 selected"));
    } else {
        QVERIFY(notices.isEmpty());
        QCOMPARE(label(), QStringLiteral("%1 selected").arg(selected));
    }
}

void ImagesPageTest::deleteFailingPartWay()
{
    seedMany(3);
    // The second one's image is a folder with something in it: it cannot be removed.
    const fs::path blocked = theStore().getStorageDir() / "screenshot_n0001.png";
    fs::remove(blocked);
    fs::create_directories(blocked / "inside");
    ImagesPage& p = open();
    QStringList notices;
    connect(
        &p, &ImagesPage::notificationRequested, this,
        [&](const QString& title, const QString& message) { notices << title + ": " + message; });
    child<QCheckBox>(p, "selectAllCheckbox")->click();

    QString failure;
    // The confirmation is answered, and inside that answer a second watcher is armed for the error
    // box that the failed deletion opens. The first timer has stopped by then, so each box is
    // answered once.
    whenModal([&](QWidget* dialog) {
        dialog->findChild<QPushButton*>("primaryButton")->click();
        whenModal([&](QWidget* box) {
            failure = modalText(box);
            box->close();
        });
    });
    button("deleteButton")->click();
    QTRY_VERIFY(!failure.isEmpty());

    QCOMPARE(failure, QStringLiteral("Failed to delete screenshots: Failed to delete screenshot"));
    // One screenshot is deleted; n0002 stays listed and selected as well as the blocked n0001.
    QCOMPARE(notices, QStringList{"Deleted: 1 screenshot(s) deleted"});
    // Refreshed: the deleted one is neither listed nor selected, the others stay selected.
    QCOMPARE(p.shownIds(), ids({"n0001", "n0002"}));
    QCOMPARE(tileIds(), ids({"n0001", "n0002"}));
    QCOMPARE(label(), QStringLiteral("2 selected"));
}

void ImagesPageTest::everyTabStopShowsTheFocus_data()
{
    QTest::addColumn<QString>("view");
    QTest::newRow("grid") << "Grid";
    QTest::newRow("list") << "List";
}

// From Select All once round the settings window and back: each stop is a control and shows it.
void ImagesPageTest::everyTabStopShowsTheFocus()
{
    QFETCH(QString, view);
    seedMany(2);
    // The installed theme is held for the whole test, so the focus is drawn as the user would see
    // it.
    const test::InstalledTheme theme;
    gui::MainWindow window;
    window.resize(1100, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showPage(QStringLiteral("Images"));
    QApplication::setActiveWindow(&window);
    auto* gallery = window.findChild<ImagesPage*>();
    for (QPushButton* viewButton : gallery->findChildren<QPushButton*>("viewModeButton")) {
        if (viewButton->text() == view) {
            viewButton->click();
        }
    }
    QTRY_COMPARE(gallery->thumbnailLoader().loadsInProgress(), 0);
    auto* selectAll = child<QCheckBox>(*gallery, "selectAllCheckbox");
    // TabFocusReason makes the starting focus count as keyboard focus, so the focus indicator is
    // drawn.
    selectAll->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(selectAll));
    const QString pictures = QStringLiteral("keyboard-images-%1-").arg(view.toLower());
    test::keepPicture(window.grab().toImage(), pictures + "0");

    QStringList problems;
    QList<QWidget*> stops;
    // Each round presses Tab once, records the new stop and collects a problem for any stop that
    // shows no focus. It ends when the focus is back on Select All or after 40 presses, keeping
    // pictures of the first three stops.
    for (int press = 0; press < 40 && (stops.isEmpty() || stops.last() != selectAll); ++press) {
        problems << test::tabStopsThatShowNothing(
            window, 1, Qt::Key_Tab, &stops, [press, &pictures](int, const QImage& shot) {
                if (press < 3) {
                    test::keepPicture(shot, pictures + QString::number(press + 1));
                }
            });
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // The last stop must be Select All, which proves the cycle closed within 40 presses.
    QCOMPARE(stops.last(), static_cast<QWidget*>(selectAll));
    // The view's own controls are among the stops: the tiles', or the table.
    QVERIFY(std::any_of(stops.begin(), stops.end(), [&view](QWidget* stop) {
        if (view == "List") {
            return qobject_cast<QTableView*>(stop) != nullptr;
        }
        for (QWidget* above = stop; above; above = above->parentWidget()) {
            if (qobject_cast<ScreenshotGridItem*>(above)) {
                return true;
            }
        }
        return false;
    }));
}

// Deleting everything turns Delete off under the focus: the focus goes on to a control.
void ImagesPageTest::deleteAllLeavesTheFocusOnAControl()
{
    seedMany(3);
    ImagesPage& p = open();
    QApplication::setActiveWindow(&p);
    QTRY_COMPARE(p.thumbnailLoader().loadsInProgress(), 0);
    auto* selectAll = child<QCheckBox>(p, "selectAllCheckbox");
    selectAll->setFocus(Qt::TabFocusReason);
    // Space toggles Select All from the keyboard, and one Tab must move straight to Delete.
    QTest::keyClick(selectAll, Qt::Key_Space);
    QCOMPARE(label(), QStringLiteral("3 selected"));
    QTest::keyClick(selectAll, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(button("deleteButton")));
    whenModal([](QWidget* dialog) { dialog->findChild<QPushButton*>("primaryButton")->click(); });
    // Space on Delete opens the confirmation, which the watcher armed just before confirms.
    QTest::keyClick(button("deleteButton"), Qt::Key_Space);
    QTRY_VERIFY(p.shownIds().empty());

    // Delete is now off although it held the focus.
    QVERIFY(!button("deleteButton")->isEnabled());
    // Where the focus is once the page is the active window again.
    QApplication::setActiveWindow(&p);
    QWidget* focused = p.focusWidget();
    QVERIFY2(focused && focused->isEnabled() && !test::isContainer(focused),
             qPrintable(test::describe(focused)));
    QCOMPARE(focused, static_cast<QWidget*>(selectAll));
    QTRY_COMPARE(QApplication::focusWidget(), focused);
}

void ImagesPageTest::oddFilesInPlaceOfImages_data()
{
    QTest::addColumn<int>("kind");
    // One row per kind in OddFileKinds, named after it.
    for (const auto& odd : test::OddFileKinds) {
        QTest::newRow(odd.name) << int(odd.kind);
    }
}

// No thumbnail load, preview or delete waits on what stands where an image should be: the tile
// says "No Preview", the preview says it cannot load the image, and Delete goes through.
void ImagesPageTest::oddFilesInPlaceOfImages()
{
    QFETCH(int, kind);
    seedMany(2);
    const fs::path odd = theStore().getStorageDir() / "screenshot_n0001.png";
    // Plants the odd entry at n0001's image path before the page opens.
    QVERIFY(test::plantOddFile(odd, test::OddFile(kind)));
    ImagesPage& p = open();
    const auto thumb = [this](const char* id) {
        return tile(id)->findChild<QLabel*>("thumbnailLabel");
    };
    QTRY_COMPARE(thumb("n0001")->text(), QStringLiteral("No Preview"));
    QTRY_VERIFY(!thumb("n0000")->pixmap().isNull());
    // No thumbnail may be cached for the odd entry.
    QVERIFY(!fs::exists(theStore().getThumbnailPath("screenshot_n0001.png", 150)));

    // The list asks for its own size of thumbnail.
    p.findChildren<QPushButton*>("viewModeButton")[1]->click();
    auto* table = child<QTableView>(p, "listTable");
    QTRY_VERIFY(!table->model()->index(0, 1).data(Qt::DecorationRole).isNull());
    QTRY_COMPARE(p.thumbnailLoader().loadsInProgress(), 0);
    // Once all loads are done, the list's row for n0001 still has no preview.
    QVERIFY(table->model()->index(1, 1).data(Qt::DecorationRole).value<QPixmap>().isNull());
    p.findChildren<QPushButton*>("viewModeButton")[0]->click();

    QCOMPARE(refusedPreview("n0001"), QStringLiteral("Failed to load image"));

    tile("n0001")->setSelected(true);
    whenModal([](QWidget* dialog) { dialog->findChild<QPushButton*>("primaryButton")->click(); });
    button("deleteButton")->click();
    QCOMPARE(p.shownIds(), ids({"n0000"}));
    std::error_code ec;
    // symlink_status with an error code, so a dangling link still counts as existing and a failing
    // status does not throw.
    QVERIFY(!fs::exists(fs::symlink_status(odd, ec)));
}

void ImagesPageTest::tileOfARefreshItStartedIsDeletedLater()
{
    seedMany(40);
    ImagesPage& p = open();
    const auto provider = githubProvider(true);
    p.setProvider(provider.get());
    // QPointer becomes null when the tile is deleted, so the handler can tell whether the refresh
    // destroyed the tile outright.
    QPointer<ScreenshotGridItem> sender = tile("n0000");
    bool aliveAfterRefresh = false;
    // The answer comes at once and the whole gallery is gone meanwhile: its refresh drops
    // the tile whose button is still inside its click.
    connect(&p, &ImagesPage::uploadRequested, this, [&](const QString& id) {
        // All of this runs inside the click: the store is emptied, the upload is answered and the
        // refresh drops every tile.
        clear(theStore());
        p.onUploadFinished(id, false);
        p.refresh();
        aliveAfterRefresh = !sender.isNull();
    });
    sender->findChild<QPushButton*>("uploadButton")->click();
    // The tile still exists after the refresh, because its deletion waits while its button's click
    // is running.
    QVERIFY(aliveAfterRefresh);
    QVERIFY(p.visibleTiles().empty());
    // qWait runs the event loop so the pending deletion happens, and the grid must still be empty
    // afterwards.
    QTest::qWait(20);
    QVERIFY(p.visibleTiles().empty());
}

// Copies of a sidecar that keep its id, and a hand-made sidecar whose image would be another
// record's sidecar: each record is shown once, by one tile, through searches, sorts and refreshes,
// and its thumbnail is made from its own image, also after the copy that answered is deleted.
void ImagesPageTest::eachRecordShownOnce()
{
    const fs::path dir = theStore().getStorageDir();
    // The original image is red. The newer copy keeps the id with a green image of its own, the
    // JSON copy repeats the original sidecar, and pointer's filename names dup's sidecar.
    store(theStore(), record("dup", "original login", at(1700000000)), pngBytes(32, 18, Qt::red));
    // A newer copy with an image of its own answers for the id.
    ScreenshotRecord copy = record("dup", "copied login", at(1700000100));
    copy.filename = "copy_of_dup.png";
    store(theStore(), copy, pngBytes(32, 18, Qt::green));
    fs::copy_file(dir / "screenshot_dup.json", dir / "screenshot_dup (copy).json");
    ScreenshotRecord pointer = record("pointer", "login pointer", at(1700000200));
    pointer.filename = "screenshot_dup.json";
    std::ofstream(dir / "pointer.json")
        << json_text::serialize(ScreenshotStore::recordToJson(pointer));
    for (int i = 0; i < 3; ++i) {
        store(theStore(), record("other" + std::to_string(i), "other login", at(1700000300 + i)),
              pngBytes(8, 8));
    }
    ImagesPage& p = open();
    // Four entries: dup appears once and pointer not at all.
    QCOMPARE(p.shownIds(), ids({"other2", "other1", "other0", "dup"}));
    QVERIFY2(tileProblems().isEmpty(), qPrintable(tileProblems()));
    // Green: the thumbnail is made from the newer copy's image.
    QTRY_COMPARE(thumbnailColour("dup"), QColor(Qt::green));

    auto* search = child<QLineEdit>(p, "searchField");
    // '<' stands for Backspace, and the tiles are checked after every single key.
    const auto type = [&](const QString& keys) {
        for (const QChar key : keys) {
            if (key == QLatin1Char('<')) {
                QTest::keyClick(search, Qt::Key_Backspace);
            } else {
                QTest::keyClick(search, key.toLatin1());
            }
            QVERIFY2(tileProblems().isEmpty(), qPrintable(search->text() + ": " + tileProblems()));
        }
    };
    // Types "login", "copied" and "other" one key at a time and erases each again.
    type(QStringLiteral("login<<<<<copied<<<<<<other<<<<<"));
    QCOMPARE(p.shownIds(), ids({"other2", "other1", "other0", "dup"}));
    auto* combo = child<QComboBox>(p, "sortCombo");
    // Goes through every sort order, ending at index 0 through the modulo, and refreshes after
    // each.
    for (int choice = 1; choice <= combo->count(); ++choice) {
        combo->setCurrentIndex(choice % combo->count());
        QVERIFY2(tileProblems().isEmpty(), qPrintable(tileProblems()));
        p.refresh();
        QVERIFY2(tileProblems().isEmpty(), qPrintable(tileProblems()));
    }

    // Deleting the copy that answered leaves the original's files, and the pointer's.
    tile("dup")->setSelected(true);
    whenModal([](QWidget* dialog) { dialog->findChild<QPushButton*>("primaryButton")->click(); });
    button("deleteButton")->click();
    // Only the copy that answered loses its image and sidecar.
    QVERIFY(!fs::exists(dir / "copy_of_dup.png"));
    QVERIFY(!fs::exists(dir / "copy_of_dup.json"));
    for (const char* kept : {"screenshot_dup.png", "screenshot_dup.json",
                             "screenshot_dup (copy).json", "pointer.json"}) {
        QVERIFY2(fs::exists(dir / kept), kept);
    }
    QCOMPARE(p.shownIds(), ids({"other2", "other1", "other0", "dup"}));
    QVERIFY2(tileProblems().isEmpty(), qPrintable(tileProblems()));
    // After the deletion the original answers for the id, with its own description and its red
    // thumbnail.
    QCOMPARE(tile("dup")->getRecord().description, std::string("original login"));
    QTRY_COMPARE(thumbnailColour("dup"), QColor(Qt::red));
}

QTEST_MAIN(ImagesPageTest)
#include "ImagesPageTest.moc"
