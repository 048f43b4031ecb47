// The gallery's data without any widget: orders, search, selection and the uploads' batch.

#include "gui/GalleryModel.h"

#include "GalleryFixture.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace quorvex;
using namespace gallery_test;
using quorvex::gui::GalleryModel;

using Ids = std::vector<std::string>;
Q_DECLARE_METATYPE(ScreenshotSortField)

namespace {

// Newest first, as the store lists them. Berlin times: 2024-03-04 15:30 (a), 2025-03-05 09:05
// (b), 2023-12-24 20:00 (c); d and e tie with b in time and sort after it only by id.
std::vector<ScreenshotRecord> listing()
{
    return {
        record("e", "alpha", at(1741161900), "Work", true),
        record("d", "Alpha", at(1741161900)),
        record("b", "Crash on save", at(1741161900), "Home", true),
        record("a", "Login button broken", at(1709562600)),
        record("c", "", at(1703444400), "Work", true),
    };
}

GalleryModel modelOf(std::vector<ScreenshotRecord> records)
{
    GalleryModel model;
    model.setEntries(std::move(records));
    return model;
}

// Runs `script` on the model: words of the form B:a,b (begin a batch of a and b), r:a (a's upload
// is requested), d:a (a's request of the batch did not go out), s=0 or s=1 (every request is out;
// whether the batch is over), A:a=I, =O, =B or =E (a's answer is ignored, outside a batch, in the
// batch, ends the batch), w=a,b (what the batch still awaits among the listed ids). Returns the
// first word whose outcome differs, with what it was.
QString runUploads(GalleryModel& model, const QString& script)
{
    const auto idsOf = [](const QString& text) {
        Ids ids;
        for (const QString& id : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            ids.push_back(id.toStdString());
        }
        return ids;
    };
    for (const QString& word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool named = word.size() > 1 && word.at(1) == QLatin1Char(':');
        const QString argument = word.mid(2);
        const std::string id = named ? argument.section(QLatin1Char('='), 0, 0).toStdString() : "";
        const QString expected = named ? argument.section(QLatin1Char('='), 1) : argument;
        QString outcome = expected;
        switch (word.at(0).toLatin1()) {
        case 'B':
            model.beginBatch(idsOf(argument));
            break;
        case 'r':
            model.markUploadRequested(id);
            break;
        case 'd':
            model.dropFromBatch(id);
            break;
        case 's':
            outcome = model.requestsSent() ? QStringLiteral("1") : QStringLiteral("0");
            break;
        case 'A': {
            static const char* const Letters = "IOBE";
            outcome = QChar::fromLatin1(Letters[static_cast<int>(model.markUploadAnswered(id))]);
            break;
        }
        case 'w': {
            QStringList awaited;
            for (const char* listed : {"a", "b", "c", "d", "e"}) {
                if (model.batchAwaits(listed)) {
                    awaited << QLatin1String(listed);
                }
            }
            outcome = awaited.join(QLatin1Char(','));
            break;
        }
        default:
            return QStringLiteral("bad word %1").arg(word);
        }
        if (outcome != expected) {
            return QStringLiteral("%1 gave %2").arg(word, outcome);
        }
    }
    return {};
}

} // namespace

class GalleryModelTest : public QObject {
    Q_OBJECT

private slots:
    void sortOrders_data();
    void sortOrders();
    void search_data();
    void search();
    void searchTextsFollowTheRecords();
    void selectionFollowsWhatIsShown();
    void selectAllTakesTheShownOrder();
    void selectionSummary();
    void batchAwaitsItsAnswers_data();
    void batchAwaitsItsAnswers();
    void updatedEntryKeepsItsPlace();
};

void GalleryModelTest::sortOrders_data()
{
    QTest::addColumn<ScreenshotSortField>("field");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<Ids>("expected");
    using F = ScreenshotSortField;
    // Ties on the field fall to the time, then to the id, reversed with the order.
    QTest::newRow("newest") << F::date << false << Ids{"e", "d", "b", "a", "c"};
    QTest::newRow("oldest") << F::date << true << Ids{"c", "a", "b", "d", "e"};
    QTest::newRow("upload status") << F::uploadStatus << false << Ids{"e", "b", "c", "d", "a"};
    QTest::newRow("upload status up") << F::uploadStatus << true << Ids{"a", "d", "c", "b", "e"};
    // No profile sorts as the empty one.
    QTest::newRow("profile") << F::profile << false << Ids{"e", "c", "b", "d", "a"};
    // Upper case before lower case; the empty description first.
    QTest::newRow("A-Z") << F::description << true << Ids{"c", "d", "b", "a", "e"};
    QTest::newRow("Z-A") << F::description << false << Ids{"e", "a", "b", "d", "c"};
}

void GalleryModelTest::sortOrders()
{
    QFETCH(ScreenshotSortField, field);
    QFETCH(bool, ascending);
    QFETCH(Ids, expected);

    GalleryModel model = modelOf(listing());
    model.setSort(ScreenshotSortField::description, true);
    model.setSort(field, ascending);
    QCOMPARE(model.shownIds(), expected);
    for (int position = 0; position < model.shownCount(); ++position) {
        QCOMPARE(model.shownPosition(expected[position]), position);
    }
    // The order holds for the next listing too.
    std::vector<ScreenshotRecord> again = listing();
    again.erase(again.begin() + 2);
    model.setEntries(std::move(again));
    expected.erase(std::find(expected.begin(), expected.end(), "b"));
    QCOMPARE(model.shownIds(), expected);
}

void GalleryModelTest::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<Ids>("expected");
    QTest::newRow("nothing") << "" << Ids{"e", "d", "b", "a", "c"};
    QTest::newRow("blanks") << " \t " << Ids{"e", "d", "b", "a", "c"};
    QTest::newRow("letters in order") << "lgn" << Ids{"a"};
    QTest::newRow("letters out of order") << "ngl" << Ids{};
    QTest::newRow("upper case, padded") << "  LOGIN " << Ids{"a"};
    // In a, pm stands after mar; in alpha the p comes first.
    QTest::newRow("each term from the start") << "pm mar" << Ids{"e", "d", "a"};
    QTest::newRow("every term must match") << "alpha crash" << Ids{};
    QTest::newRow("a term across words") << "csave" << Ids{"b"};
    QTest::newRow("numeric date") << "2025-03-05 09:05" << Ids{"e", "d", "b"};
    QTest::newRow("English month, no description") << "dec 24" << Ids{"c"};
}

void GalleryModelTest::search()
{
    QFETCH(QString, query);
    QFETCH(Ids, expected);

    // The month names and AM/PM stay English under a German locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    GalleryModel model = modelOf(listing());
    model.setSearch(query);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(model.shownIds(), expected);
    QCOMPARE(model.shownCount(), static_cast<int>(expected.size()));
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        const bool shown = std::find(expected.begin(), expected.end(), id) != expected.end();
        QCOMPARE(model.shownPosition(id) >= 0, shown);
        QVERIFY(model.record(id)); // hidden entries stay listed
    }
    // A sort change keeps the search, in the new order.
    model.setSort(ScreenshotSortField::date, true);
    std::reverse(expected.begin(), expected.end());
    QCOMPARE(model.shownIds(), expected);
}

void GalleryModelTest::searchTextsFollowTheRecords()
{
    GalleryModel model = modelOf(listing());
    model.setSearch(QStringLiteral("login"));
    QCOMPARE(model.shownIds(), Ids{"a"});

    // A new listing brings its own descriptions, and the search stays.
    std::vector<ScreenshotRecord> renamed = listing();
    renamed[4].description = "Login dialog";
    renamed[3].description = "Logout";
    model.setEntries(std::move(renamed));
    QCOMPARE(model.searchText(), QStringLiteral("login"));
    QCOMPARE(model.shownIds(), Ids{"c"});

    // So does an entry read again.
    ScreenshotRecord a = listing()[3];
    QVERIFY(model.updateEntry(a));
    model.setSearch(QStringLiteral("logi"));
    QCOMPARE(model.shownIds(), (Ids{"a", "c"}));
}

void GalleryModelTest::selectionFollowsWhatIsShown()
{
    GalleryModel model = modelOf(listing());
    model.select("a");
    model.select("e");
    model.select("x"); // not listed
    QCOMPARE(model.selectedIds(), (Ids{"e", "a"}));

    // A hidden entry leaves the selection, and does not come back when it is shown again.
    model.setSearch(QStringLiteral("alpha"));
    QCOMPARE(model.selectedIds(), Ids{"e"});
    QCOMPARE(model.selectedCount(), std::size_t(1));
    QVERIFY(!model.isSelected("a"));
    model.select("a"); // not shown: cannot be selected
    QCOMPARE(model.selectedCount(), std::size_t(1));
    model.setSearch(QString());
    QCOMPARE(model.selectedIds(), Ids{"e"});

    // The selection's order is the display order; a sort keeps it.
    model.select("c");
    model.select("d");
    model.setSort(ScreenshotSortField::description, true);
    QCOMPARE(model.selectedIds(), (Ids{"c", "d", "e"}));
    QVERIFY(model.isSelectedAt(0));
    QVERIFY(!model.isSelectedAt(2));

    // A new listing keeps the selected ids that are still there.
    std::vector<ScreenshotRecord> relisted = listing();
    relisted.erase(relisted.begin() + 1); // d is gone
    model.setEntries(std::move(relisted));
    QCOMPARE(model.selectedIds(), (Ids{"c", "e"}));
    QCOMPARE(model.selectedCount(), std::size_t(2));
    model.deselect("c");
    model.deselect("c");
    QCOMPARE(model.selectedIds(), Ids{"e"});
    QCOMPARE(model.selectedCount(), std::size_t(1));
}

void GalleryModelTest::selectAllTakesTheShownOrder()
{
    GalleryModel model = modelOf(listing());
    model.setSort(ScreenshotSortField::date, true);
    model.setSearch(QStringLiteral("2025-03"));
    model.selectAll();
    QCOMPARE(model.selectedIds(), (Ids{"b", "d", "e"}));
    QCOMPARE(model.selectedCount(), std::size_t(3));

    model.setSearch(QString());
    QCOMPARE(model.selectedIds(), (Ids{"b", "d", "e"}));
    QVERIFY(!model.isSelected("a"));
    model.selectAll();
    QCOMPARE(model.selectedCount(), std::size_t(5));
    model.clearSelection();
    QCOMPARE(model.selectedIds(), Ids{});
    QCOMPARE(model.selectedCount(), std::size_t(0));
}

void GalleryModelTest::selectionSummary()
{
    GalleryModel model = modelOf(listing());
    QCOMPARE(model.summarizeSelection().count, std::size_t(0));

    model.select("e");
    model.select("b");
    GalleryModel::SelectionSummary summary = model.summarizeSelection();
    QCOMPARE(summary.count, std::size_t(2));
    QVERIFY(!summary.anyNotUploaded);
    QVERIFY(!summary.anyUploadInFlight);
    QCOMPARE(model.selectedToUpload(), Ids{});

    model.markUploadRequested("a"); // not selected
    model.select("d");
    model.select("a");
    summary = model.summarizeSelection();
    QVERIFY(summary.anyNotUploaded);
    QVERIFY(summary.anyUploadInFlight);
    QCOMPARE(model.selectedToUpload(), (Ids{"d", "a"}));
    model.deselect("a");
    QVERIFY(!model.summarizeSelection().anyUploadInFlight);
}

void GalleryModelTest::batchAwaitsItsAnswers_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("each answer once, the last ends it")
        << "B:a,b,c r:a r:b r:c s=0 A:b=B w=a,c A:b=I A:a=B A:c=E";
    QTest::newRow("answers to nothing asked") << "A:a=I B:a r:a s=0 A:b=I A:a=E A:a=I";
    QTest::newRow("a tile's own upload, no batch") << "r:a A:a=O r:a r:b A:b=O A:a=O";
    QTest::newRow("a request that did not go out") << "B:a,b r:a d:b s=0 w=a A:a=E";
    QTest::newRow("no request went out") << "B:a,b d:a d:b s=1";
    // Already in flight from its tile: the batch waits for that answer rather than asking again.
    QTest::newRow("a tile's upload joins the batch") << "r:a B:a,b r:b s=0 A:a=B A:b=E";
    // While requests still go out no answer ends the batch; the last one out does.
    QTest::newRow("answered while requesting") << "r:a B:a A:a=B w= s=1";
    QTest::newRow("a tile's answer during a batch") << "B:a r:a r:c s=0 A:c=B w=a A:a=E";
}

void GalleryModelTest::batchAwaitsItsAnswers()
{
    QFETCH(QString, script);
    GalleryModel model = modelOf(listing());
    QVERIFY(!model.isBatchActive());
    const QString wrong = runUploads(model, script);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Ending the batch forgets what it awaited.
    model.endBatch();
    QVERIFY(!model.isBatchActive());
    for (const char* id : {"a", "b", "c"}) {
        QVERIFY(!model.batchAwaits(id));
    }
}

void GalleryModelTest::updatedEntryKeepsItsPlace()
{
    GalleryModel model = modelOf(listing());
    model.setSort(ScreenshotSortField::uploadStatus, false);
    const Ids before = model.shownIds();
    QCOMPARE(before, (Ids{"e", "b", "c", "d", "a"}));
    model.select("d");

    // Uploaded now, and renamed: it would sort elsewhere, but stays until the next sort.
    ScreenshotRecord d = record("d", "zulu", at(1741161900), "Work", true);
    QVERIFY(model.updateEntry(d));
    QCOMPARE(model.shownIds(), before);
    QCOMPARE(model.shownPosition("d"), 3);
    QCOMPARE(model.shownRecord(3).description, std::string("zulu"));
    QVERIFY(model.shownRecord(3).isUploaded);
    QVERIFY(model.isSelected("d"));
    QCOMPARE(model.selectedToUpload(), Ids{});

    QVERIFY(!model.updateEntry(record("x", "new", at(1))));
    QVERIFY(!model.record("x"));
    QCOMPARE(model.shownIds(), before);

    model.setSort(ScreenshotSortField::uploadStatus, false);
    QCOMPARE(model.shownIds(), (Ids{"e", "d", "b", "c", "a"}));
}

QTEST_GUILESS_MAIN(GalleryModelTest)
#include "GalleryModelTest.moc"
