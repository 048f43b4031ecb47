#include "StoreTestUtil.h"

#include "config/ConfigManager.h"
#include "storage/ScreenshotStore.h"
#include "util/JsonText.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <thread>

using namespace quorvex;
using namespace storage_test;

Q_DECLARE_METATYPE(std::string)

namespace {

ScreenshotStore& store()
{
    return ScreenshotStore::instance();
}

fs::path baseDir()
{
    return ConfigManager::getScreenshotsDir();
}

ScreenshotRecord saved(const std::string& description)
{
    auto record = store().saveScreenshot(makeImage(8, 8), description, {});
    if (record.isError()) {
        qFatal("save failed: %s", record.error().details.c_str());
    }
    return record.value();
}

fs::path sidecarOf(const ScreenshotRecord& record)
{
    return store().getMetadataPath(record.filename);
}

std::string textOf(const ScreenshotRecord& record)
{
    return json_text::serialize(ScreenshotStore::recordToJson(record));
}

// How far the cache's clock runs ahead: stepping it on stands for waiting, which would take
// seconds where file times keep whole seconds.
std::chrono::nanoseconds clockShift{0};

void resetClock()
{
    clockShift = {};
    ScreenshotStore::setCacheClockShift(clockShift);
}

// Past every window in which a stamp proves nothing: what is on disk now settles.
void passSettleWindow()
{
    clockShift += std::chrono::seconds(3);
    ScreenshotStore::setCacheClockShift(clockShift);
}

// Gives path the present time of the cache's clock, as a change made after the wait that
// passSettleWindow stands for would have had. Before any step the change's own times are true.
void stampNow(const fs::path& path)
{
    if (clockShift == std::chrono::nanoseconds{}) {
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::chrono::nanoseconds at =
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + clockShift;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at);
    const timespec time{static_cast<std::time_t>(seconds.count()),
                        static_cast<long>((at - seconds).count())};
    const timespec times[2] = {time, time};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        qFatal("cannot stamp %s", path.c_str());
    }
}

// Changes by hand, stamped with the cache's clock along with the folder they change.
void handWrite(const fs::path& path, const std::string& text)
{
    writeText(path, text);
    stampNow(path);
    stampNow(path.parent_path());
}

void handRemove(const fs::path& path)
{
    fs::remove(path);
    stampNow(path.parent_path());
}

void handRename(const fs::path& from, const fs::path& to)
{
    fs::rename(from, to);
    stampNow(to);
    stampNow(to.parent_path());
}

// Everything a caller can observe of the store's records, for comparing two stores. Lookups come
// first, so that they do not merely repeat what a listing just read.
std::string observed(ScreenshotStore& s, const std::vector<std::string>& ids)
{
    std::string out;
    for (const auto& id : ids) {
        auto r = s.getScreenshot(id);
        out +=
            id + ": " + (r.isSuccess() ? textOf(r.value()) : std::to_string(r.error().code)) + "\n";
    }
    auto list = s.listScreenshots(ScreenshotSortField::date, false);
    out += list.isSuccess() ? "list:" : "list failed " + std::to_string(list.error().code);
    if (list.isSuccess()) {
        for (const auto& r : list.value()) {
            out += " " + textOf(r);
        }
    }
    return out;
}

} // namespace

class ScreenshotStoreCacheTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        fs::remove_all(baseDir());
        resetClock();
    }

    // A sidecar rewritten by hand, in place and at once, is read again at the next call.
    void editInPlaceIsSeen_data()
    {
        QTest::addColumn<std::string>("description");
        QTest::addColumn<bool>("restoreTimes");
        QTest::newRow("same size") << std::string("second") << false;
        QTest::newRow("longer") << std::string("a much longer description") << false;
        QTest::newRow("same size, modification time put back") << std::string("second") << true;
    }
    void editInPlaceIsSeen()
    {
        QFETCH(std::string, description);
        QFETCH(bool, restoreTimes);
        ScreenshotRecord record = saved("first!");
        QCOMPARE(store().getScreenshot(record.id).value().description, std::string("first!"));
        QCOMPARE(store().listScreenshots().value().size(), 1u);

        struct stat before {};
        ::stat(sidecarOf(record).c_str(), &before);
        record.description = description;
        writeText(sidecarOf(record), textOf(record));
        if (restoreTimes) {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, sidecarOf(record).c_str(), times, 0), 0);
        }
        QCOMPARE(store().getScreenshot(record.id).value().description, description);
        QCOMPARE(store().listScreenshots().value().at(0).description, description);

        // Once settled, the cache answers, and still sees the next edit.
        passSettleWindow();
        QCOMPARE(store().getScreenshot(record.id).value().description, description);
        const std::uint64_t parsed = ScreenshotStore::parsedSidecarCount();
        QCOMPARE(store().getScreenshot(record.id).value().description, description);
        QCOMPARE(ScreenshotStore::parsedSidecarCount(), parsed);
        record.description = "third!";
        handWrite(sidecarOf(record), textOf(record));
        QCOMPARE(store().getScreenshot(record.id).value().description, std::string("third!"));
    }

    void handChangesToTheFolderAreSeen()
    {
        const ScreenshotRecord first = saved("one");
        const ScreenshotRecord second = saved("two");
        passSettleWindow();
        QVERIFY(store().getScreenshot(first.id).isSuccess());

        // Removed by hand.
        handRemove(sidecarOf(first));
        auto gone = store().getScreenshot(first.id);
        QCOMPARE(gone.error().code, 100);
        QCOMPARE(gone.error().details, first.id);

        // Added by hand, under a new id and a new name.
        ScreenshotRecord added = second;
        added.id = "added-by-hand";
        handWrite(baseDir() / "added.json", textOf(added));
        QCOMPARE(store().getScreenshot("added-by-hand").value().description, std::string("two"));

        // Renamed by hand: still found, under its new name.
        passSettleWindow();
        QVERIFY(store().getScreenshot(second.id).isSuccess());
        handRename(sidecarOf(second), baseDir() / "renamed.json");
        QCOMPARE(store().getScreenshot(second.id).value().description, std::string("two"));
        handRemove(baseDir() / "renamed.json");

        // A newer copy of a known id takes over, as it would in a date-ordered listing.
        passSettleWindow();
        QVERIFY(store().getScreenshot("added-by-hand").isSuccess());
        ScreenshotRecord newer = added;
        newer.capturedAt = added.capturedAt + std::chrono::seconds(1);
        newer.description = "newer copy";
        handWrite(baseDir() / "newer.json", textOf(newer));
        QCOMPARE(store().getScreenshot("added-by-hand").value().description,
                 std::string("newer copy"));

        // A broken sidecar mended by hand becomes a record.
        handWrite(baseDir() / "broken.json", "{");
        QCOMPARE(store().getScreenshot("mended").error().code, 100);
        ScreenshotRecord mended = added;
        mended.id = "mended";
        handWrite(baseDir() / "broken.json", textOf(mended));
        QVERIFY(store().getScreenshot("mended").isSuccess());

        // The whole folder replaced.
        passSettleWindow();
        QVERIFY(store().getScreenshot("mended").isSuccess());
        fs::rename(baseDir(), baseDir().parent_path() / "old");
        fs::create_directory(baseDir());
        QCOMPARE(store().getScreenshot("mended").error().code, 100);
        QVERIFY(store().listScreenshots().value().empty());
        fs::remove_all(baseDir().parent_path() / "old");
    }

    // Random hand and store changes; after each one the long-lived store answers exactly as a
    // store that has never seen the folder before.
    void answersLikeAFreshStore()
    {
        std::mt19937 random(20240305);
        std::vector<ScreenshotRecord> records;
        for (int i = 0; i < 6; ++i) {
            records.push_back(saved("record " + std::to_string(i)));
            // Distinct capture times, so that the order of the listing is defined.
            waitForClockPast(records.back().capturedAt);
        }
        std::vector<std::string> ids;
        ids.reserve(records.size() + 1);
        for (const auto& r : records) {
            ids.push_back(r.id);
        }
        ids.push_back("hand-made");
        for (int step = 0; step < 300; ++step) {
            ScreenshotRecord& r = records[random() % records.size()];
            const fs::path sidecar = sidecarOf(r);
            switch (random() % 9) {
            case 0: { // same-size edit by hand
                ScreenshotRecord copy = r;
                copy.description = "edit " + std::to_string(random() % 10);
                handWrite(sidecar, textOf(copy));
                break;
            }
            case 1: { // another id, saved the way editors save: a new file renamed over it
                ScreenshotRecord copy = r;
                copy.id = ids[random() % ids.size()];
                handWrite(baseDir() / "editor.tmp", textOf(copy));
                handRename(baseDir() / "editor.tmp", sidecar);
                break;
            }
            case 2:
                handRemove(sidecar);
                break;
            case 3:
                handWrite(sidecar, "{\"id\": 1");
                break;
            case 4:
                (void)store().markUploaded(r.id, {"p", "github", "x", "", currentTime()});
                break;
            case 5:
                (void)store().clearUploadStatus(r.id);
                break;
            case 6:
                handWrite(sidecar, textOf(r));
                break;
            case 7:
                passSettleWindow(); // so that the cached path is taken too
                break;
            case 8:
                (void)store().getThumbnail(r, 60);
                break;
            }
            ScreenshotStore fresh(baseDir());
            const std::string expected = observed(fresh, ids);
            const std::string actual = observed(store(), ids);
            QVERIFY2(actual == expected, ("step " + std::to_string(step)).c_str());
        }
    }

    // Once a sidecar's stamp has settled, listings and lookups answer from the cache: no sidecar
    // is parsed again until it changes, and a change costs the parse of that one file only.
    void cacheAnswersWithoutParsing()
    {
        std::vector<ScreenshotRecord> records;
        records.reserve(20);
        for (int i = 0; i < 20; ++i) {
            records.push_back(saved("record " + std::to_string(i)));
        }
        passSettleWindow();
        QCOMPARE(store().listScreenshots().value().size(), records.size());
        const std::uint64_t afterFirstListing = ScreenshotStore::parsedSidecarCount();
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(store().listScreenshots(ScreenshotSortField::description, true).value().size(),
                     records.size());
            for (const ScreenshotRecord& r : records) {
                QCOMPARE(store().getScreenshot(r.id).value().description, r.description);
                QVERIFY(!store().getThumbnail(r, 60).isNull());
            }
        }
        QCOMPARE(ScreenshotStore::parsedSidecarCount(), afterFirstListing);

        ScreenshotRecord changed = records[7];
        changed.description = "changed by hand";
        handWrite(sidecarOf(changed), textOf(changed));
        passSettleWindow();
        QCOMPARE(store().getScreenshot(changed.id).value().description, changed.description);
        QCOMPARE(store().listScreenshots().value().size(), records.size());
        QCOMPARE(store().getScreenshot(records[3].id).value().description, records[3].description);
        QCOMPARE(ScreenshotStore::parsedSidecarCount(), afterFirstListing + 1);
    }

    void lookupsFromWorkersWhileListing()
    {
        std::vector<ScreenshotRecord> records;
        records.reserve(40);
        for (int i = 0; i < 40; ++i) {
            records.push_back(saved("record " + std::to_string(i)));
        }
        constexpr int LookupsPerWorker = 400;
        constexpr int Listings = 40;
        std::atomic<int> failures{0};
        std::atomic<int> lookups{0};
        std::vector<std::thread> workers;
        workers.reserve(4);
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&, w] {
                std::mt19937 random(w);
                for (int i = 0; i < LookupsPerWorker; ++i) {
                    const ScreenshotRecord& r = records[random() % records.size()];
                    auto found = store().getScreenshot(r.id);
                    if (found.isError() || found.value().filename != r.filename ||
                        found.value().description != r.description) {
                        ++failures;
                    }
                    ++lookups;
                }
            });
        }
        std::mt19937 random(99);
        for (int i = 0; i < Listings; ++i) {
            auto list = store().listScreenshots(ScreenshotSortField::description, true);
            if (list.isError() || list.value().size() != records.size()) {
                ++failures;
            }
            // Changes that leave description and file name as they are.
            const std::string& id = records[random() % records.size()].id;
            if (store().markUploaded(id, {"p", "trello", "card", "", currentTime()}).isError() ||
                store().clearUploadStatus(id).isError()) {
                ++failures;
            }
        }
        for (auto& t : workers) {
            t.join();
        }
        QCOMPARE(failures.load(), 0);
        QCOMPARE(lookups.load(), 4 * LookupsPerWorker);
    }
};

QTEST_MAIN(ScreenshotStoreCacheTest)
#include "ScreenshotStoreCacheTest.moc"
