/*
 * Exercises the screenshot store end to end against the screenshots folder named by the
 * configuration: saves, listings, lookups, updates, upload marks, deletions and thumbnails,
 * including faults planted by hand in that folder. Each test starts from an emptied folder, works
 * through the shared store instance, then inspects the files left behind with helpers such as
 * fileNames, readText and modeOf and compares them with what the store answers. Write failures are
 * provoked by lowering the process's file size limit inside a braced block. Warnings of the
 * storage log category are either announced with ignoreMessage or caught by a temporary message
 * handler and counted.
 */
#include "FileSizeLimit.h"
#include "OddFiles.h"
#include "SampleImages.h"
#include "StoreTestUtil.h"

#include "config/ConfigManager.h"
#include "storage/ScreenshotStore.h"
#include "util/JsonText.h"

#include <QImageReader>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvex;
using namespace storage_test;

// Registers the two types so they can serve as QTest data columns in the _data functions below.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Every test goes through this one shared instance, so whatever it keeps in memory carries from
// call to call within a test.
ScreenshotStore& store()
{
    return ScreenshotStore::instance();
}

// The folder is read from the configuration on each call rather than stored, so all paths below
// follow the same setting the store uses.
fs::path baseDir()
{
    return ConfigManager::getScreenshotsDir();
}

// Saves a screenshot with fixed metadata and returns its record. A failed save aborts the whole
// run with qFatal, because QVERIFY only works in functions returning void and this one must hand
// back a value.
ScreenshotRecord saved(const std::string& description = "a description",
                       const QPixmap& image = makeImage(64, 36))
{
    SystemMetadata metadata;
    metadata.hostname = "host";
    // A window title with bytes outside ASCII, so each save also carries non-ASCII text through
    // the sidecar.
    metadata.activeWindow = "Editor \xe2\x80\x94 notes.txt";
    metadata.timestamp = currentTime();
    auto record = store().saveScreenshot(image, description, metadata);
    if (record.isError()) {
        qFatal("save failed: %s %s", record.error().message.c_str(),
               record.error().details.c_str());
    }
    return record.value();
}

// Function-local static so the message handler, a plain function pointer, can reach the list
// without any captured state.
QStringList& storeWarnings()
{
    static QStringList warnings;
    return warnings;
}

// Keeps only warnings of the store's log category. Everything else logged while it is installed is
// dropped rather than passed to the earlier handler, so it should stay installed only around the
// calls under test.
void collectStoreWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && QByteArray(context.category) == "quorvex.storage") {
        storeWarnings() << text;
    }
}

// Ids in ascending date order. A failed listing yields an empty vector, so tests that expect
// records would then fail on the comparison rather than here.
std::vector<std::string> listedIds()
{
    auto list = store().listScreenshots(ScreenshotSortField::date, true);
    std::vector<std::string> ids;
    if (list.isSuccess()) {
        for (const auto& r : list.value()) {
            ids.push_back(r.id);
        }
    }
    return ids;
}

// Persists the image format in the configuration. A failing QVERIFY here only returns from this
// helper and marks the test failed; the calling test carries on.
void setFormat(const std::string& format)
{
    auto config = ConfigManager::instance().getConfig();
    QVERIFY(config.isSuccess());
    config.value().screenshotFormat = format;
    QVERIFY(ConfigManager::instance().saveConfig(config.value()).isSuccess());
}

// Name of the sidecar that goes with the record's image, used to spell out expected folder
// contents.
std::string sidecarName(const ScreenshotRecord& record)
{
    return store().getMetadataPath(record.filename).filename().string();
}

} // namespace

class ScreenshotStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Removes the whole folder before every test, so each starts as if nothing had ever been
    // saved.
    void init() { fs::remove_all(baseDir()); }

    void listingBeforeAnySaveCreatesNothing()
    {
        // Listing a folder that does not exist must succeed with no records and must not create
        // the folder as a side effect.
        auto list = store().listScreenshots(ScreenshotSortField::date, false);
        QVERIFY(list.isSuccess());
        QVERIFY(list.value().empty());
        QVERIFY(!fs::exists(baseDir()));
        // An unknown id gives code 100, the code the store pairs with "Screenshot not found"
        // elsewhere; the lookup must not create the folder either.
        QCOMPARE(store().getScreenshot("nothing").error().code, 100);
        QVERIFY(!fs::exists(baseDir()));
    }

    void saveWritesImageAndSidecar()
    {
        const TimePoint before = currentTime();
        // The description holds a line break, so the sidecar has to escape it and read it back
        // intact.
        const ScreenshotRecord record = saved("first\nsecond line");
        // The id must look like a lowercase UUID in its usual 8-4-4-4-12 hex grouping.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(QString::fromStdString(record.id))
                    .hasMatch());
        // Image names carry date, time and milliseconds; the default format gives a .png suffix.
        QVERIFY(QRegularExpression("^screenshot_\\d{8}_\\d{6}_\\d{3}\\.png$")
                    .match(QString::fromStdString(record.filename))
                    .hasMatch());
        // The capture time must fall between the moments just before and just after the save.
        QVERIFY(before <= record.capturedAt && record.capturedAt <= currentTime());
        QVERIFY(!record.isUploaded);
        QVERIFY(!record.uploadInfo);
        QCOMPARE(record.metadata.hostname, std::string("host"));

        const fs::path image = baseDir() / record.filename;
        const fs::path sidecar = store().getMetadataPath(record.filename);
        // The stem is the first 30 characters: "screenshot_" (11) plus 8 date digits, an
        // underscore, 6 time digits, an underscore and 3 millisecond digits give 11 + 8 + 1 + 6 +
        // 1 + 3 = 30, so the sidecar is that stem with .json in place of .png.
        QCOMPARE(sidecar.filename().string(), record.filename.substr(0, 30) + ".json");
        // Exactly these two names in sorted order; .json sorts before .png.
        QCOMPARE(fileNames(baseDir()),
                 (std::vector<std::string>{sidecar.filename().string(), record.filename}));
        // The folders are owner-only (0700) and the files owner read and write only (0600); the
        // thumbnails folder already exists after the first save.
        QCOMPARE(modeOf(baseDir()), 0700u);
        QCOMPARE(modeOf(baseDir() / "thumbnails"), 0700u);
        QCOMPARE(modeOf(image), 0600u);
        QCOMPARE(modeOf(sidecar), 0600u);
        // The sidecar text must equal the serialization of recordToJson byte for byte, so writer
        // and reader share one format.
        QCOMPARE(readText(sidecar), json_text::serialize(ScreenshotStore::recordToJson(record)));

        QCOMPARE(QImageReader(QString::fromStdString(image.string())).format(), QByteArray("png"));
        QCOMPARE(store().getScreenshotImage(record.id).size(), QSize(64, 36));
        // The sidecar keeps times to the millisecond; everything else comes back as saved.
        auto found = store().getScreenshot(record.id);
        QVERIFY(found.isSuccess());
        ScreenshotRecord expected = record;
        // Truncates a time point to whole milliseconds since the epoch, matching what the sidecar
        // keeps.
        const auto toMs = [](TimePoint t) {
            return TimePoint(
                std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()));
        };
        expected.capturedAt = toMs(record.capturedAt);
        expected.metadata.timestamp = toMs(record.metadata.timestamp);
        // The whole record, metadata included, must compare equal after the times are cut to
        // milliseconds.
        QVERIFY(found.value() == expected);
        // An unknown id yields a null image rather than an error object.
        QVERIFY(store().getScreenshotImage("unknown").isNull());
    }

    void storedImageHoldsEveryPixel()
    {
        // A large busy image makes any lossy encoding or resizing show up in the comparison.
        const QImage source = sample_images::busyDesktop({1600, 900});
        const ScreenshotRecord record = saved("busy", QPixmap::fromImage(source));
        const QImage stored(QString::fromStdString((baseDir() / record.filename).string()));
        // Every pixel must survive, so the default format has to be lossless; the stored image is
        // converted because it may come back in another pixel format.
        QCOMPARE(stored.convertToFormat(QImage::Format_RGB32), source);
    }

    void saveFormats_data()
    {
        QTest::addColumn<std::string>("format");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("detected");
        QTest::newRow("jpg") << std::string("jpg") << ".jpg" << QByteArray("jpeg");
        // An empty format falls back to PNG.
        QTest::newRow("empty format is png") << std::string() << ".png" << QByteArray("png");
        QTest::newRow("bmp") << std::string("bmp") << ".bmp" << QByteArray("bmp");
    }
    void saveFormats()
    {
        QFETCH(std::string, format);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, detected);
        // The format is read from the configuration at save time, so the setting must be in place
        // before the save.
        setFormat(format);
        const ScreenshotRecord record = saved();
        // Restored straight after the save and before any check, so a failing check cannot leave
        // the format set for later tests.
        setFormat("png");
        QVERIFY(QString::fromStdString(record.filename).endsWith(suffix));
        // Deciding by content checks the bytes actually written, not just the suffix.
        QImageReader reader(QString::fromStdString((baseDir() / record.filename).string()));
        reader.setDecideFormatFromContent(true);
        QCOMPARE(reader.format(), detected);
        // The listing must find records whatever image format they were saved in.
        QCOMPARE(listedIds(), std::vector<std::string>{record.id});
    }

    void saveFailures_data()
    {
        QTest::addColumn<std::string>("format");
        QTest::addColumn<std::string>("description");
        QTest::addColumn<bool>("nullImage");
        QTest::addColumn<std::string>("message");
        // Each row makes the save fail at a different point; all report code 202 with their own
        // message.
        QTest::newRow("format the writer cannot produce")
            << std::string("xyz") << std::string("d") << false
            << std::string("Failed to save image");
        // A format holding path separators must not send the image elsewhere; the store reports it
        // as an image it could not save.
        QTest::newRow("format with a slash") << std::string("png/../../x") << std::string("d")
                                             << false << std::string("Failed to save image");
        QTest::newRow("null image") << std::string("png") << std::string("d") << true
                                    << std::string("Cannot save null image");
        // A 0xff byte is never valid UTF-8, so the description cannot be written as JSON and the
        // failure shows up at the metadata step.
        QTest::newRow("description not UTF-8") << std::string("png") << std::string("bad \xff")
                                               << false << std::string("Failed to save metadata");
    }
    void saveFailures()
    {
        QFETCH(std::string, format);
        QFETCH(std::string, description);
        QFETCH(bool, nullImage);
        QFETCH(std::string, message);
        setFormat(format);
        // An empty metadata value is passed, so nothing else in the record causes the failure.
        auto result =
            store().saveScreenshot(nullImage ? QPixmap() : makeImage(8, 8), description, {});
        setFormat("png");
        QVERIFY(result.isError());
        QCOMPARE(result.error().code, 202);
        QCOMPARE(result.error().message, message);
        if (nullImage) {
            // A null image is refused before any file is tried, so there is no path to report.
            QCOMPARE(result.error().details, std::string());
        }
        if (message == "Failed to save image") {
            // Image write failures name the file they were writing, and that file was in the
            // store's folder.
            QVERIFY(QString::fromStdString(result.error().details)
                        .startsWith(QString::fromStdString(baseDir().string() + "/screenshot_")));
        }
        // However far the save got, no image, sidecar or partial file remains in the folder.
        QCOMPARE(fileNames(baseDir()), std::vector<std::string>{});
    }

    void sidecarWriteFailureRemovesImage()
    {
        // The tiny image fits under the limit, its sidecar with a long description does not.
        const std::string description(16384, 'd');
        // A Result needs a value at declaration; this placeholder error is overwritten inside the
        // block.
        Result<ScreenshotRecord> result = Error(0, "");
        {
            // Held only for the one save, so the limit is lifted before any check runs.
            FileSizeLimit limit(4096);
            result = store().saveScreenshot(makeImage(1, 1), description, {});
        }
        QVERIFY(result.isError());
        QCOMPARE(result.error().code, 202);
        QCOMPARE(result.error().message, std::string("Failed to save metadata"));
        QVERIFY(!result.error().details.empty());
        std::error_code ec;
        // An error code is passed so a missing folder counts zero instead of throwing.
        QCOMPARE(std::distance(fs::directory_iterator(baseDir(), ec), fs::directory_iterator()),
                 1); // only the thumbnails folder: no image, no temporary file
        // A failed save leaves nothing the listing could pick up.
        QVERIFY(listedIds().empty());
    }

    // A full disk (here: a write beyond the process's file size limit) is reported with its cause,
    // in the error and in the log.
    void writeFailuresNameTheirCause_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        // The image row sets the limit to one byte so the image itself cannot be written; the
        // others allow 4096 bytes, enough for a 1x1 image but not for a sidecar with a
        // 16384-character description.
        QTest::newRow("image") << "image"
                               << "Failed to save image";
        QTest::newRow("sidecar of a new screenshot") << "new sidecar"
                                                     << "Failed to save metadata";
        QTest::newRow("rewritten sidecar") << "update"
                                           << "Failed to save metadata";
    }
    void writeFailuresNameTheirCause()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        // Saved while there is room, so there is exactly one readable record before the failures
        // start.
        ScreenshotRecord earlier = saved("earlier");
        // Changed in memory only, so its rewrite is too large for the limit set below.
        earlier.description = std::string(16384, 'u');
        // EFBIG is the error a write beyond the file size limit reports, so its text must appear
        // in both the log and the error.
        const std::string cause = std::strerror(EFBIG);
        // The warning must start with the error's message and contain the system's reason;
        // announcing it makes the test fail if it is never logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + message + ": .*" +
                                                              QString::fromStdString(cause)));
        Error error(0, "");
        {
            FileSizeLimit limit(what == "image" ? 1 : 4096);
            if (what == "update") {
                // Reaches only the update case; the other rows save a new screenshot with a long
                // description.
                error = store().updateScreenshot(earlier).error();
            } else {
                error =
                    store().saveScreenshot(makeImage(1, 1), std::string(16384, 'd'), {}).error();
            }
        }
        QCOMPARE(error.code, 202);
        QCOMPARE(QString::fromStdString(error.message), message);
        QVERIFY2(error.details.find(cause) != std::string::npos, error.details.c_str());
        // The details start with the path that failed, which lies in the store's folder.
        QVERIFY2(error.details.find(baseDir().string()) == 0, error.details.c_str());
        // Only the earlier record is listed: the failed save left no record, and the failed update
        // did not remove one.
        QCOMPARE(listedIds().size(), 1u);
        // On disk the earlier record still holds its old description, as the rewrite never
        // replaced it.
        QCOMPARE(store().getScreenshot(earlier.id).value().description, std::string("earlier"));
    }

    void takenNamesAreSkipped_data()
    {
        QTest::addColumn<bool>("sidecarTaken");
        QTest::newRow("image name taken") << false;
        QTest::newRow("sidecar name taken by a folder") << true;
    }
    void takenNamesAreSkipped()
    {
        // Occupy every name of a window of two seconds, as screenshots of the same milliseconds
        // would, and save once the clock is inside it. The window starts ahead of the clock by
        // twice what taking its names took last time, so a slow machine only makes it later.
        QFETCH(bool, sidecarTaken);
        // The folder must exist before names are planted in it.
        QVERIFY(store().ensureDirectories().isSuccess());
        constexpr int window = 2000;
        // Starting lead of 100 ms. If planting 2000 names then takes 300 ms, the clock is past the
        // window's start, the loop doubles that time to a lead of 600 ms and plants a new window;
        // it stops once planting finishes before the window begins.
        qint64 lead = 100;
        QDateTime from;
        for (;;) {
            const QDateTime began = QDateTime::currentDateTime();
            from = began.addMSecs(lead);
            for (int ms = 0; ms < window; ++ms) {
                const QString stem =
                    "screenshot_" + from.addMSecs(ms).toString("yyyyMMdd_HHmmss_zzz");
                const fs::path path =
                    baseDir() / (stem + (sidecarTaken ? ".json" : ".png")).toStdString();
                if (sidecarTaken) {
                    // A folder with the sidecar's name blocks that name just as a file would, and
                    // cannot be overwritten by a plain file.
                    fs::create_directory(path);
                } else {
                    // The content lets the test prove later that this file was not overwritten.
                    std::ofstream(path) << "earlier";
                }
            }
            const QDateTime done = QDateTime::currentDateTime();
            if (done < from) {
                break;
            }
            // The names just planted stay in place; the next pass plants a later window with a
            // larger lead.
            lead = 2 * began.msecsTo(done);
        }
        // Waits until the clock has entered the window, with a timeout well past the lead.
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime() >= from, int(lead) + 60000);
        const ScreenshotRecord record = saved();
        // The save must fall back to the same stem with a "-2" suffix, since the plain name is
        // taken for the millisecond it ran in.
        QVERIFY2(QRegularExpression("^screenshot_\\d{8}_\\d{6}_\\d{3}-2\\.png$")
                     .match(QString::fromStdString(record.filename))
                     .hasMatch(),
                 record.filename.c_str());
        // Cutting the six characters of "-2.png" leaves the timestamp stem shared by the taken
        // names.
        const std::string stem = record.filename.substr(0, record.filename.size() - 6);
        QVERIFY(fs::exists(baseDir() / (record.filename)));
        // The sidecar follows the image's suffixed name, not the taken plain one.
        QVERIFY(fs::is_regular_file(baseDir() / (stem + "-2.json")));
        if (sidecarTaken) {
            QVERIFY(fs::is_directory(baseDir() / (stem + ".json")));
        } else {
            QCOMPARE(readText(baseDir() / (stem + ".png")), std::string("earlier"));
        }
        // Neither the planted files nor the folders are listed as records.
        QCOMPARE(listedIds(), std::vector<std::string>{record.id});
    }

    void quickSavesGetDistinctFiles()
    {
        std::set<std::string> names;
        std::set<std::string> ids;
        for (int i = 0; i < 20; ++i) {
            // Twenty saves in a quick loop, well within the same seconds, must not collide on file
            // names.
            const ScreenshotRecord r = saved("shot " + std::to_string(i), makeImage(4, 4));
            names.insert(r.filename);
            ids.insert(r.id);
        }
        QCOMPARE(names.size(), 20u);
        QCOMPARE(listedIds().size(), 20u);
        // Each save leaves exactly its image and its sidecar: 20 saves, 40 files.
        QCOMPARE(fileNames(baseDir()).size(), 40u);
    }

    // A filed record whose reason for a missing screenshot is no text stays in the listing, with
    // an unknown reason and one warning, however often it is read.
    void unreadableAttachmentFailureKeepsRecord_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("number") << QByteArray("5");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("object") << QByteArray("{}");
    }

    void unreadableAttachmentFailureKeepsRecord()
    {
        QFETCH(QByteArray, value);
        const ScreenshotRecord record = saved();
        const fs::path sidecar = store().getMetadataPath(record.filename);
        // The stored JSON is edited directly so the record holds a value the store itself would
        // never write.
        nlohmann::json stored = json_text::parse(readText(sidecar));
        stored["isUploaded"] = true;
        stored["uploadInfo"] = {{"profileName", "Work"},
                                {"providerType", "github"},
                                {"remoteId", "7"},
                                {"remoteUrl", "https://github.com/o/r/issues/7"},
                                {"uploadedAt", stored["capturedAt"]},
                                {"attachmentFailure", nlohmann::json::parse(value.toStdString())}};
        writeText(sidecar, json_text::serialize(stored));

        storeWarnings().clear();
        // The handler is swapped in only around the two reads so that only their warnings are
        // counted.
        const QtMessageHandler previous = qInstallMessageHandler(collectStoreWarnings);
        const auto listed = store().listScreenshots();
        // A direct load of the same file after the listing, checking that the second read does not
        // warn again.
        const auto loaded = ScreenshotStore::loadMetadata(sidecar);
        qInstallMessageHandler(previous);

        QVERIFY(listed.isSuccess());
        QCOMPARE(listed.value().size(), std::size_t(1));
        // Both the listed and the directly loaded record must keep every other upload field and
        // fall back to the placeholder text.
        for (const ScreenshotRecord& read : {listed.value().front(), loaded.value()}) {
            QCOMPARE(read.id, record.id);
            QVERIFY(read.isUploaded);
            QCOMPARE(read.uploadInfo->remoteId, std::string("7"));
            QCOMPARE(read.uploadInfo->attachmentFailure, std::string("unknown reason"));
        }
        // One warning for two reads of the same file, naming the record's id and the member at
        // fault.
        QCOMPARE(storeWarnings().size(), 1);
        QVERIFY2(storeWarnings().front().contains(QString::fromStdString(record.id)) &&
                     storeWarnings().front().contains("attachmentFailure"),
                 qPrintable(storeWarnings().front()));
    }

    void listingSkipsWhatIsNotASidecar()
    {
        const ScreenshotRecord record = saved();
        const std::string text = readText(store().getMetadataPath(record.filename));
        // Copies the saved sidecar's text with its id replaced, giving a valid record under
        // another id for each planted file.
        auto other = [&](const std::string& id) {
            return text.substr(0, text.find(record.id)) + id +
                   text.substr(text.find(record.id) + record.id.size());
        };
        // Only lowercase .json names count as sidecars.
        writeText(baseDir() / "upper.JSON", other("upper"));
        // Sidecars in subfolders, the thumbnails folder included, are not records of this folder.
        writeText(baseDir() / "sub" / "inner.json", other("inner"));
        writeText(baseDir() / "thumbnails" / "thumb.json", other("thumb"));
        fs::create_directory(baseDir() / "folder.json");
        // Cut off midway, so it cannot be parsed.
        writeText(baseDir() / "broken.json", "{\"id\": ");
        // A string where a boolean belongs is rejected even though it reads as true.
        writeText(baseDir() / "kind.json", R"({"filename":"a.png","isUploaded":"true"})");
        // A name that is only the suffix, and names of hidden temporary files, are not sidecars.
        writeText(baseDir() / ".json", other("dotfile"));
        writeText(baseDir() / ".shot.json.tmp-Ab12Cd", other("temporary"));
        // A symbolic link to a file that does not exist must be skipped rather than fail the
        // listing.
        fs::create_symlink(baseDir() / "missing.json", baseDir() / "dangling.json");
        writeText(baseDir() / "copy.json", other("copy"));

        std::vector<std::string> ids = listedIds();
        std::sort(ids.begin(), ids.end());
        // Only the valid copy under a plain name joins the original.
        std::vector<std::string> expected{"copy", record.id};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(ids, expected);

        auto invalid = ScreenshotStore::loadMetadata(baseDir() / "broken.json");
        // Code 101 goes with unparsable content; a missing file gets 103 with its path as details.
        QCOMPARE(invalid.error().code, 101);
        QCOMPARE(invalid.error().message, std::string("Invalid JSON in metadata file"));
        auto missing = ScreenshotStore::loadMetadata(baseDir() / "nothing.json");
        QCOMPARE(missing.error().code, 103);
        QCOMPARE(missing.error().message, std::string("Failed to open metadata file"));
        QCOMPARE(missing.error().details, (baseDir() / "nothing.json").string());
    }

    // Files that are no record of a sane size: a listing skips them at once (no exhausted memory,
    // no hang) and still lists the rest; reading one directly reports what is wrong.
    void oversizedOrSpecialSidecars_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("detail");
        // A sparse file reports a size of 1 TiB while taking almost no disk space, so reading it
        // whole would exhaust memory.
        QTest::newRow("sparse 1 TB") << "sparse-tb"
                                     << "larger than the limit";
        QTest::newRow("one byte over the limit") << "over-limit"
                                                 << "larger than the limit";
        // Opening a FIFO for reading blocks until a writer appears, so a listing that opened it
        // would hang here.
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file";
    }
    void oversizedOrSpecialSidecars()
    {
        QFETCH(QString, kind);
        QFETCH(QString, detail);
        const ScreenshotRecord good = saved();
        const fs::path odd = baseDir() / "odd.json";
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(odd.c_str(), 0600), 0);
        } else {
            // A valid record at its start, so that only its size is wrong.
            ScreenshotRecord copy = good;
            copy.id = "odd";
            writeText(odd, json_text::serialize(ScreenshotStore::recordToJson(copy)));
            const off_t size =
                kind == "sparse-tb" ? off_t(1) << 40 : off_t(ScreenshotStore::MaxSidecarSize) + 1;
            QCOMPARE(::truncate(odd.c_str(), size), 0);
        }
        // The second round checks that skipping the file holds once the store has listed the
        // folder before.
        for (int round = 0; round < 2; ++round) { // cold, then from the cache
            QCOMPARE(listedIds(), std::vector<std::string>{good.id});
            QCOMPARE(store().getScreenshot("odd").error().code, 100);
        }
        // Changes to the good record still work with the odd file beside it.
        QVERIFY(store().markUploaded(good.id, {"p", "github", "x", "", currentTime()}).isSuccess());
        QVERIFY(store().getScreenshot(good.id).value().isUploaded);

        // Read directly, the file is refused with code 103 and a reason naming its size or its
        // kind.
        auto read = ScreenshotStore::loadMetadata(odd);
        QCOMPARE(read.error().code, 103);
        QCOMPARE(read.error().message, std::string("Failed to read metadata file"));
        QVERIFY2(QString::fromStdString(read.error().details).contains(detail),
                 read.error().details.c_str());
        // Removed so the FIFO does not stay behind in the folder.
        fs::remove(odd);
    }

    // A record the reader would refuse is never written, so no save can make one vanish.
    void recordTooLargeToReadIsNotWritten()
    {
        ScreenshotRecord record = saved("earlier");
        const std::string earlier = readText(store().getMetadataPath(record.filename));
        // A description as long as the whole size limit makes the serialized record larger than
        // the reader would accept.
        record.description = std::string(ScreenshotStore::MaxSidecarSize, 'x');
        auto update = store().updateScreenshot(record);
        QCOMPARE(update.error().code, 202);
        QCOMPARE(update.error().message, std::string("Failed to save metadata"));
        QVERIFY2(update.error().details.find("limit") != std::string::npos,
                 update.error().details.c_str());
        // The refused update leaves the earlier sidecar as it was.
        QCOMPARE(readText(store().getMetadataPath(record.filename)), earlier);

        // A new screenshot with the same oversized description is refused too.
        auto fresh = store().saveScreenshot(makeImage(4, 4), record.description, {});
        QCOMPARE(fresh.error().code, 202);
        QCOMPARE(listedIds(), std::vector<std::string>{record.id});
        // Only the earlier screenshot's image and sidecar remain; the refused save kept no image.
        QCOMPARE(fileNames(baseDir()).size(), 2u); // no image without its record
    }

    // A sidecar whose name is not its image's (a copy, a hand rename): changes reach only the
    // sidecar the record was read from, and an image that another record owns stays.
    void sidecarUnderAnotherName_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("imageGoes"); // with the odd record's deletion
        // The third column says whether deleting the odd record also removes the image it names.
        QTest::newRow("copy under a new id") << "new-id" << false;
        QTest::newRow("newer copy of the same id") << "newer" << false;
        QTest::newRow("renamed by hand") << "renamed" << true;
    }
    void sidecarUnderAnotherName()
    {
        QFETCH(QString, kind);
        QFETCH(bool, imageGoes);
        const ScreenshotRecord original = saved("original");
        // Makes a thumbnail first so the deletion below can be checked for removing or keeping it.
        QVERIFY(!store().getThumbnail(original, 150).isNull());
        const fs::path own = store().getMetadataPath(original.filename);
        const fs::path odd = baseDir() / "odd.json";
        ScreenshotRecord copy = original;
        copy.description = "the copy";
        if (kind == "new-id") {
            copy.id = "copied-id";
        } else if (kind == "newer") {
            // Same id and image, but captured a second later.
            copy.capturedAt = original.capturedAt + std::chrono::seconds(1);
        } else {
            // Without its own sidecar, the image is named only by odd.json.
            fs::remove(own);
        }
        writeText(odd, json_text::serialize(ScreenshotStore::recordToJson(copy)));
        // Snapshot of the original sidecar, used to prove it is never rewritten.
        const std::string ownText = kind == "renamed" ? std::string() : readText(own);

        // The odd record is listed and found; its changes go to odd.json alone.
        QCOMPARE(store().getScreenshot(copy.id).value().description, std::string("the copy"));
        QVERIFY(
            store().markUploaded(copy.id, {"p", "trello", "card", "", currentTime()}).isSuccess());
        // The upload mark lands in odd.json, the file the record was read from.
        QVERIFY(ScreenshotStore::loadMetadata(odd).value().isUploaded);
        QCOMPARE(fs::exists(own), kind != "renamed");
        if (kind != "renamed") {
            QCOMPARE(readText(own), ownText);
        }
        // A record from elsewhere that names the same image cannot take over its sidecar.
        ScreenshotRecord stranger = original;
        stranger.id = "stranger";
        // Same image and a new id: the store must not give the image's sidecar to this record
        // while another record owns it.
        auto taken = store().updateScreenshot(stranger);
        if (kind == "renamed") {
            // The image's own sidecar had no owner, so the stranger's record went there.
            QVERIFY(taken.isSuccess());
            QCOMPARE(ScreenshotStore::loadMetadata(own).value().id, std::string("stranger"));
            // Removed so the stranger's record does not take part in the deletion below.
            fs::remove(own);
        } else {
            // Refused with code 202, and the original sidecar is untouched.
            QCOMPARE(taken.error().code, 202);
            QCOMPARE(readText(own), ownText);
        }

        QVERIFY(store().deleteScreenshot(copy.id).isSuccess());
        QVERIFY(!fs::exists(odd));
        // The image goes only when no other sidecar still names it; the same holds for its
        // thumbnail.
        QCOMPARE(fs::exists(baseDir() / original.filename), !imageGoes);
        QCOMPARE(fs::exists(store().getThumbnailPath(original.filename, 150)), !imageGoes);
        if (kind != "renamed") {
            QCOMPARE(readText(own), ownText);
            // In the two copy cases the original record is found again after the copy is gone.
            QCOMPARE(store().getScreenshot(original.id).value().description,
                     std::string("original"));
            QVERIFY(!store().getScreenshotImage(original.id).isNull());
        }
    }

    // Copies of a sidecar that keep its id, as a file manager makes them: the id stands for one
    // record, the same whatever order the folder lists the files in, and what is done to it never
    // touches the other one's files.
    void copiesOfOneId_data()
    {
        QTest::addColumn<QString>("copyName"); // the copy's sidecar
        QTest::addColumn<bool>("ownImage");    // the copy names an image of its own
        QTest::addColumn<bool>("copyAnswers");
        // In the first row both sidecars name the original's image; in the others the copy has its
        // own 30x30 image named after its sidecar.
        QTest::newRow("the same image, under another name") << "a-copy.json" << false << false;
        QTest::newRow("its own image, named after the original") << "z-copy.json" << true << false;
        // By these rows, when each record has its own image, the sidecar whose name sorts first
        // answers ("a-copy.json" comes before "screenshot_", "z-copy.json" after); when both name
        // the same image the original's sidecar answers even though "a-copy.json" sorts first.
        QTest::newRow("its own image, named before the original") << "a-copy.json" << true << true;
    }
    void copiesOfOneId()
    {
        QFETCH(QString, copyName);
        QFETCH(bool, ownImage);
        QFETCH(bool, copyAnswers);
        const ScreenshotRecord original = saved("original", makeImage(64, 36));
        ScreenshotRecord copy = original;
        copy.description = "the copy";
        if (ownImage) {
            // chopped(5) drops ".json", so the copy's image carries its sidecar's stem, as in
            // "a-copy.png".
            copy.filename = copyName.chopped(5).toStdString() + ".png";
            QVERIFY(makeImage(30, 30).save(
                QString::fromStdString((baseDir() / copy.filename).string())));
        }
        const fs::path copySidecar = baseDir() / copyName.toStdString();
        writeText(copySidecar, json_text::serialize(ScreenshotStore::recordToJson(copy)));
        const ScreenshotRecord& answering = copyAnswers ? copy : original;
        const ScreenshotRecord& other = copyAnswers ? original : copy;
        const fs::path originalSidecar = store().getMetadataPath(original.filename);
        const fs::path answeringSidecar = copyAnswers ? copySidecar : originalSidecar;
        const fs::path otherSidecar = copyAnswers ? originalSidecar : copySidecar;
        // Snapshot of the sidecar that does not answer, which must stay unchanged throughout.
        const std::string otherText = readText(otherSidecar);

        // Reported once, not at every listing or rewrite.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QString::fromStdString(
                                 "hold the same id " + original.id + "; only " +
                                 answeringSidecar.filename().string() + " is listed$")));
        for (int round = 0; round < 2; ++round) { // cold, then from the cache
            // Sorting by upload status must still yield one record for the id.
            const auto listed = store().listScreenshots(ScreenshotSortField::uploadStatus, true);
            QCOMPARE(listed.value().size(), 1u);
            QCOMPARE(listed.value().front().description, answering.description);
            QCOMPARE(store().getScreenshot(original.id).value().description, answering.description);
        }
        // Its thumbnail is made from its own image.
        QCOMPARE(store().getThumbnail(original, 150).size(),
                 copyAnswers ? QSize(150, 150) : QSize(150, 84));
        QVERIFY(
            store().markUploaded(original.id, {"p", "github", "x", "", currentTime()}).isSuccess());
        // The upload mark goes to the answering sidecar and nowhere else.
        QVERIFY(ScreenshotStore::loadMetadata(answeringSidecar).value().isUploaded);
        QCOMPARE(listedIds(), std::vector<std::string>{original.id});
        QCOMPARE(readText(otherSidecar), otherText);

        // Deletion removes the answering sidecar and its image, but keeps the other record's image
        // when it has one of its own.
        QVERIFY(store().deleteScreenshot(original.id).isSuccess());
        QVERIFY(!fs::exists(answeringSidecar));
        QVERIFY(!fs::exists(baseDir() / answering.filename));
        QCOMPARE(readText(otherSidecar), otherText);
        QCOMPARE(fs::exists(baseDir() / other.filename), ownImage);
        // Now the other one is the record of the id.
        const auto left = store().listScreenshots(ScreenshotSortField::date, false);
        QCOMPARE(left.value().size(), 1u);
        QCOMPARE(left.value().front().description, other.description);
        // The id's new record is the other sidecar's, which never got the upload mark.
        QVERIFY(!store().getScreenshot(original.id).value().isUploaded);
    }

    // A record the store cannot use is left out and named once in the log with its file and the
    // fault, however often the folder is listed; one without an id is such a record, so that two
    // of them do not hide each other.
    void unusableRecordsAreNamedOnce_data()
    {
        QTest::addColumn<QString>("member");
        // An empty value erases the member; the files column says how many faulty records to
        // plant.
        QTest::addColumn<QByteArray>("value"); // JSON; empty: the member left out
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("fault");
        QTest::newRow("id a number") << "id" << QByteArray("5") << 1 << R"("id" is not a string)";
        QTest::newRow("isUploaded a text")
            << "isUploaded" << QByteArray(R"("yes")") << 1 << R"("isUploaded" is not a boolean)";
        QTest::newRow("metadata a number")
            << "metadata" << QByteArray("5") << 1 << R"("metadata" is not an object)";
        // Two records without an id must each be named, so the missing id must not make them count
        // as one record under an empty id.
        QTest::newRow("no id, twice") << "id" << QByteArray() << 2 << R"("id" is missing or empty)";
    }
    void unusableRecordsAreNamedOnce()
    {
        QFETCH(QString, member);
        QFETCH(QByteArray, value);
        QFETCH(int, files);
        QFETCH(QString, fault);
        const ScreenshotRecord good = saved("usable");
        std::vector<fs::path> bad;
        for (int i = 0; i < files; ++i) {
            // Each faulty record starts as a real save, so its image exists and only the edited
            // member is wrong.
            const ScreenshotRecord other = saved("faulty " + std::to_string(i));
            nlohmann::json stored = ScreenshotStore::recordToJson(other);
            if (value.isEmpty()) {
                stored.erase(member.toStdString());
            } else {
                stored[member.toStdString()] = nlohmann::json::parse(value.toStdString());
            }
            bad.push_back(store().getMetadataPath(other.filename));
            writeText(bad.back(), json_text::serialize(stored));
        }

        storeWarnings().clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectStoreWarnings);
        // Three listings in a row, the later ones possibly from the cache, must not repeat the
        // warnings.
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(listedIds(), std::vector<std::string>{good.id});
        }
        // A lookup of the empty id must not find, or warn again about, records without an id.
        QVERIFY(store().getScreenshot("").isError());
        qInstallMessageHandler(previous);

        // Exactly one warning per faulty file, each naming its path once and ending with the
        // fault.
        QCOMPARE(storeWarnings().size(), files);
        for (const fs::path& path : bad) {
            QCOMPARE(storeWarnings().filter(QString::fromStdString(path.string())).size(), 1);
        }
        for (const QString& warning : storeWarnings()) {
            QVERIFY2(warning.endsWith(": " + fault), qPrintable(warning));
        }
    }

    // The upload of a screenshot filed while its sidecar cannot be rewritten (a full disk): the
    // store says it is uploaded for the rest of the run, so that nothing files it again, while the
    // sidecar on disk stays as it was; once there is room it is written by the next change to the
    // store, or by the flush at the end of the run, whichever comes first.
    void uploadThatCannotBeWrittenIsKeptInMemory_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("cleared") << "cleared";
        QTest::newRow("another screenshot saved") << "next save";
        QTest::newRow("another record updated") << "next update";
        QTest::newRow("flushed at the end") << "flush";
    }
    void uploadThatCannotBeWrittenIsKeptInMemory()
    {
        QFETCH(QString, then);
        // A second record, so the "next update" row has another record to change.
        const ScreenshotRecord other = saved("another one");
        // The long description pushes this record's sidecar beyond the 4096-byte limit used below.
        const ScreenshotRecord record = saved(std::string(16384, 'u'));
        const fs::path sidecar = store().getMetadataPath(record.filename);
        const std::string onDisk = readText(sidecar);
        // Fields in order: profile name, provider type, remote id, remote URL and upload time.
        const UploadInfo info{"Work", "github", "https://example.com/issues/1", "", currentTime()};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to save metadata: "));
        Result<void> marked = Result<void>::success();
        {
            // The limit holds only for the mark, so the sidecar rewrite fails while the call that
            // follows runs with room.
            FileSizeLimit limit(4096);
            marked = store().markUploaded(record.id, info);
        }
        QCOMPARE(marked.error().code, 202);
        QVERIFY2(marked.error().details.find(std::strerror(EFBIG)) != std::string::npos,
                 marked.error().details.c_str());
        // The failed mark leaves the sidecar exactly as it was.
        QCOMPARE(readText(sidecar), onDisk);
        // The mark must hold in both a fresh lookup and a listing, in the first round and once the
        // folder has been listed before.
        for (int round = 0; round < 2; ++round) { // cold, then from the cache
            const auto found = store().getScreenshot(record.id).value();
            QVERIFY(found.isUploaded);
            QVERIFY(found.uploadInfo == info);
            const auto listed =
                store().listScreenshots(ScreenshotSortField::profile, false).value();
            QCOMPARE(listed.size(), 2u);
            const auto it =
                std::find_if(listed.begin(), listed.end(),
                             [&](const ScreenshotRecord& r) { return r.id == record.id; });
            QVERIFY(it != listed.end() && it->isUploaded);
            QVERIFY(it->uploadInfo == info);
        }
        // A separate store built on the same folder reads the disk, where the record is still not
        // uploaded.
        QVERIFY(!ScreenshotStore(baseDir()).getScreenshot(record.id).value().isUploaded);

        if (then == "cleared") {
            // Cleared, it is not uploaded any more; marked with room on disk, the sidecar says so.
            QVERIFY(store().clearUploadStatus(record.id).isSuccess());
            QVERIFY(!store().getScreenshot(record.id).value().isUploaded);
            QVERIFY(store().markUploaded(record.id, info).isSuccess());
            QVERIFY(ScreenshotStore::loadMetadata(sidecar).value().isUploaded);
            // This row ends here; the pending mark was replaced by the cleared and then written
            // state.
            return;
        }
        if (then == "flush") {
            // Still no room: the record is named in the log with the issue it does not name.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to save metadata: "));
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(
                    "^The record of " + QString::fromStdString(record.id) +
                    " could not be written .* filed as " +
                    QRegularExpression::escape(QString::fromStdString(info.remoteId))));
            {
                FileSizeLimit limit(4096);
                QVERIFY(ScreenshotStore::flushPending().isError());
            }
            // The failed flush leaves the sidecar untouched; the flush that follows, with room
            // again, succeeds.
            QCOMPARE(readText(sidecar), onDisk);
            QVERIFY(ScreenshotStore::flushPending().isSuccess());
        } else if (then == "next save") {
            (void)saved("the next one");
        } else {
            ScreenshotRecord changed = other;
            changed.description = "changed";
            // Changing a different record also writes the pending one.
            QVERIFY(store().updateScreenshot(changed).isSuccess());
        }
        const auto written = ScreenshotStore::loadMetadata(sidecar);
        QVERIFY(written.value().isUploaded);
        QCOMPARE(written.value().uploadInfo->remoteId, info.remoteId);
        // The written record keeps its long description along with the upload.
        QCOMPARE(written.value().description, record.description);
        // Nothing must be left pending for later tests.
        QVERIFY(ScreenshotStore::flushPending().isSuccess());
    }

    void listingOfAFileInPlaceOfTheFolderFails()
    {
        // A file where the folder belongs makes the listing fail outright.
        writeText(baseDir(), "not a folder");
        auto list = store().listScreenshots(ScreenshotSortField::date, false);
        QVERIFY(list.isError());
        // Code 103 with "Failed to list screenshots"; a lookup fails with the same code instead of
        // reporting "not found".
        QCOMPARE(list.error().code, 103);
        QCOMPARE(list.error().message, std::string("Failed to list screenshots"));
        QCOMPARE(store().getScreenshot("x").error().code, 103);
        // Removed so the next test's init does not meet a file in the folder's place.
        fs::remove(baseDir());
    }

    void listingSortsWithTheRecordOrder()
    {
        std::vector<std::string> saveOrder;
        for (const char* d : {"b", "c", "a"}) {
            const ScreenshotRecord record = saved(d);
            saveOrder.push_back(record.id);
            // Each save waits for the clock to move past the previous capture time, so no two
            // share a time.
            waitForClockPast(record.capturedAt);
        }
        auto byDate = store().listScreenshots(ScreenshotSortField::date, false);
        QCOMPARE(byDate.value().size(), 3u);
        // With the flag false the newest save comes first, with true the oldest: the flag reads as
        // ascending.
        QCOMPARE(byDate.value()[0].id, saveOrder[2]);
        QCOMPARE(byDate.value()[2].id, saveOrder[0]);
        // Descriptions were saved as b, c, a, so a sorted result proves the sort and not the save
        // order.
        auto byText = store().listScreenshots(ScreenshotSortField::description, true);
        QCOMPARE(byText.value()[0].description, std::string("a"));
        QCOMPARE(byText.value()[2].description, std::string("c"));
    }

    void updateRewritesSidecar()
    {
        ScreenshotRecord record = saved("before");
        // A description with non-ASCII bytes and a custom field must both survive the rewrite.
        record.description = "after \xe2\x9c\x93";
        record.customData["kept"] = "yes";
        QVERIFY(store().updateScreenshot(record).isSuccess());
        QCOMPARE(readText(store().getMetadataPath(record.filename)),
                 json_text::serialize(ScreenshotStore::recordToJson(record)));
        const ScreenshotRecord read = store().getScreenshot(record.id).value();
        QCOMPARE(read.description, record.description);
        QCOMPARE(read.customData, record.customData);
        // Still only the image and its sidecar: the rewrite left no temporary file.
        QCOMPARE(fileNames(baseDir()).size(), 2u);
    }

    void failedSidecarWriteKeepsTheEarlierOne_data()
    {
        QTest::addColumn<bool>("folderInTheWay");
        QTest::addColumn<QString>("message");
        QTest::newRow("write fails midway") << false << "Failed to save metadata";
        // A folder with content where the sidecar goes cannot be replaced by a file, so opening
        // for writing fails.
        QTest::newRow("folder where the sidecar goes")
            << true << "Failed to open metadata file for writing";
    }
    void failedSidecarWriteKeepsTheEarlierOne()
    {
        QFETCH(bool, folderInTheWay);
        QFETCH(QString, message);
        ScreenshotRecord record = saved("earlier");
        const fs::path sidecar = store().getMetadataPath(record.filename);
        if (folderInTheWay) {
            fs::remove(sidecar);
            fs::create_directories(sidecar / "inside");
        }
        // In the folder case there is no earlier sidecar text to keep.
        const std::string earlier = folderInTheWay ? std::string() : readText(sidecar);
        record.description = std::string(16384, 'x');
        Result<void> result = Result<void>::success();
        {
            // The folder row lifts the size limit, so only the folder makes the write fail.
            FileSizeLimit limit(folderInTheWay ? RLIM_INFINITY : 4096);
            result = store().updateScreenshot(record);
        }
        QVERIFY(result.isError());
        QCOMPARE(result.error().code, 202);
        QCOMPARE(QString::fromStdString(result.error().message), message);
        if (folderInTheWay) {
            QVERIFY(fs::is_directory(sidecar / "inside"));
        } else {
            QCOMPARE(readText(sidecar), earlier);
            QCOMPARE(store().getScreenshot(record.id).value().description, std::string("earlier"));
        }
        // The folder case counts only the image, since the folder stands in the sidecar's place;
        // otherwise image and sidecar, with no temporary left by the failed write.
        QCOMPARE(fileNames(baseDir()).size(), folderInTheWay ? 1u : 2u); // no temporary left
    }

    void markUploadedAndClear()
    {
        const ScreenshotRecord record = saved();
        const UploadInfo info{"Work", "jira", "PROJ-7", "", currentTime()};
        QVERIFY(store().markUploaded(record.id, info).isSuccess());
        // Read from disk, not from the store, so the check proves the mark was written.
        const auto json = nlohmann::json::parse(readText(store().getMetadataPath(record.filename)));
        QCOMPARE(json["isUploaded"].get<bool>(), true);
        QCOMPARE(json["uploadInfo"]["remoteId"].get<std::string>(), std::string("PROJ-7"));
        QCOMPARE(json["uploadInfo"]["profileName"].get<std::string>(), std::string("Work"));
        auto marked = store().getScreenshot(record.id).value();
        QVERIFY(marked.isUploaded);
        QCOMPARE(marked.uploadInfo->providerType, std::string("jira"));

        QVERIFY(store().clearUploadStatus(record.id).isSuccess());
        const auto cleared =
            nlohmann::json::parse(readText(store().getMetadataPath(record.filename)));
        QCOMPARE(cleared["isUploaded"].get<bool>(), false);
        // Clearing removes the uploadInfo member entirely rather than leaving it empty.
        QVERIFY(!cleared.contains("uploadInfo"));
        QVERIFY(!store().getScreenshot(record.id).value().uploadInfo);
    }

    void updatesOfMissingScreenshots()
    {
        const ScreenshotRecord record = saved();
        // An unknown id is code 100, "Screenshot not found", with the id as details.
        auto unknown = store().markUploaded("no-such-id", {});
        QCOMPARE(unknown.error().code, 100);
        QCOMPARE(unknown.error().message, std::string("Screenshot not found"));
        QCOMPARE(unknown.error().details, std::string("no-such-id"));
        QCOMPARE(store().clearUploadStatus("no-such-id").error().code, 100);

        fs::remove(baseDir() / record.filename);
        // With the image gone the record still exists, but marking it fails with its own message
        // naming the image's path.
        auto noImage = store().markUploaded(record.id, {});
        QCOMPARE(noImage.error().code, 100);
        QCOMPARE(noImage.error().message, std::string("Screenshot image not found"));
        QCOMPARE(noImage.error().details, (baseDir() / record.filename).string());
    }

    void deleteRemovesEveryFile_data()
    {
        QTest::addColumn<std::vector<int>>("thumbnails");
        QTest::addColumn<bool>("imagePresent");
        // The sizes of the first row are the ones a deletion removes; 100 is made too but is not
        // among them.
        QTest::newRow("all files") << std::vector<int>{60, 90, 120, 150, 200, 225, 300} << true;
        QTest::newRow("some missing") << std::vector<int>{150} << false;
        QTest::newRow("no thumbnails") << std::vector<int>{} << true;
    }
    void deleteRemovesEveryFile()
    {
        QFETCH(std::vector<int>, thumbnails);
        QFETCH(bool, imagePresent);
        const ScreenshotRecord record = saved();
        const ScreenshotRecord other = saved("other");
        for (int size : thumbnails) {
            QVERIFY(!store().getThumbnail(record, size).isNull());
        }
        QVERIFY(!store().getThumbnail(record, 100).isNull());
        QVERIFY(!store().getThumbnail(other, 150).isNull());
        // An image already missing must not stop the deletion of the rest.
        if (!imagePresent) {
            fs::remove(baseDir() / record.filename);
        }
        QVERIFY(store().deleteScreenshot(record.id).isSuccess());
        // Only the other screenshot's image and sidecar remain in the folder.
        QCOMPARE(fileNames(baseDir()),
                 (std::vector<std::string>{sidecarName(other), other.filename}));
        const std::string stem = record.filename.substr(0, record.filename.rfind('.'));
        // Only the standard sizes belong to a deletion.
        QCOMPARE(fileNames(baseDir() / "thumbnails").size(), 2u);
        QVERIFY(fs::exists(baseDir() / "thumbnails" / (stem + "_100.png")));
        QCOMPARE(store().getScreenshot(record.id).error().code, 100);
        // A second deletion of the same id is a "not found".
        QCOMPARE(store().deleteScreenshot(record.id).error().code, 100);
    }

    void deleteFailureKeepsWhatWasRemoved()
    {
        const ScreenshotRecord record = saved();
        // A folder with content where a thumbnail goes cannot be removed.
        fs::create_directories(store().getThumbnailPath(record.filename, 200) / "keep");
        auto result = store().deleteScreenshot(record.id);
        // Code 102, yet the image and sidecar removed before the failure stay removed and the
        // record is no longer listed.
        QCOMPARE(result.error().code, 102);
        QCOMPARE(result.error().message, std::string("Failed to delete screenshot"));
        QVERIFY(!fs::exists(baseDir() / record.filename));
        QVERIFY(!fs::exists(store().getMetadataPath(record.filename)));
        QVERIFY(listedIds().empty());
    }

    void deleteScreenshotsStopsAtFirstFailure()
    {
        const std::string first = saved("1").id;
        const ScreenshotRecord second = saved("2");
        const std::string third = saved("3").id;
        // Without its sidecar the second record cannot be found, so the batch stops there.
        fs::remove(store().getMetadataPath(second.filename));
        auto result = store().deleteScreenshots({first, second.id, third});
        // The first id is already deleted, the failure names the second, and the third was never
        // reached.
        QCOMPARE(result.error().code, 100);
        QCOMPARE(result.error().details, second.id);
        QCOMPARE(listedIds(), std::vector<std::string>{third});
        QVERIFY(fs::exists(baseDir() / second.filename)); // its image stays: it has no record
        // An empty list of ids succeeds and changes nothing.
        QVERIFY(store().deleteScreenshots({}).isSuccess());
        QVERIFY(store().deleteScreenshots({third}).isSuccess());
        QVERIFY(listedIds().empty());
    }

    void thumbnailIsScaledAndCachedOnce()
    {
        const ScreenshotRecord record = saved("big", makeImage(1920, 1080));
        const QPixmap thumbnail = store().getThumbnail(record, 150);
        // 1920x1080 scaled to fit 150 keeps the aspect: 1080 * 150 / 1920 = 84.375, truncated to
        // 84.
        QCOMPARE(thumbnail.size(), QSize(150, 84));
        const fs::path cached = store().getThumbnailPath(record.filename, 150);
        // The cached file is the image's stem with "_150.png"; cutting four characters drops
        // ".png".
        QCOMPARE(cached.filename().string(),
                 record.filename.substr(0, record.filename.size() - 4) + "_150.png");
        QCOMPARE(modeOf(cached), 0600u);
        QCOMPARE(QImage(QString::fromStdString(cached.string())).size(), QSize(150, 84));

        // The second request reads the cached file, whatever it holds.
        makeImage(10, 7).save(QString::fromStdString(cached.string()), "PNG");
        QCOMPARE(store().getThumbnail(record, 150).size(), QSize(10, 7));
        // Size 60 was never cached, so it comes from the image: 1080 * 60 / 1920 = 33.75,
        // truncated to 33.
        QCOMPARE(store().getThumbnail(record, 60).size(), QSize(60, 33));

        // A record with an unknown id gets no thumbnail, even though its filename names an
        // existing image.
        ScreenshotRecord unknown;
        unknown.id = "unknown";
        unknown.filename = record.filename;
        QVERIFY(store().getThumbnail(unknown, 150).isNull());
    }

    void thumbnailOfMissingImage_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("no cached thumbnail") << false;
        QTest::newRow("cached thumbnail") << true;
    }
    void thumbnailOfMissingImage()
    {
        QFETCH(bool, cached);
        const ScreenshotRecord record = saved("x", makeImage(300, 300));
        if (cached) {
            QVERIFY(!store().getThumbnail(record, 150).isNull());
        }
        fs::remove(baseDir() / record.filename);
        const QPixmap thumbnail = store().getThumbnail(record, 150);
        // Without the image, only a thumbnail already cached can be returned.
        QCOMPARE(thumbnail.isNull(), !cached);
        if (cached) {
            QCOMPARE(thumbnail.size(), QSize(150, 150));
        }
        // No thumbnail is made when the image is missing, and a cached one is not removed.
        QCOMPARE(fileNames(baseDir() / "thumbnails").size(), cached ? 1u : 0u);
    }

    // A screenshot deleted while a worker makes its thumbnail (the gallery's loader while a redo's
    // Retake removes the screenshot): no thumbnail outlives it.
    void deleteWhileAThumbnailIsMade()
    {
        const ScreenshotRecord record =
            saved("racing", QPixmap::fromImage(sample_images::photoLike({1600, 1200})));
        const fs::path image = baseDir() / record.filename;
        const int watch = ::inotify_init1(IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // IN_OPEN reports when any process opens the image, here the worker thread starting its
        // read.
        QVERIFY(::inotify_add_watch(watch, image.c_str(), IN_OPEN) >= 0);
        QImage made;
        std::thread maker([&] { made = store().getThumbnailImage(record, 150); });
        // Once the worker has opened the image, decoding and scaling it are still ahead.
        pollfd opened{watch, POLLIN, 0};
        // Waits up to a minute for the worker's open; the result is checked only after the thread
        // is joined.
        const bool sawOpen = ::poll(&opened, 1, 60000) == 1;
        const auto deleted = store().deleteScreenshot(record.id);
        maker.join();
        ::close(watch);
        QVERIFY(sawOpen);
        QVERIFY(deleted.isSuccess());
        // The worker still returns its scaled image, but no thumbnail file may stay in the folder.
        QVERIFY(!made.isNull());
        QCOMPARE(fileNames(baseDir() / "thumbnails"), std::vector<std::string>{});
    }

    // Something else in an image's place is no image, at once: the reads answer null without
    // waiting or reading it, no thumbnail is made of it, and the screenshot can still be deleted.
    // In a cached thumbnail's place it counts as no thumbnail.
    void oddFileInPlaceOfAnImage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("asThumbnail");
        // Two rows per kind of odd file: once in the image's place, once in the cached thumbnail's
        // place.
        for (const auto& odd : test::OddFileKinds) {
            QTest::newRow(odd.name) << int(odd.kind) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 as thumbnail").arg(odd.name)))
                << int(odd.kind) << true;
        }
    }
    void oddFileInPlaceOfAnImage()
    {
        QFETCH(int, kind);
        QFETCH(bool, asThumbnail);
        const ScreenshotRecord record = saved("odd", makeImage(300, 200));
        const fs::path odd = asThumbnail ? store().getThumbnailPath(record.filename, 150)
                                         : baseDir() / record.filename;
        // The test's helper replaces the file at that path with the chosen kind and reports
        // whether it could.
        QVERIFY(test::plantOddFile(odd, test::OddFile(kind)));

        // With the image intact, the thumbnail row still gets the image through both read calls.
        QCOMPARE(store().getScreenshotImage(record.id).isNull(), !asThumbnail);
        QCOMPARE(store().readScreenshotImage(record.id).isNull(), !asThumbnail);
        const QPixmap thumbnail = store().getThumbnail(record, 150);
        QCOMPARE(thumbnail.isNull(), !asThumbnail);
        if (asThumbnail) {
            // An odd file in the cache counts as no thumbnail, so a fresh one is made: 300x200
            // scaled to 150x100.
            QCOMPARE(thumbnail.size(), QSize(150, 100));
        } else {
            QCOMPARE(fileNames(baseDir() / "thumbnails"), std::vector<std::string>{});
        }

        QVERIFY(store().deleteScreenshot(record.id).isSuccess());
        std::error_code ec;
        // symlink_status looks at the entry itself, so a symbolic link left in place would still
        // count as existing.
        QVERIFY(!fs::exists(fs::symlink_status(baseDir() / record.filename, ec)));
        QVERIFY(!fs::exists(fs::symlink_status(store().getMetadataPath(record.filename), ec)));
        QCOMPARE(listedIds(), std::vector<std::string>{});
    }

    // A hand-made sidecar may name any file; none outside the store's folder may be touched, nor
    // another record's sidecar or the thumbnails inside it.
    void sidecarCannotReachOutside_data()
    {
        // Rows cover names of other sidecars, the thumbnails folder, paths leaving the folder and
        // the empty and dot names.
        QTest::addColumn<std::string>("filename"); // "@" stands for the good record's name stem
        QTest::newRow("another record's sidecar") << std::string("@.json");
        QTest::newRow("another record's sidecar, in capitals") << std::string("@.JSON");
        QTest::newRow("the thumbnails folder") << std::string("thumbnails");
        QTest::newRow("parent") << std::string("../victim.png");
        QTest::newRow("absolute") << (baseDir().parent_path() / "victim.png").string();
        QTest::newRow("subfolder") << std::string("sub/victim.png");
        QTest::newRow("empty") << std::string();
        QTest::newRow("dot") << std::string(".");
        QTest::newRow("dot-dot") << std::string("..");
    }
    void sidecarCannotReachOutside()
    {
        QFETCH(std::string, filename);
        const ScreenshotRecord good = saved();
        // Makes the good record's thumbnail so the final check can confirm it is the only one.
        QVERIFY(!store().getThumbnail(good, 150).isNull());
        if (!filename.empty() && filename.front() == '@') {
            filename = good.filename.substr(0, good.filename.rfind('.')) + filename.substr(1);
        }
        const fs::path goodSidecar = store().getMetadataPath(good.filename);
        const std::string goodText = readText(goodSidecar);
        // Files with the names the planted record aims at, both beside the store's folder and in a
        // subfolder.
        const std::vector<fs::path> victims{
            baseDir().parent_path() / "victim.png", baseDir().parent_path() / "victim.json",
            baseDir() / "sub" / "victim.png", baseDir() / "sub" / "victim.json"};
        for (const fs::path& victim : victims) {
            writeText(victim, "precious");
        }
        // Listing of the parent folder before the attempts, compared again at the end.
        const std::vector<std::string> outsideBefore = fileNames(baseDir().parent_path());
        nlohmann::json planted = ScreenshotStore::recordToJson(good);
        planted["id"] = "evil";
        planted["filename"] = filename;
        const fs::path plantedPath = baseDir() / "planted.json";
        writeText(plantedPath, json_text::serialize(planted));

        QCOMPARE(listedIds(), std::vector<std::string>{good.id});
        auto load = ScreenshotStore::loadMetadata(plantedPath);
        // A record naming such a file is refused as invalid content, code 101.
        QCOMPARE(load.error().code, 101);
        QCOMPARE(load.error().message, std::string("Invalid JSON in metadata file"));
        // Not found on the first lookup and again once the store has listed the folder.
        for (int round = 0; round < 2; ++round) { // cold, then from the cache
            QCOMPARE(store().getScreenshot("evil").error().code, 100);
        }
        QCOMPARE(store().deleteScreenshot("evil").error().code, 100);
        QCOMPARE(store().markUploaded("evil", {}).error().code, 100);
        QVERIFY(store().getScreenshotImage("evil").isNull());
        ScreenshotRecord evil = good;
        evil.id = "evil";
        evil.filename = filename;
        QVERIFY(store().getThumbnail(evil, 150).isNull());
        // A caller's own record gets the same treatment.
        auto update = store().updateScreenshot(evil);
        QCOMPARE(update.error().code, 202);
        // Thumbnail generation by filename alone refuses it as well.
        QVERIFY(store().generateThumbnail(filename, 150).isNull());

        for (const fs::path& victim : victims) {
            QCOMPARE(readText(victim), std::string("precious"));
        }
        // Nothing was added to or removed from the parent folder.
        QCOMPARE(fileNames(baseDir().parent_path()), outsideBefore);
        QCOMPARE(fileNames(baseDir() / "thumbnails"),
                 std::vector<std::string>{
                     store().getThumbnailPath(good.filename, 150).filename().string()});
        QCOMPARE(readText(goodSidecar), goodText);
        // Deleting the good record must not reach the victims either; they are removed only after
        // the check.
        QVERIFY(store().deleteScreenshot(good.id).isSuccess());
        for (const fs::path& victim : victims) {
            QCOMPARE(readText(victim), std::string("precious"));
            fs::remove(victim);
        }
    }

    void killedSaveLeavesTheEarlierSidecar()
    {
        ScreenshotRecord record = saved("earlier");
        const fs::path sidecar = store().getMetadataPath(record.filename);
        const std::string earlier = readText(sidecar);

        int ready[2];
        // A pipe lets the child tell the parent once it is rewriting the sidecar.
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Rewrite the sidecar with big records until killed.
            ::close(ready[0]);
            for (int i = 0;; ++i) {
                // 4 << 20 is 4194304 characters of a single letter, one letter per round, so a
                // partly written record is easy to spot.
                record.description = std::string(4 << 20, char('a' + i % 26));
                // Signalled once the first rewrite has returned, so the kill lands during a later
                // rewrite.
                if (i == 1) {
                    (void)!::write(ready[1], "x", 1);
                }
                (void)store().updateScreenshot(record);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        ::close(ready[0]);
        // A short wait before the kill, to land in the middle of a rewrite.
        QTest::qWait(15);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Confirms the child died by the signal rather than exiting some other way.
        QVERIFY(WIFSIGNALED(status));

        // Whatever the child got to, the sidecar is one complete record, and a temporary file it
        // may have left is no record.
        auto load = ScreenshotStore::loadMetadata(sidecar);
        QVERIFY(load.isSuccess());
        QCOMPARE(load.value().id, record.id);
        const std::string& text = load.value().description;
        // Either the earlier record or one complete rewrite: all 4194304 characters the same
        // letter.
        QVERIFY(text == "earlier" || (text.size() == std::size_t(4 << 20) &&
                                      text.find_first_not_of(text[0]) == std::string::npos));
        // Plants a half-written hidden temporary file, as a killed write could leave one; the
        // listing must ignore it.
        writeText(baseDir() / ("." + sidecar.filename().string() + ".tmp-Zz9Yy8"),
                  earlier.substr(0, earlier.size() / 2));
        QCOMPARE(listedIds(), std::vector<std::string>{record.id});
    }
};

// Generates main, which creates the Qt application object and runs every slot in declaration
// order, calling init before each.
QTEST_MAIN(ScreenshotStoreTest)
#include "ScreenshotStoreTest.moc"
