// The gallery page on the real store of the test's own data folder, offscreen.

#include "gui/ImagesPage.h"
#include "gui/LoadingIndicator.h"
#include "gui/ScreenshotGridItem.h"
#include "gui/ThumbnailLoader.h"
#include "providers/Provider.h"
#include "providers/ProviderFactory.h"

#include "GalleryFixture.h"
#include "OddFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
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

using namespace quorvex;
using namespace gallery_test;
using quorvex::gui::ImagesPage;
using quorvex::gui::ScreenshotGridItem;

namespace {

ScreenshotStore& theStore()
{
    return ScreenshotStore::instance();
}

std::vector<std::string> ids(std::initializer_list<const char*> names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

template <typename T> T* child(QWidget& page, const char* name)
{
    T* found = page.findChild<T*>(QLatin1String(name));
    if (!found) {
        qFatal("no widget %s", name);
    }
    return found;
}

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
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        return box->text();
    }
    QLabel* message = modal->findChild<QLabel*>("messageLabel");
    return message ? message->text() : QString();
}

} // namespace

class ImagesPageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ImagesPage> page;

    ImagesPage& open()
    {
        page = std::make_unique<ImagesPage>();
        page->resize(900, 600);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get())) {
            qFatal("page not shown");
        }
        return *page;
    }
    std::vector<std::string> tileIds() const
    {
        std::vector<std::string> shown;
        for (const ScreenshotGridItem* tile : page->visibleTiles()) {
            shown.push_back(tile->getRecord().id);
        }
        return shown;
    }
    ScreenshotGridItem* tile(const std::string& id) const
    {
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
        QString shown;
        whenModal([&shown](QWidget* box) {
            shown = modalText(box);
            box->close();
        });
        QTest::mouseDClick(tile(id)->findChild<QLabel*>("dateLabel"), Qt::LeftButton);
        return shown;
    }
    QString label() const { return child<QLabel>(*page, "selectionLabel")->text(); }
    QPushButton* button(const char* name) const { return child<QPushButton>(*page, name); }

    // Four records whose sort keys tie in every way the orders break ties.
    void seedSortCases()
    {
        const QByteArray png = pngBytes(32, 18);
        store(theStore(), record("id-1", "beta", at(1700001000), "Work", true), png);
        store(theStore(), record("id-2", "Alpha", at(1700002000)), png);
        store(theStore(), record("id-3", "alpha", at(1700002000), "Home", true), png);
        store(theStore(), record("id-4", "beta", at(1700003000), "", true), png);
    }
    void seedMany(int count)
    {
        const QByteArray png = pngBytes(64, 36);
        for (int i = 0; i < count; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "n%04d", i);
            store(theStore(), record(id, "note " + std::to_string(i), at(1700000000 - i)), png);
        }
    }

private slots:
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
    void previewOnDoubleClick();
    void uploads_data();
    void uploads();
    void uploadWithoutProvider();
    void deleteConfirmation_data();
    void deleteConfirmation();
    void deleteFailingPartWay();
    void oddFilesInPlaceOfImages_data();
    void oddFilesInPlaceOfImages();
    void tileOfARefreshItStartedIsDeletedLater();
};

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
        fs::create_directories(theStore().getStorageDir().parent_path());
        std::ofstream(theStore().getStorageDir()) << "not a folder";
    }
    ImagesPage& p = open();
    QVERIFY(p.visibleTiles().empty());
    QVERIFY(p.shownIds().empty());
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
    const auto all = ids({"b", "a", "c"});
    QTest::newRow("empty") << "" << all;
    QTest::newRow("blank") << "   " << all;
    QTest::newRow("upper case") << "LOGIN" << ids({"a"});
    QTest::newRow("subsequence") << "lgn" << ids({"a"});
    QTest::newRow("wrong order") << "ngl" << std::vector<std::string>{};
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
    combo->setCurrentIndex(combo->findText(choice));
    QCOMPARE(p.shownIds(), expected);
    QCOMPARE(tileIds(), expected);

    const auto viewButtons = p.findChildren<QPushButton*>("viewModeButton");
    viewButtons[1]->click();
    auto* table = child<QTableView>(p, "listTable");
    std::vector<std::string> rows;
    std::map<std::string, QString> status;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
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
    QVERIFY2(visible > 0 && visible < 60, qPrintable(QString::number(visible)));
    // The container is as high as all 400 tiles need, so the scroll bar is true.
    const int perRow = (scroll->viewport()->width() - 170) / 174 + 1;
    const int rows = (400 + perRow - 1) / perRow;
    QCOMPARE(scroll->widget()->height(), rows * 234 - 4);

    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTRY_VERIFY(!p.visibleTiles().empty() && p.visibleTiles().back()->getRecord().id == "n0399");
    QVERIFY(p.visibleTiles().size() <= visible + static_cast<std::size_t>(perRow));
    // Each tile sits where its slot is.
    const std::vector<std::string> shown = p.shownIds();
    for (ScreenshotGridItem* t : p.visibleTiles()) {
        const auto index = std::find(shown.begin(), shown.end(), t->getRecord().id) - shown.begin();
        QCOMPARE(t->pos(), QPoint(int(index % perRow) * 174, int(index / perRow) * 234));
        QVERIFY(t->isVisible());
    }
}

void ImagesPageTest::thumbnailsLoadOffTheGuiThread()
{
    seedMany(3);
    fs::remove(theStore().getStorageDir() / "screenshot_n0001.png");
    ImagesPage& p = open();
    const auto thumb = [this](const char* id) {
        return tile(id)->findChild<QLabel*>("thumbnailLabel");
    };
    QTRY_VERIFY(!thumb("n0000")->pixmap().isNull());
    QCOMPARE(thumb("n0000")->pixmap().size(), QSize(150, 84));
    QTRY_COMPARE(thumb("n0001")->text(), QStringLiteral("No Preview"));
    // Made once and cached on disk by the store.
    QTRY_VERIFY(!thumb("n0002")->pixmap().isNull());
    QVERIFY(fs::exists(theStore().getThumbnailPath("screenshot_n0002.png", 150)));
    QCOMPARE(p.thumbnailLoader().loadsInProgress(), 0);
}

void ImagesPageTest::selection()
{
    seedMany(300);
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
    QCOMPARE(label(), QStringLiteral("1 selected"));
    search->clear();
    QVERIFY(tile("n0000")->isSelected());
    QVERIFY(!tile("n0001")->isSelected());

    // The list has its own selection, lost at every rebuild; the grid keeps its checks.
    const auto viewButtons = p.findChildren<QPushButton*>("viewModeButton");
    viewButtons[1]->click();
    QCOMPARE(label(), QStringLiteral("0 selected"));
    selectAll->click();
    QCOMPARE(label(), QStringLiteral("300 selected"));
    child<QComboBox>(p, "sortCombo")->setCurrentIndex(1);
    QCOMPARE(label(), QStringLiteral("0 selected"));
    viewButtons[0]->click();
    QCOMPARE(label(), QStringLiteral("1 selected"));
    QVERIFY(tile("n0000") == nullptr || tile("n0000")->isSelected());
}

void ImagesPageTest::previewOnDoubleClick()
{
    seedMany(2);
    ImagesPage& p = open();
    ScreenshotGridItem* t = tile("n0000");
    QWidget* where = t->findChild<QLabel*>("dateLabel");
    QTest::mouseClick(where, Qt::LeftButton);
    QTest::mouseDClick(where, Qt::LeftButton);
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    auto* preview = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QVERIFY(preview);
    QCOMPARE(preview->windowTitle(), QStringLiteral("note 0"));
    QVERIFY(!t->isSelected());
    preview->close();

    // A row's double click in the list opens the same preview.
    p.findChildren<QPushButton*>("viewModeButton")[1]->click();
    auto* table = child<QTableView>(p, "listTable");
    QTRY_VERIFY(!table->model()->index(0, 1).data(Qt::DecorationRole).isNull());
    QCOMPARE(table->model()->index(0, 1).data(Qt::DecorationRole).value<QPixmap>().size(),
             QSize(60, 33));
    const QPoint row = table->visualRect(table->model()->index(0, 2)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row);
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    QCOMPARE(QApplication::activeModalWidget()->windowTitle(), QStringLiteral("note 0"));
    QApplication::activeModalWidget()->close();
    p.findChildren<QPushButton*>("viewModeButton")[0]->click();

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
    QTest::newRow("a tile's own upload during a batch") << "T1 B ?u A0 A2 ?u A1 ?i";
    // The tile's answer comes while the batch paints its state, before its requests go out.
    QTest::newRow("a tile's answer as the batch starts") << "T1 Q1 B ?u A0 A2 ?i";
    QTest::newRow("stray and duplicate answers") << "B Ax A0 A0 ?u A1 A2 ?i A2 ?i";
    QTest::newRow("synchronous answers") << "sync B ?i";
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
            if (upload->isEnabled()) {
                upload->click();
            }
            QVERIFY(!upload->isEnabled()); // off while in flight
            QVERIFY(!button("deleteButton")->isEnabled());
        } else if (step.startsWith('Q')) {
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
        if (theStore().getScreenshot(id.toStdString()).value().isUploaded) {
            QTRY_VERIFY(tile(id.toStdString())->getRecord().isUploaded);
            QVERIFY(tile(id.toStdString())->findChild<QLabel*>("uploadedBadge")->isVisible());
        }
    }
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
    QVERIFY(!button("uploadSelectedButton")->isEnabled());

    const auto unconfigured = githubProvider(false);
    p.setProvider(unconfigured.get());
    child<QCheckBox>(p, "selectAllCheckbox")->click();
    child<QCheckBox>(p, "selectAllCheckbox")->click();
    QVERIFY(button("uploadSelectedButton")->isEnabled());
    button("uploadSelectedButton")->click();
    QVERIFY(requested.isEmpty());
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
        dialog->findChild<QPushButton*>(confirm ? "primaryButton" : "secondaryButton")->click();
    });
    button("deleteButton")->click();
    QCOMPARE(asked, question + "\n\nThis will delete the image files and their metadata.");

    const int left = confirm ? 3 - selected : 3;
    QCOMPARE(p.shownIds().size(), std::size_t(left));
    QCOMPARE(ScreenshotStore(theStore().getStorageDir()).listScreenshots().value().size(),
             std::size_t(left));
    if (confirm) {
        QCOMPARE(notices,
                 QStringList{QStringLiteral("Deleted: %1 screenshot(s) deleted").arg(selected)});
        QVERIFY(!fs::exists(theStore().getStorageDir() / "screenshot_n0000.png"));
        QVERIFY(!fs::exists(theStore().getThumbnailPath("screenshot_n0000.png", 150)));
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
    QCOMPARE(notices, QStringList{"Deleted: 1 screenshot(s) deleted"});
    // Refreshed: the deleted one is neither listed nor selected, the others stay selected.
    QCOMPARE(p.shownIds(), ids({"n0001", "n0002"}));
    QCOMPARE(tileIds(), ids({"n0001", "n0002"}));
    QCOMPARE(label(), QStringLiteral("2 selected"));
}

void ImagesPageTest::oddFilesInPlaceOfImages_data()
{
    QTest::addColumn<int>("kind");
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
    QVERIFY(test::plantOddFile(odd, test::OddFile(kind)));
    ImagesPage& p = open();
    const auto thumb = [this](const char* id) {
        return tile(id)->findChild<QLabel*>("thumbnailLabel");
    };
    QTRY_COMPARE(thumb("n0001")->text(), QStringLiteral("No Preview"));
    QTRY_VERIFY(!thumb("n0000")->pixmap().isNull());
    QVERIFY(!fs::exists(theStore().getThumbnailPath("screenshot_n0001.png", 150)));

    // The list asks for its own size of thumbnail.
    p.findChildren<QPushButton*>("viewModeButton")[1]->click();
    auto* table = child<QTableView>(p, "listTable");
    QTRY_VERIFY(!table->model()->index(0, 1).data(Qt::DecorationRole).isNull());
    QTRY_COMPARE(p.thumbnailLoader().loadsInProgress(), 0);
    QVERIFY(table->model()->index(1, 1).data(Qt::DecorationRole).value<QPixmap>().isNull());
    p.findChildren<QPushButton*>("viewModeButton")[0]->click();

    QCOMPARE(refusedPreview("n0001"), QStringLiteral("Failed to load image"));

    tile("n0001")->setSelected(true);
    whenModal([](QWidget* dialog) { dialog->findChild<QPushButton*>("primaryButton")->click(); });
    button("deleteButton")->click();
    QCOMPARE(p.shownIds(), ids({"n0000"}));
    std::error_code ec;
    QVERIFY(!fs::exists(fs::symlink_status(odd, ec)));
}

void ImagesPageTest::tileOfARefreshItStartedIsDeletedLater()
{
    seedMany(40);
    ImagesPage& p = open();
    const auto provider = githubProvider(true);
    p.setProvider(provider.get());
    QPointer<ScreenshotGridItem> sender = tile("n0000");
    bool aliveAfterRefresh = false;
    // The answer comes at once and the whole gallery is gone meanwhile: its refresh drops
    // the tile whose button is still inside its click.
    connect(&p, &ImagesPage::uploadRequested, this, [&](const QString& id) {
        clear(theStore());
        p.onUploadFinished(id, false);
        p.refresh();
        aliveAfterRefresh = !sender.isNull();
    });
    sender->findChild<QPushButton*>("uploadButton")->click();
    QVERIFY(aliveAfterRefresh);
    QVERIFY(p.visibleTiles().empty());
    QTest::qWait(20);
    QVERIFY(p.visibleTiles().empty());
}

QTEST_MAIN(ImagesPageTest)
#include "ImagesPageTest.moc"
