// Saving a grab to a path of the caller's: the folder is made on the way, a folder that cannot be
// made fails the save, and a failed save leaves nothing behind.
#include "capture/QtScreenshotManager.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace quorvex;
namespace fs = std::filesystem;

namespace {

unsigned modeOf(const fs::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

class ScreenshotSaveTest : public QObject {
    Q_OBJECT

private slots:
    void saveScreenshot_data()
    {
        QTest::addColumn<QString>("target"); // under the test's folder
        QTest::addColumn<bool>("nullImage");
        QTest::addColumn<bool>("saves");
        QTest::newRow("into an existing folder") << "shot.png" << false << true;
        QTest::newRow("missing folders are made") << "a/b/shot.png" << false << true;
        QTest::newRow("a file where a folder must go") << "blocker/b/shot.png" << false << false;
        QTest::newRow("a null image") << "c/shot.png" << true << false;
    }
    void saveScreenshot()
    {
        QFETCH(QString, target);
        QFETCH(bool, nullImage);
        QFETCH(bool, saves);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const fs::path root = dir.path().toStdString();
        std::ofstream(root / "blocker") << "not a folder";
        QPixmap image;
        if (!nullImage) {
            image = QPixmap(40, 30);
            image.fill(QColor(10, 200, 30));
        }
        const fs::path path = root / target.toStdString();

        QtScreenshotManager manager;
        QCOMPARE(manager.saveScreenshot(image, QString::fromStdString(path.string()), "png"),
                 saves);

        if (saves) {
            const QImage back(QString::fromStdString(path.string()));
            QCOMPARE(back.size(), QSize(40, 30));
            QCOMPARE(back.pixelColor(5, 5), QColor(10, 200, 30));
            QCOMPARE(modeOf(path), 0600u);
            for (fs::path folder = path.parent_path(); folder != root;
                 folder = folder.parent_path()) {
                QCOMPARE(modeOf(folder), 0700u);
            }
        } else {
            QVERIFY(!fs::exists(path));
            // Nothing made on the way either, and the file in the way kept.
            QVERIFY(!fs::exists(root / "c"));
            QVERIFY(fs::is_regular_file(root / "blocker"));
            QCOMPARE(fs::file_size(root / "blocker"), std::uintmax_t(12));
        }
    }
};

QTEST_MAIN(ScreenshotSaveTest)
#include "ScreenshotSaveTest.moc"
