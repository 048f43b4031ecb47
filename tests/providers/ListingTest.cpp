// A listing gathered across pages stays within its bounds however the pages come, and a page
// packed with tiny entries is refused before it is a document in memory.

#include "providers/Listing.h"

#include <QTest>

#include <string>

using namespace quorvex;

namespace {

// A JSON array of `count` objects {"id": "<n>", "name": "n<n>", "extra": {...}}.
std::string page(std::size_t count, std::size_t first = 0)
{
    std::string text = "[";
    for (std::size_t i = first; i < first + count; ++i) {
        text += (i == first ? "" : ",");
        text += R"({"id":")" + std::to_string(i) + R"(","name":"n)" + std::to_string(i) +
                R"(","extra":{"deep":[1,2,{"x":"y"}]}})";
    }
    return text + "]";
}

} // namespace

class ListingTest : public QObject {
    Q_OBJECT

private slots:
    // Entries and bytes both count across all pages; exactly at a bound is still a listing.
    void boundsHoldAcrossPages_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("entriesPerPage");
        QTest::addColumn<int>("textBytes");
        QTest::addColumn<QString>("details"); // empty: the listing is whole

        const int mib = 1024 * 1024;
        QTest::newRow("at the entry bound") << 100 << 100 << 1 << QString();
        QTest::newRow("one entry past it") << 101 << 100 << 1 << "more than 10000 entries";
        QTest::newRow("one large page past it") << 1 << 10001 << 1 << "more than 10000 entries";
        QTest::newRow("at the byte bound") << 32 << 1 << mib - 1 << QString();
        QTest::newRow("past the byte bound") << 33 << 1 << mib - 1 << "more than 32 MiB";
    }

    void boundsHoldAcrossPages()
    {
        QFETCH(int, pages);
        QFETCH(int, entriesPerPage);
        QFETCH(int, textBytes);
        QFETCH(QString, details);

        Listing listing;
        bool whole = true;
        for (int p = 0; p < pages && whole; ++p) {
            for (int e = 0; e < entriesPerPage && whole; ++e) {
                // One byte of id, so that the texts fill the byte bound exactly.
                whole = listing.add("i", std::string(std::size_t(textBytes), 't'));
            }
        }
        QCOMPARE(whole, details.isEmpty());
        QVERIFY(listing.size() <= Listing::maxEntries);
        if (!whole) {
            const Error error = listing.tooLong();
            QCOMPARE(error.code, int(ErrorCode::ProviderInvalidResponse));
            QCOMPARE(QString::fromStdString(error.message),
                     QString("The tracker's listing is too long"));
            QCOMPARE(QString::fromStdString(error.details), details);
        } else {
            QCOMPARE(std::move(listing).take().size(), std::size_t(pages * entriesPerPage));
        }
    }

    // The page's entries keep only the members asked for; the rest of the page stays whole.
    void parsePageKeepsOnlyWhatIsRead()
    {
        const Listing listing;
        const auto top = listing.parsePage(page(2), 1, {"id", "name"});
        QVERIFY(top);
        QCOMPARE(QString::fromStdString(top->dump()),
                 QString(R"([{"id":"0","name":"n0"},{"id":"1","name":"n1"}])"));

        const auto nested = listing.parsePage(
            R"({"isLast":false,"total":{"a":1},"values":[{"id":"7","name":"p","self":"u"}]})", 2,
            {"id", "name"});
        QVERIFY(nested);
        QCOMPARE(QString::fromStdString(nested->dump()),
                 QString(R"({"isLast":false,"total":{"a":1},"values":[{"id":"7","name":"p"}]})"));

        QVERIFY_THROWS_EXCEPTION(nlohmann::json::exception,
                                 listing.parsePage("[{\"id\":", 1, {"id"}));
    }

    // A page with more entries than the listing has room left for is refused while it is read,
    // whatever kind of value its entries are.
    void parsePageRefusesAnOverfullPage_data()
    {
        QTest::addColumn<int>("already"); // entries the listing holds before the page
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fits");

        QTest::newRow("objects, exactly the room")
            << 0 << QByteArray(R"({"id":"1"})") << 10000 << true;
        QTest::newRow("objects, one past") << 0 << QByteArray(R"({"id":"1"})") << 10001 << false;
        QTest::newRow("numbers past") << 0 << QByteArray("1") << 10001 << false;
        QTest::newRow("arrays past") << 0 << QByteArray("[]") << 10001 << false;
        QTest::newRow("room taken by earlier pages") << 9990 << QByteArray("{}") << 11 << false;
    }

    void parsePageRefusesAnOverfullPage()
    {
        QFETCH(int, already);
        QFETCH(QByteArray, element);
        QFETCH(int, count);
        QFETCH(bool, fits);

        Listing listing;
        for (int i = 0; i < already; ++i) {
            QVERIFY(listing.add(std::to_string(i), "x"));
        }
        std::string text = "[";
        for (int i = 0; i < count; ++i) {
            text += (i == 0 ? "" : ",") + element.toStdString();
        }
        text += "]";
        QCOMPARE(listing.parsePage(text, 1, {"id"}).has_value(), fits);
    }

    void addIdNamePairs()
    {
        Listing listing;
        const auto doc = listing.parsePage(page(3), 1, {"id", "name"});
        QVERIFY(doc && listing.addIdNamePairs(*doc));
        QVERIFY(listing.contains("2"));
        QVERIFY(!listing.contains("3"));
        const auto entries = std::move(listing).take();
        QCOMPARE(entries.size(), std::size_t(3));
        QCOMPARE(entries[1], (std::pair<std::string, std::string>{"1", "n1"}));
        // An element without a string id and name is skipped and counted; a value that is no
        // array is the caller's parse error.
        Listing other;
        QVERIFY(other.addIdNamePairs(nlohmann::json::parse(
            R"([{"id":"1"},{"id":"2","name":"two"},{"id":"","name":"empty id"},{"id":3,"name":"x"}])")));
        QCOMPARE(other.size(), std::size_t(1));
        QCOMPARE(other.skippedCount(), std::size_t(3));
        QVERIFY_THROWS_EXCEPTION(nlohmann::json::exception,
                                 other.addIdNamePairs(nlohmann::json::parse(R"({"id":"1"})")));
    }

    // A name that is its own id counts once against the byte bound: 32 names of just under
    // 1 MiB are a listing, one more is past it.
    void namesCountOnce_data()
    {
        QTest::addColumn<int>("names");
        QTest::addColumn<bool>("whole");
        QTest::newRow("just under the bound") << 32 << true;
        QTest::newRow("past it") << 33 << false;
    }

    void namesCountOnce()
    {
        QFETCH(int, names);
        QFETCH(bool, whole);
        Listing listing;
        bool added = true;
        for (int i = 0; i < names && added; ++i) {
            added = listing.addName(std::string(1024 * 1024 - 1, char('a' + i % 26)));
        }
        QCOMPARE(added, whole);
        if (whole) {
            const auto entries = std::move(listing).take();
            QCOMPARE(entries.size(), std::size_t(names));
            QCOMPARE(entries.back().first, entries.back().second);
        } else {
            QCOMPARE(QString::fromStdString(listing.tooLong().details),
                     QString("more than 32 MiB"));
        }
    }

    // Malformed bytes in a page are read as U+FFFD rather than failing the page.
    void parsePageReadsMalformedBytes()
    {
        const Listing listing;
        const auto doc =
            listing.parsePage("[{\"id\":\"1\",\"name\":\"Caf\xE9\"}]", 1, {"id", "name"});
        QVERIFY(doc);
        QCOMPARE(QString::fromStdString(doc->at(0).at("name").get<std::string>()),
                 QString::fromUtf8("Caf\uFFFD"));
    }
};

QTEST_GUILESS_MAIN(ListingTest)
#include "ListingTest.moc"
