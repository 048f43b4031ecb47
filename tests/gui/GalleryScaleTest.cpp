// The gallery on a screen of device pixel ratio above 1 (QT_SCALE_FACTOR): thumbnails are made
// with as many pixels as the screen shows them with, and a deletion leaves none of them behind.
#include "gui/ImagesPage.h"
#include "gui/ScreenshotGridItem.h"
#include "gui/ScreenshotListModel.h"

#include "GalleryFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace quorvex;
using namespace gallery_test;
using quorvex::gui::ImagesPage;
using quorvex::gui::ScreenshotGridItem;
using quorvex::gui::ScreenshotListModel;

namespace {

ScreenshotStore& theStore()
{
    return ScreenshotStore::instance();
}

// Wider than high: its thumbnails are as wide as they may be.
const QSize ImageSize(1920, 1080);

} // namespace

class GalleryScaleTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ImagesPage> page;
    qreal ratio = 1.0;

    ImagesPage& open()
    {
        page = openPage();
        return *page;
    }

private slots:
    void initTestCase()
    {
        ratio = qApp->devicePixelRatio();
        QVERIFY2(ratio > 1.0, "run with QT_SCALE_FACTOR above 1");
    }
    void init()
    {
        clear(theStore());
        store(theStore(), record("shot", "Checkout fails", at(1700000000)),
              pngBytes(ImageSize.width(), ImageSize.height()));
    }
    void cleanup() { page.reset(); }

    void gridThumbnailHasTheScreensPixels();
    void listThumbnailHasTheScreensPixels();
    void deletionLeavesNoThumbnail();
};

void GalleryScaleTest::gridThumbnailHasTheScreensPixels()
{
    ImagesPage& p = open();
    QCOMPARE(p.visibleTiles().size(), 1u);
    ScreenshotGridItem* tile = p.visibleTiles().front();
    auto* label = tile->findChild<QLabel*>("thumbnailLabel");
    QTRY_VERIFY(!label->pixmap().isNull());
    const QPixmap shown = label->pixmap();
    const int width = qRound(ScreenshotGridItem::ThumbnailSize * ratio);
    QCOMPARE(shown.devicePixelRatio(), ratio);
    QCOMPARE(shown.width(), width);
    QCOMPARE(shown.height(), ImageSize.scaled(width, width, Qt::KeepAspectRatio).height());
    // Shown no larger than before, in device-independent pixels.
    QVERIFY(shown.deviceIndependentSize().width() <= ScreenshotGridItem::ThumbnailSize + 0.5);
    // Made once at that size and kept: the store's own file has the pixels too.
    QCOMPARE(theStore().getThumbnail(tile->getRecord(), width).width(), width);
}

void GalleryScaleTest::listThumbnailHasTheScreensPixels()
{
    ImagesPage& p = open();
    p.findChildren<QPushButton*>("viewModeButton")[1]->click();
    auto* table = p.findChild<QTableView*>("listTable");
    const QModelIndex cell = table->model()->index(0, ScreenshotListModel::PreviewColumn);
    QTRY_VERIFY(!cell.data(Qt::DecorationRole).isNull());
    const QPixmap shown = cell.data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(shown.width(), qRound(ScreenshotListModel::ThumbnailSize * ratio));
    QCOMPARE(shown.devicePixelRatio(), ratio);
}

// Both views' thumbnails at this ratio belong to the screenshot: deleting it removes them.
void GalleryScaleTest::deletionLeavesNoThumbnail()
{
    ImagesPage& p = open();
    auto* label = p.visibleTiles().front()->findChild<QLabel*>("thumbnailLabel");
    QTRY_VERIFY(!label->pixmap().isNull());
    p.findChildren<QPushButton*>("viewModeButton")[1]->click();
    auto* table = p.findChild<QTableView*>("listTable");
    const QModelIndex cell = table->model()->index(0, ScreenshotListModel::PreviewColumn);
    QTRY_VERIFY(!cell.data(Qt::DecorationRole).isNull());
    page.reset();

    const fs::path thumbnails = theStore().getStorageDir() / "thumbnails";
    const auto count = [&thumbnails] {
        return std::distance(fs::directory_iterator(thumbnails), fs::directory_iterator());
    };
    QCOMPARE(count(), 2);
    QVERIFY(theStore().deleteScreenshot("shot").isSuccess());
    QCOMPARE(count(), 0);
}

QTEST_MAIN(GalleryScaleTest)
#include "GalleryScaleTest.moc"
