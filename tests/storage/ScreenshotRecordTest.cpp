/*
 * Tests the ScreenshotStore record layer: the text form of time points and how it is read back,
 * the metadata map, the byte-exact sidecar JSON and what the sidecar parser accepts, rejects and
 * reports, and the comparator that orders records in the list. Time points count ticks of 100 ns;
 * writer and reader use the process's local zone, so most expected texts assume the zone the tests
 * run in, while the mktime test sets TZ itself and restores it on every exit. Parsing returns a
 * result that is either a record or an Error whose details name the first fault found.
 */
#include "StoreTestUtil.h"

#include "storage/ScreenshotStore.h"
#include "util/JsonText.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using namespace quorvex;
using namespace storage_test;

// These declarations let std::string, TimePoint and the sort field be used as QTest data columns
// and fetched with QFETCH.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(quorvex::TimePoint)
Q_DECLARE_METATYPE(quorvex::ScreenshotSortField)

namespace {

// With 10000 ticks per millisecond one tick is 100 ns and a second is 10 000 000 ticks, the
// divisor used below.
constexpr std::int64_t TicksPerMs = 10000;

TimePoint plusTicks(TimePoint t, std::int64_t ticks)
{
    return t + Ticks(ticks);
}

ScreenshotRecord fullRecord()
{
    // Every field is set so the sidecar test covers all members; the description has a newline,
    // quotes, a control byte and a two-byte UTF-8 character, and customData is filled out of key
    // order to show that output sorts it.
    ScreenshotRecord r;
    r.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    r.filename = "screenshot_20240305_102030_007.png";
    r.description = "Line 1\nsaid \"hi\" \x01 caf\xc3\xa9";
    r.capturedAt = localTime(2024, 3, 5, 10, 20, 30, 7);
    r.isUploaded = true;
    r.uploadInfo = UploadInfo{"Work", "github", "https://github.com/o/r/issues/1", "",
                              localTime(2024, 3, 5, 10, 21, 0, 250)};
    r.metadata = SystemMetadata{"host",
                                "ann",
                                "Linux",
                                "Debian 12",
                                "Editor",
                                "code",
                                localTime(2024, 3, 5, 10, 20, 29, 999)};
    r.customData = {{"b", "2"}, {"a", "1"}};
    return r;
}

} // namespace

class ScreenshotRecordTest : public QObject {
    Q_OBJECT

private slots:
    void timeToString_data()
    {
        QTest::addColumn<TimePoint>("time");
        QTest::addColumn<std::string>("text");
        // The fraction is the millisecond count written without leading zeros: 7 ms gives ".7", 70
        // ms ".70", 0 ms ".0".
        QTest::newRow("7 ms") << localTime(2024, 3, 5, 12, 0, 0, 7)
                              << std::string("2024-03-05T12:00:00.7");
        QTest::newRow("70 ms") << localTime(2024, 3, 5, 12, 0, 0, 70)
                               << std::string("2024-03-05T12:00:00.70");
        QTest::newRow("0 ms") << localTime(2024, 3, 5, 12, 0, 0)
                              << std::string("2024-03-05T12:00:00.0");
        // 9999 ticks are just under one more millisecond and are cut off, not rounded, so the text
        // stays at .999.
        QTest::newRow("999 ms, sub-ms ticks dropped")
            << plusTicks(localTime(2024, 3, 5, 23, 59, 59, 999), 9999)
            << std::string("2024-03-05T23:59:59.999");
        QTest::newRow("summer time")
            << localTime(2024, 7, 1, 9, 5, 3, 500) << std::string("2024-07-01T09:05:03.500");
        // The epoch text shows one in the morning, so this row holds only where the local zone is
        // one hour ahead of UTC at the epoch.
        QTest::newRow("epoch") << TimePoint{} << std::string("1970-01-01T01:00:00.0");
        QTest::newRow("before 1970 written as the epoch")
            << TimePoint(Ticks(-10000000 + 5 * TicksPerMs)) << std::string("1970-01-01T01:00:00.0");
    }
    void timeToString()
    {
        QFETCH(TimePoint, time);
        QFETCH(std::string, text);
        QCOMPARE(ScreenshotStore::timeToString(time), text);
    }

    void stringToTime_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<TimePoint>("time");
        // The reader takes the digits after the point as a whole number of milliseconds, mirroring
        // the writer: ".7" is 7 ms, ".700" is 700 ms, and ".5000" is 5000 ms, which carries into
        // the seconds.
        QTest::newRow(".7 is 7 ms")
            << std::string("2024-03-05T12:00:00.7") << localTime(2024, 3, 5, 12, 0, 0, 7);
        QTest::newRow(".700 is 700 ms")
            << std::string("2024-03-05T12:00:00.700") << localTime(2024, 3, 5, 12, 0, 0, 700);
        QTest::newRow(".5000 is five seconds")
            << std::string("2024-03-05T12:00:00.5000") << localTime(2024, 3, 5, 12, 0, 5);
        QTest::newRow("no fraction")
            << std::string("2024-03-05T10:20:30") << localTime(2024, 3, 5, 10, 20, 30);
        // Blanks before numbers and a plus sign are accepted, and the month 13 row shows that
        // out-of-range fields are carried forward instead of refused.
        QTest::newRow("blanks and signs")
            << std::string(" 2024-+3- 5T10:20:30.\t7") << localTime(2024, 3, 5, 10, 20, 30, 7);
        QTest::newRow("month 13 is next January")
            << std::string("2023-13-05T10:20:30.0") << localTime(2024, 1, 5, 10, 20, 30);
        QTest::newRow("summer time")
            << std::string("2024-07-01T09:05:03.500") << localTime(2024, 7, 1, 9, 5, 3, 500);
        QTest::newRow("trailing text ignored")
            << std::string("2024-03-05T10:20:30.7Z+01:00") << localTime(2024, 3, 5, 10, 20, 30, 7);
        // Per these rows, a time before the epoch reads as -1 s plus its milliseconds, while a
        // year or a millisecond count beyond 32 bits reads as exactly -1 s with no milliseconds
        // added.
        QTest::newRow("before 1970: -1 s plus the ms")
            << std::string("1960-01-01T00:00:00.5") << TimePoint(Ticks(-10000000 + 5 * TicksPerMs));
        QTest::newRow("year beyond 32 bits: -1 s")
            << std::string("99999999999-01-01T00:00:00.5") << TimePoint(Ticks(-10000000));
        QTest::newRow("ms beyond 32 bits: -1 s")
            << std::string("2024-03-05T10:20:30.99999999999") << TimePoint(Ticks(-10000000));
    }
    void stringToTime()
    {
        QFETCH(std::string, text);
        QFETCH(TimePoint, time);
        QCOMPARE(ScreenshotStore::stringToTime(text).time_since_epoch().count(),
                 time.time_since_epoch().count());
    }

    void unreadableTimeIsNow_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::newRow("date only") << std::string("2024-03-05");
        QTest::newRow("empty") << std::string();
        QTest::newRow("no seconds") << std::string("2024-03-05T10:20");
        QTest::newRow("space for T") << std::string("2024-03-05 10:20:30.7");
        QTest::newRow("words") << std::string("yesterday");
    }
    void unreadableTimeIsNow()
    {
        QFETCH(std::string, text);
        const TimePoint before = currentTime();
        const TimePoint read = ScreenshotStore::stringToTime(text);
        // Text that cannot be read yields the current time, checked by bracketing the call between
        // two clock reads.
        QVERIFY(before <= read && read <= currentTime());
    }

    void timeTextRoundTrips()
    {
        for (TimePoint t :
             {localTime(2024, 3, 5, 12, 0, 0, 7), localTime(2024, 10, 27, 1, 59, 59, 1),
              localTime(2030, 12, 31, 23, 59, 59, 999), TimePoint{}}) {
            // The epoch is included, so its written form must read back to zero ticks as well.
            QCOMPARE(ScreenshotStore::stringToTime(ScreenshotStore::timeToString(t)), t);
        }
    }

    // Every quarter hour of two years, in zones with odd offsets and shifts: the text reads as the
    // instant mktime gives, or, where the local time occurs twice, as another instant with the
    // same local time.
    void timeTextsReadAsMktime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                                 "Asia/Kolkata", "Pacific/Chatham", "America/St_Johns", "UTC"}) {
            QTest::newRow(zone) << QByteArray(zone);
        }
    }
    void timeTextsReadAsMktime()
    {
        QFETCH(QByteArray, zone);
        const QByteArray saved = qgetenv("TZ");
        // tzset makes localtime_r, mktime and the code under test see the new zone; the old TZ is
        // restored before both the QFAIL below and the normal end, so later tests keep their zone.
        qputenv("TZ", zone);
        ::tzset();
        int checked = 0;
        // Steps of 907 s instead of 900 let the seconds drift by 7 each time, so many second
        // values are covered; the range is 63158400 s, about 69635 steps.
        for (std::time_t t = 1704067200; t < 1767225600; t += 900 + 7) {
            std::tm local{};
            ::localtime_r(&t, &local);
            char text[64];
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.5",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec);
            const std::int64_t read =
                ScreenshotStore::stringToTime(text).time_since_epoch().count();
            std::tm fields = local;
            fields.tm_isdst = -1;
            const std::time_t expected = std::mktime(&fields);
            // The ".5" suffix adds 5 ms, that is 50000 ticks; removing them and dividing by 10 000
            // 000 gives whole seconds to set against mktime.
            const std::time_t seconds = (read - 5 * TicksPerMs) / 10000000;
            std::tm back{};
            ::localtime_r(&seconds, &back);
            // A local time that occurs twice may map to either instant; the read is accepted when
            // it shows the same local clock time even though mktime chose the other.
            const bool sameLocal = back.tm_hour == local.tm_hour && back.tm_min == local.tm_min &&
                                   back.tm_sec == local.tm_sec && back.tm_mday == local.tm_mday;
            if (seconds != expected && !sameLocal) {
                qputenv("TZ", saved);
                ::tzset();
                QFAIL(qPrintable(
                    QString("%1 read as %2, mktime says %3").arg(text).arg(seconds).arg(expected)));
            }
            ++checked;
        }
        // Gaps and out-of-range fields go to mktime's normalisation.
        for (const char* gap :
             {"2024-03-31T02:30:00", "2024-03-10T02:30:00", "2024-10-06T02:10:00"}) {
            int y, mo, d, h, mi, sec;
            std::sscanf(gap, "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &sec);
            std::tm f{};
            f.tm_year = y - 1900;
            f.tm_mon = mo - 1;
            f.tm_mday = d;
            f.tm_hour = h;
            f.tm_min = mi;
            f.tm_sec = sec;
            f.tm_isdst = -1;
            QCOMPARE(ScreenshotStore::stringToTime(gap).time_since_epoch().count(),
                     std::int64_t{std::mktime(&f)} * 10000000);
        }
        // The same fields as the text: month field 0 for the first month, with hour 25 and minute
        // 61 left for mktime to carry into the next day.
        std::tm overflow{};
        overflow.tm_year = 124;
        overflow.tm_mday = 31;
        overflow.tm_hour = 25;
        overflow.tm_min = 61;
        overflow.tm_isdst = -1;
        const std::int64_t normalised = std::int64_t{std::mktime(&overflow)} * 10000000;
        QCOMPARE(ScreenshotStore::stringToTime("2024-01-31T25:61:00").time_since_epoch().count(),
                 normalised);
        qputenv("TZ", saved);
        ::tzset();
        // Roughly 69635 iterations run; the floor shows the loop covered the whole range and did
        // not stop early.
        QVERIFY(checked > 60000);
    }

    void metadataMap()
    {
        const auto map = SystemMetadata{}.toMap();
        // The map uses snake_case keys and yields them in sorted order, unlike the camelCase
        // sidecar members.
        const std::vector<std::string> keys{"active_process", "active_window", "hostname",
                                            "os_name",        "os_version",    "timestamp",
                                            "username"};
        std::vector<std::string> seen;
        for (const auto& [key, value] : map) {
            seen.push_back(key);
            QVERIFY2(key == "timestamp" || value.empty(), key.c_str());
        }
        QCOMPARE(seen, keys);
        // The map's timestamp has a space between date and time and no fraction, unlike the
        // sidecar text form.
        QCOMPARE(map.at("timestamp"), std::string("1970-01-01 01:00:00"));

        const auto full = fullRecord().metadata.toMap();
        QCOMPARE(full.at("timestamp"), std::string("2024-03-05 10:20:29"));
        QCOMPARE(full.at("os_version"), std::string("Debian 12"));
        QCOMPARE(full.at("active_process"), std::string("code"));
    }

    void sidecarTextIsByteExact()
    {
        const std::string expected =
            "{\r\n"
            "  \"capturedAt\": \"2024-03-05T10:20:30.7\",\r\n"
            "  \"customData\": {\r\n"
            "    \"a\": \"1\",\r\n"
            "    \"b\": \"2\"\r\n"
            "  },\r\n"
            "  \"description\": \"Line 1\\nsaid \\\"hi\\\" \\u0001 caf\xc3\xa9\",\r\n"
            "  \"filename\": \"screenshot_20240305_102030_007.png\",\r\n"
            "  \"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\r\n"
            "  \"isUploaded\": true,\r\n"
            "  \"metadata\": {\r\n"
            "    \"activeProcess\": \"code\",\r\n"
            "    \"activeWindow\": \"Editor\",\r\n"
            "    \"hostname\": \"host\",\r\n"
            "    \"osName\": \"Linux\",\r\n"
            "    \"osVersion\": \"Debian 12\",\r\n"
            "    \"timestamp\": \"2024-03-05T10:20:29.999\",\r\n"
            "    \"username\": \"ann\"\r\n"
            "  },\r\n"
            "  \"uploadInfo\": {\r\n"
            "    \"profileName\": \"Work\",\r\n"
            "    \"providerType\": \"github\",\r\n"
            "    \"remoteId\": \"https://github.com/o/r/issues/1\",\r\n"
            "    \"remoteUrl\": \"\",\r\n"
            "    \"uploadedAt\": \"2024-03-05T10:21:00.250\"\r\n"
            "  }\r\n"
            "}";
        const ScreenshotRecord record = fullRecord();
        const std::string text = json_text::serialize(ScreenshotStore::recordToJson(record));
        QCOMPARE(text, expected);

        auto back = ScreenshotStore::parseSidecar(text);
        QVERIFY(back.isSuccess());
        // Parsing the written text must give back an equal record, so nothing is lost in the round
        // trip.
        QVERIFY(back.value() == record);
    }

    // A filing whose screenshot the tracker refused says so in its upload information, first
    // by key order; a filing that delivered both writes the member not at all (above).
    void sidecarNamesAScreenshotNotAttached()
    {
        ScreenshotRecord record = fullRecord();
        record.uploadInfo->attachmentFailure = "Failed to upload screenshot (403: no \"contents\")";
        const std::string text = json_text::serialize(ScreenshotStore::recordToJson(record));
        // "attachmentFailure" sorts before "profileName", so it is the first member of uploadInfo.
        const std::string expected = "  \"uploadInfo\": {\r\n"
                                     "    \"attachmentFailure\": \"Failed to upload screenshot "
                                     "(403: no \\\"contents\\\")\",\r\n"
                                     "    \"profileName\": \"Work\",\r\n";
        QVERIFY2(text.find(expected) != std::string::npos, text.c_str());

        auto back = ScreenshotStore::parseSidecar(text);
        QVERIFY(back.isSuccess());
        QVERIFY(back.value() == record);
        // An older record, without the member: the screenshot counts as attached.
        auto older = ScreenshotStore::parseSidecar(
            json_text::serialize(ScreenshotStore::recordToJson(fullRecord())));
        QVERIFY(older.isSuccess());
        // A sidecar without the member reads with an empty attachmentFailure.
        QCOMPARE(older.value().uploadInfo->attachmentFailure, std::string());
    }

    void recordWithoutUploadHasNoUploadMember()
    {
        ScreenshotRecord record;
        record.id = "x";
        record.filename = "a.png";
        const std::string text = json_text::serialize(ScreenshotStore::recordToJson(record));
        // With no upload information the member is left out entirely, while an empty customData is
        // still written as {}.
        QCOMPARE(text, std::string("{\r\n"
                                   "  \"capturedAt\": \"1970-01-01T01:00:00.0\",\r\n"
                                   "  \"customData\": {},\r\n"
                                   "  \"description\": \"\",\r\n"
                                   "  \"filename\": \"a.png\",\r\n"
                                   "  \"id\": \"x\",\r\n"
                                   "  \"isUploaded\": false,\r\n"
                                   "  \"metadata\": {\r\n"
                                   "    \"activeProcess\": \"\",\r\n"
                                   "    \"activeWindow\": \"\",\r\n"
                                   "    \"hostname\": \"\",\r\n"
                                   "    \"osName\": \"\",\r\n"
                                   "    \"osVersion\": \"\",\r\n"
                                   "    \"timestamp\": \"1970-01-01T01:00:00.0\",\r\n"
                                   "    \"username\": \"\"\r\n"
                                   "  }\r\n"
                                   "}"));
    }

    void invalidUtf8CannotBeWritten()
    {
        ScreenshotRecord record;
        record.filename = "a.png";
        record.description = "bad \xff byte";
        // The 0xff byte is not valid UTF-8; nlohmann's dump throws on it, so such a record fails
        // when written instead of producing a broken file.
        QVERIFY_THROWS_EXCEPTION(nlohmann::json::exception,
                                 json_text::serialize(ScreenshotStore::recordToJson(record)));
    }

    // Sidecar texts the reader accepts, with what they must read as.
    void readsSidecar_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("hasUpload");
        QTest::addColumn<std::string>("description");

        QTest::newRow("minimal") << std::string(R"({"id":"x","filename":"a.png"})") << false
                                 << std::string();
        QTest::newRow("uploadInfo null")
            << std::string(R"({"id":"x","filename":"a.png","uploadInfo":null})") << false
            << std::string();
        QTest::newRow("uploadInfo empty object")
            << std::string(R"({"id":"x","filename":"a.png","uploadInfo":{}})") << true
            << std::string();
        QTest::newRow("customData not an object is ignored")
            << std::string(R"({"id":"x","filename":"a.png","customData":5,"description":"d"})")
            << false << std::string("d");
        QTest::newRow("unknown members ignored")
            << std::string(R"({"id":"x","filename":"a.png","extra":[1,2],"description":"d"})")
            << false << std::string("d");
        QTest::newRow("BOM and trailing text")
            << std::string("\xef\xbb\xbf{\"id\":\"x\",\"filename\":\"a.png\",\"description\":\"d\"}"
                           " garbage {")
            << false << std::string("d");
        QTest::newRow("dotted name")
            << std::string(R"({"id":"x","filename":"..png"})") << false << std::string();
        QTest::newRow("name without extension")
            << std::string(R"({"id":"x","filename":"image"})") << false << std::string();
    }
    void readsSidecar()
    {
        QFETCH(std::string, text);
        QFETCH(bool, hasUpload);
        QFETCH(std::string, description);
        const auto record = ScreenshotStore::parseSidecar(text);
        // On failure the error details are printed to show which check refused the text.
        QVERIFY2(record.isSuccess(), record.isError() ? record.error().details.c_str() : "");
        QCOMPARE(record.value().uploadInfo.has_value(), hasUpload);
        QCOMPARE(record.value().description, description);
        // Absent members take defaults: customData empty, isUploaded false, capturedAt zero ticks;
        // a null uploadInfo counts as absent, while {} yields upload information with default
        // fields.
        QVERIFY(record.value().customData.empty());
        QVERIFY(!record.value().isUploaded);
        QCOMPARE(record.value().capturedAt, TimePoint{});
    }

    // Sidecar texts that make the record invalid: error 101, whatever is wrong.
    void rejectsSidecar_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::newRow("empty") << std::string();
        QTest::newRow("syntax") << std::string(R"({"filename":"a.png",)");
        // One opening bracket per byte, 1048576 in all, far more nesting than the parser is
        // expected to accept.
        QTest::newRow("nested too deep")
            << R"({"filename":"a.png","customData":)" + std::string(1 << 20, '[');
        QTest::newRow("root is an array") << std::string(R"([{"filename":"a.png"}])");
        QTest::newRow("isUploaded as text")
            << std::string(R"({"filename":"a.png","isUploaded":"true"})");
        QTest::newRow("description a number")
            << std::string(R"({"filename":"a.png","description":5})");
        QTest::newRow("id null") << std::string(R"({"filename":"a.png","id":null})");
        // Two records without an id would be taken for one.
        QTest::newRow("id absent") << std::string(R"({"filename":"a.png"})");
        QTest::newRow("id empty") << std::string(R"({"filename":"a.png","id":""})");
        QTest::newRow("capturedAt a number")
            << std::string(R"({"filename":"a.png","capturedAt":1709630430})");
        QTest::newRow("metadata a string") << std::string(R"({"filename":"a.png","metadata":"x"})");
        QTest::newRow("metadata text a number")
            << std::string(R"({"filename":"a.png","metadata":{"hostname":1}})");
        QTest::newRow("metadata timestamp a bool")
            << std::string(R"({"filename":"a.png","metadata":{"timestamp":true}})");
        QTest::newRow("uploadInfo an array")
            << std::string(R"({"filename":"a.png","uploadInfo":[]})");
        QTest::newRow("uploadedAt a number")
            << std::string(R"({"filename":"a.png","uploadInfo":{"uploadedAt":3}})");
        QTest::newRow("customData value a number")
            << std::string(R"({"filename":"a.png","customData":{"k":1}})");
        QTest::newRow("filename absent") << std::string(R"({"id":"x"})");
        QTest::newRow("filename empty") << std::string(R"({"filename":""})");
        QTest::newRow("filename parent") << std::string(R"({"filename":"../x.png"})");
        QTest::newRow("filename absolute") << std::string(R"({"filename":"/etc/passwd"})");
        QTest::newRow("filename in a subfolder") << std::string(R"({"filename":"a/b.png"})");
        QTest::newRow("filename dot") << std::string(R"({"filename":"."})");
        QTest::newRow("filename dot-dot") << std::string(R"({"filename":".."})");
        QTest::newRow("filename with NUL") << std::string(R"({"filename":"a\u0000.png"})");
        QTest::newRow("filename a sidecar") << std::string(R"({"filename":"b.json"})");
        QTest::newRow("filename a sidecar in capitals") << std::string(R"({"filename":"b.Json"})");
        QTest::newRow("filename the thumbnails folder")
            << std::string(R"({"filename":"thumbnails"})");
    }
    void rejectsSidecar()
    {
        QFETCH(std::string, text);
        const auto record = ScreenshotStore::parseSidecar(text);
        QVERIFY(record.isError());
        // Every fault, whether syntax, type or file name, gives the same code and message; only
        // the details differ.
        QCOMPARE(record.error().code, 101);
        QCOMPARE(record.error().message, std::string("Invalid JSON in metadata file"));
        QVERIFY(!record.error().details.empty());
    }

    // The parser's text names where it stopped, never what it read there.
    void syntaxErrorQuotesNothing()
    {
        const auto record = ScreenshotStore::parseSidecar(
            "{\"filename\":\"a.png\",\"customData\":{\"token\":\"ghp_Secret123\n\"}}");
        QVERIFY(record.isError());
        QCOMPARE(record.error().details,
                 std::string("parse error at line 2, column 0: syntax error while parsing value - "
                             "invalid string: control character U+000A (LF) must be escaped to "
                             "\\u000A or \\n"));
    }

    // A record with several faults names the first in reading order (id, filename, description,
    // capturedAt, isUploaded, uploadInfo, metadata, customData), nested records included; the
    // file's sorted order would name customData and metadata sooner.
    void namesTheFirstProblem_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("details");
        // Each row holds a fault in an earlier member and further faults after it; only the
        // earliest may be named.
        QTest::newRow("id before filename") << std::string(R"({"id":1,"filename":"../x"})")
                                            << std::string(R"("id" is not a string)");
        QTest::newRow("filename before the rest")
            << std::string(R"({"filename":"a/b","isUploaded":1,"uploadInfo":[]})")
            << std::string(R"("filename" is not a plain file name)");
        QTest::newRow("a sidecar's name before the rest")
            << std::string(R"({"filename":"b.json","isUploaded":1})")
            << std::string(
                   R"("filename" names a metadata file or the thumbnails folder, not an image)");
        QTest::newRow("isUploaded before uploadInfo")
            << std::string(R"({"filename":"a.png","isUploaded":"yes","uploadInfo":[]})")
            << std::string(R"("isUploaded" is not a boolean)");
        QTest::newRow("inside uploadInfo, before metadata")
            << std::string(
                   R"({"filename":"a.png","uploadInfo":{"remoteId":2,"uploadedAt":3},"metadata":4})")
            << std::string(R"(uploadInfo: "remoteId" is not a string)");
        QTest::newRow("inside metadata, before customData")
            << std::string(
                   R"({"filename":"a.png","metadata":{"timestamp":true},"customData":{"k":1}})")
            << std::string(R"(metadata: "timestamp" is not a string)");
        QTest::newRow("customData last")
            << std::string(R"({"filename":"a.png","customData":{"a":"x","b":2,"c":3}})")
            << std::string(R"(customData: "b" is not a string)");
    }
    void namesTheFirstProblem()
    {
        QFETCH(std::string, text);
        QFETCH(std::string, details);
        const auto record = ScreenshotStore::parseSidecar(text);
        QVERIFY(record.isError());
        // ErrorCode::InvalidData is the category these tests expect for every parse fault reported
        // by parseSidecar.
        QVERIFY(record.error().is(ErrorCode::InvalidData));
        QCOMPARE(record.error().details, details);
    }

    void sortOrder_data()
    {
        QTest::addColumn<ScreenshotSortField>("field");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QString>("order");
        const auto date = ScreenshotSortField::date;
        const auto profile = ScreenshotSortField::profile;
        const auto status = ScreenshotSortField::uploadStatus;
        const auto description = ScreenshotSortField::description;
        // Date ties break by id, a before e at second 1 and b before c at second 2, giving
        // "aebcdf"; descending reverses the whole order, ties included, giving "fdcbea".
        QTest::newRow("date ascending") << date << true << "aebcdf";
        QTest::newRow("date descending, newest first, ids reversed") << date << false << "fdcbea";
        // Records without a profile come first in date order (a, e, f); within profile "p", c
        // sorts before b, not uploaded before uploaded, although b has the smaller id.
        QTest::newRow("profile ascending: none first, not uploaded first")
            << profile << true << "aefdcb";
        QTest::newRow("profile descending") << profile << false << "bcdfea";
        // Not uploaded records (a, e, c, f) precede uploaded ones (b, d), each group in date then
        // id order.
        QTest::newRow("upload status ascending") << status << true << "aecfbd";
        QTest::newRow("upload status descending") << status << false << "dbfcea";
        // Bytewise order puts the empty text first, "B" (0x42) before "a" (0x61), and "é", whose
        // first byte is 0xC3, last; b and d share "a" and fall back to date.
        QTest::newRow("description ascending, bytewise") << description << true << "ecbdaf";
        QTest::newRow("description descending") << description << false << "fadbce";
    }
    void sortOrder()
    {
        QFETCH(ScreenshotSortField, field);
        QFETCH(bool, ascending);
        QFETCH(QString, order);
        auto make = [](const char* id, int second, const char* description, const char* profile,
                       bool uploaded) {
            ScreenshotRecord r;
            r.id = id;
            r.filename = std::string(id) + ".png";
            r.capturedAt = localTime(2024, 1, 1, 0, 0, second);
            r.description = description;
            if (profile != nullptr) {
                r.uploadInfo = UploadInfo{profile, "github", "", "", TimePoint{}};
            }
            r.isUploaded = uploaded;
            return r;
        };
        std::vector<ScreenshotRecord> records{
            make("d", 3, "a", "o", true),
            make("a", 1, "b", nullptr, false),
            make("f", 4, "\xc3\xa9", nullptr, false),
            make("c", 2, "B", "p", false),
            make("b", 2, "a", "p", true),
            make("e", 1, "", nullptr, false),
        };
        // recordComesBefore serves as a strict ordering here, so std::sort gives one fixed order
        // for each field and direction.
        std::sort(records.begin(), records.end(),
                  [&](const ScreenshotRecord& a, const ScreenshotRecord& b) {
                      return recordComesBefore(field, ascending, a, b);
                  });
        QString seen;
        for (const auto& r : records) {
            seen += QString::fromStdString(r.id);
        }
        QCOMPARE(seen, order);
    }

    void unknownSortFieldOrdersNothing()
    {
        ScreenshotRecord a, b;
        a.id = "a";
        b.id = "b";
        // For field value 7 the comparator answers false both ways and for both directions, so
        // every pair compares equal and sorting keeps no defined order.
        const auto unknown = static_cast<ScreenshotSortField>(7);
        QVERIFY(!recordComesBefore(unknown, true, a, b));
        QVERIFY(!recordComesBefore(unknown, true, b, a));
        QVERIFY(!recordComesBefore(unknown, false, a, b));
    }
};

// The tests build no images or widgets, so no GUI application object is created.
QTEST_GUILESS_MAIN(ScreenshotRecordTest)
#include "ScreenshotRecordTest.moc"
