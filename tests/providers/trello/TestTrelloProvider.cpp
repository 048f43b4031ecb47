// The Trello provider against the fake tracker over real HTTPS: what each operation sends, what
// it makes of the answers, and what the tracker holds afterwards.

#include "TrelloTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

using namespace quorvex;
using namespace quorvex::test;
using namespace quorvex::test::trello;

namespace {

// Id of a second board label, used next to the urgent label as a default label; the tracker lists
// it as "Bug (orange)", as listings() checks.
constexpr const char* bugLabelId = "5f0000000000000000000204";

// Fixed metadata so the block appended to every card text is predictable byte for byte;
// metadataBlock() is the rendering of exactly these three fields, and every other field stays
// empty and adds no bullet.
SystemMetadata fixedMetadata()
{
    SystemMetadata metadata;
    metadata.hostname = "devbox";
    metadata.username = "anna";
    // 2024-05-02 10:00:00 UTC, shown in the test's time zone (Europe/Berlin).
    metadata.timestamp = TimePoint(Ticks(std::int64_t(1714644000) * 10000000));
    return metadata;
}

// A request with only a description and the fixed metadata and no screenshot path, which most
// tests file as it is or extend.
IssueRequest simpleRequest(const std::string& description = "Login fails")
{
    IssueRequest request;
    request.description = description;
    request.metadata = fixedMetadata();
    return request;
}

// Expected tail of every card text built from fixedMetadata(): two newlines, a rule, a bold
// heading, then one bullet per non-empty field in key order (hostname, timestamp, username). The
// timestamp reads two hours past the UTC instant given in fixedMetadata().
std::string metadataBlock()
{
    return "\n\n---\n**System Information:**\n"
           "- **hostname:** `devbox`\n"
           "- **timestamp:** `2024-05-02 12:00:00`\n"
           "- **username:** `anna`\n";
}

} // namespace

// Each test builds its own TrelloProvider against one fake tracker shared by the whole run. QTest
// calls init() before every test function and every data row, so each starts from a tracker that
// was just reset.
class TestTrelloProvider : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void configure_data();
    void configure();
    void configureKeepsEarlierValues();
    void defaultLabels_data();
    void defaultLabels();
    void validateCredentials_data();
    void validateCredentials();
    void validateLeavesProviderAlone();

    // Filing cards: request bodies, card text and name, text encoding, attachments and failures.
    void createBody();
    void cardDescription_data();
    void cardDescription();
    void cardName_data();
    void cardName();
    void invalidUtf8_data();
    void invalidUtf8();
    void createWithScreenshot();
    void attachmentTypedAfterFormat_data();
    void attachmentTypedAfterFormat();
    void refusedAttachmentIsReported();
    void fileNameStaysInItsHeader();
    void uploadFailureKeepsCard_data();
    void uploadFailureKeepsCard();
    void createFailures_data();
    void createFailures();
    void trackerWordsBoundedAndClean();

    // Naming an existing card by address, id or short link, and updating or deleting it.
    void extractCardId_data();
    void extractCardId();
    void update_data();
    void update();
    void updateWithScreenshot();
    void remove_data();
    void remove();
    void notConfigured();
    void unknownCard();

    // Board, list and label listings and how their answers are parsed.
    void listings();
    void listingsShowEverything();
    void boardNamedInvalid();
    void listingFailures_data();
    void listingFailures();

private:
    QString writeImage(const QString& name, const QByteArray& content);
    QJsonObject card(const QString& idOrShortLink) const;
    RecordedRequest onlyRequest(const QByteArray& method, const QString& pattern) const;

    // Held by pointer so the tracker is made and started in initTestCase() and lives until the
    // test object goes.
    std::unique_ptr<FakeTracker> m_fake;
    // Screenshot files written by writeImage(); the directory and its files go with the test
    // object.
    QTemporaryDir m_files;
};

// The tracker is started once, then applyEnvironment() exports its addresses; createFailures() and
// extractCardId_data() read the Trello API and web URLs back from those environment variables.
void TestTrelloProvider::initTestCase()
{
    m_fake = std::make_unique<FakeTracker>();
    QVERIFY2(m_fake->start(), qPrintable(m_fake->errorString()));
    m_fake->applyEnvironment();
    QVERIFY(m_files.isValid());
}

void TestTrelloProvider::init()
{
    m_fake->reset();
}

// Writes content to a file of the given name in the temporary directory and returns its path, or
// an empty string when the open or a full write fails. The name is used as given, so it may hold
// spaces, quotes or line breaks.
QString TestTrelloProvider::writeImage(const QString& name, const QByteArray& content)
{
    QString path = m_files.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return {};
    }
    return path;
}

// Finds a card in the tracker's state by its long id or by its short link, since returned
// addresses carry the short link while requests may use either. An empty object means there is no
// such card.
QJsonObject TestTrelloProvider::card(const QString& idOrShortLink) const
{
    const QJsonArray cards = m_fake->state()["trello"].toObject()["cards"].toArray();
    for (const auto& value : cards) {
        QJsonObject object = value.toObject();
        if (object["id"].toString() == idOrShortLink ||
            object["shortLink"].toString() == idOrShortLink) {
            return object;
        }
    }
    return {};
}

// The single recorded request that matches; with none or with several it returns a default
// RecordedRequest, so a repeated send makes the checks that follow fail instead of passing on the
// first one.
RecordedRequest TestTrelloProvider::onlyRequest(const QByteArray& method,
                                                const QString& pattern) const
{
    const auto found = m_fake->requests(method, pattern);
    return found.size() == 1 ? found.first() : RecordedRequest{};
}

// Credentials are written key=value and split on '=' in configure(), so no value here may contain
// '='. Only the row with all four values present and non-empty counts as configured.
void TestTrelloProvider::configure_data()
{
    QTest::addColumn<QStringList>("credentials"); // key=value
    QTest::addColumn<bool>("configured");
    const QString key = QString("api_key=") + Defaults::trelloKey;
    const QString token = QString("token=") + Defaults::trelloToken;
    const QString board = QString("board_id=") + Defaults::trelloBoardId;
    const QString list = QString("list_id=") + Defaults::trelloListId;
    QTest::newRow("all four") << QStringList{key, token, board, list} << true;
    QTest::newRow("list missing") << QStringList{key, token, board} << false;
    QTest::newRow("board missing") << QStringList{key, token, list} << false;
    QTest::newRow("empty token") << QStringList{key, "token=", board, list} << false;
    QTest::newRow("nothing") << QStringList{} << false;
}

void TestTrelloProvider::configure()
{
    QFETCH(QStringList, credentials);
    QFETCH(bool, configured);
    ProviderConfig config;
    config.providerType = "trello";
    for (const QString& entry : credentials) {
        // "token=" splits into two parts, the second empty, so the key is present with an empty
        // value rather than missing.
        const auto pair = entry.split('=');
        config.credentials[pair[0].toStdString()] = pair[1].toStdString();
    }
    TrelloProvider provider;
    provider.configure(config);
    QCOMPARE(provider.isConfigured(), configured);
}

// A later configure that names only the list keeps the key, token and board from before, and
// the card is filed with them.
void TestTrelloProvider::configureKeepsEarlierValues()
{
    TrelloProvider provider;
    // Key, token and board without a list: not yet usable.
    ProviderConfig first = fullConfig();
    first.credentials.erase("list_id");
    provider.configure(first);
    QVERIFY(!provider.isConfigured());

    // A config that holds only list_id; the earlier values must survive this second configure.
    ProviderConfig second;
    second.credentials["list_id"] = "5f0000000000000000000102";
    provider.configure(second);
    QVERIFY(provider.isConfigured());

    const auto created = provider.createIssue(simpleRequest());
    QVERIFY2(created.isSuccess(), created.isError() ? created.error().details.c_str() : "");
    const QString shortLink = QString::fromStdString(created.value()).section('/', 4, 4);
    QCOMPARE(card(shortLink)["idList"].toString(), QString("5f0000000000000000000102"));
}

void TestTrelloProvider::defaultLabels_data()
{
    // hasSetting false leaves default_labels out of the settings entirely, which differs from
    // setting it to an empty text.
    QTest::addColumn<bool>("hasSetting");
    QTest::addColumn<QString>("setting");
    // A null QString here means the request body must have no idLabels member; QString() and ""
    // are not the same value in these rows.
    QTest::addColumn<QString>("idLabels"); // null: no idLabels member
    QTest::addColumn<QStringList>("cardLabels");
    const QString urgent = Defaults::trelloUrgentLabelId;
    const QString bug = bugLabelId;
    QTest::newRow("no setting") << false << QString() << QString() << QStringList();
    QTest::newRow("empty") << true << "" << QString() << QStringList();
    QTest::newRow("only commas") << true << ",,," << QString() << QStringList();
    // Empty items between commas are dropped: ",u,,b," goes out as "u,b" and the card gets the two
    // labels in that order.
    QTest::newRow("stray commas") << true << "," + urgent + ",," + bug + "," << urgent + "," + bug
                                  << QStringList{urgent, bug};
    QTest::newRow("one") << true << bug << bug << QStringList{bug};
}

void TestTrelloProvider::defaultLabels()
{
    QFETCH(bool, hasSetting);
    QFETCH(QString, setting);
    QFETCH(QString, idLabels);
    QFETCH(QStringList, cardLabels);

    ProviderConfig config = fullConfig();
    if (hasSetting) {
        config.settings["default_labels"] = setting.toStdString();
    }
    TrelloProvider provider;
    provider.configure(config);
    const auto created = provider.createIssue(simpleRequest());
    QVERIFY(created.isSuccess());

    // The request carries idLabels as one comma-joined text, while the card the tracker stores
    // holds an array; both are checked.
    const QJsonObject sent = onlyRequest("POST", "^/1/cards$").json().object();
    QCOMPARE(sent.contains("idLabels"), !idLabels.isNull());
    if (!idLabels.isNull()) {
        QCOMPARE(sent["idLabels"].toString(), idLabels); // one text, not an array
    }
    const QString shortLink = QString::fromStdString(created.value()).section('/', 4, 4);
    QStringList labels;
    for (const auto& id : card(shortLink)["idLabels"].toArray()) {
        labels << id.toString();
    }
    QCOMPARE(labels, cardLabels);

    // Configuring again replaces the list rather than adding to it.
    provider.configure(fullConfig());
    // Clears the log so onlyRequest() sees only the second filing.
    m_fake->clearRequests();
    QVERIFY(provider.createIssue(simpleRequest()).isSuccess());
    QVERIFY(!onlyRequest("POST", "^/1/cards$").json().object().contains("idLabels"));
}

// The code column tells the failure kind: 300 when a credential is missing, 301 when the tracker
// refuses them, 302 when it cannot be reached. The requests column counts the HTTP requests sent,
// 0 when a check fails before the network.
void TestTrelloProvider::validateCredentials_data()
{
    QTest::addColumn<QStringList>("credentials"); // key=value
    QTest::addColumn<QByteArray>("answer");       // injected 200 answer of the board listing
    QTest::addColumn<int>("code");                // 0: valid
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details");
    QTest::addColumn<int>("requests");

    const QString key = QString("api_key=") + Defaults::trelloKey;
    const QString token = QString("token=") + Defaults::trelloToken;
    const QString missingKey = "Missing required credential: api_key";
    const QString missingToken = "Missing required credential: token";
    const QString failed = "Failed to validate Trello credentials";
    QTest::newRow("no key") << QStringList{token} << QByteArray() << 300 << missingKey << "" << 0;
    QTest::newRow("empty key") << QStringList{"api_key=", token} << QByteArray() << 300
                               << missingKey << "" << 0;
    QTest::newRow("neither") << QStringList{} << QByteArray() << 300 << missingKey << "" << 0;
    QTest::newRow("no token") << QStringList{key} << QByteArray() << 300 << missingToken << "" << 0;
    QTest::newRow("empty token") << QStringList{key, "token="} << QByteArray() << 300
                                 << missingToken << "" << 0;
    // The tracker itself rejects the key or the token with 401; the details carry the status and,
    // in parentheses, the answer's words.
    QTest::newRow("unknown key") << QStringList{"api_key=ffffffffffffffffffffffffffffffff", token}
                                 << QByteArray() << 301 << failed << "HTTP error: 401 (invalid key)"
                                 << 1;
    QTest::newRow("unknown token") << QStringList{key, "token=0000aaaa"} << QByteArray() << 301
                                   << failed << "HTTP error: 401 (invalid token)" << 1;
    // These answers come with status 200, yet a body that is one of Trello's plain-text refusals
    // is still a failure, reported with the body after "Trello API error: ".
    QTest::newRow("plain-text invalid key")
        << QStringList{key, token} << QByteArray("invalid key") << 301 << failed
        << "Trello API error: invalid key" << 1;
    QTest::newRow("plain-text invalid token")
        << QStringList{key, token} << QByteArray("invalid token") << 301 << failed
        << "Trello API error: invalid token" << 1;
    QTest::newRow("plain-text unauthorized")
        << QStringList{key, token} << QByteArray("unauthorized permission requested") << 301
        << failed << "Trello API error: unauthorized permission requested" << 1;
    // A JSON object with a message member is read as a refusal too, and its message becomes the
    // details.
    QTest::newRow("message member")
        << QStringList{key, token} << QByteArray(R"({"message":"expired token"})") << 301 << failed
        << "Trello API error: expired token" << 1;
    // A tracker that never answered says nothing of the credentials.
    QTest::newRow("connection closed")
        << QStringList{key, token} << QByteArray("<close>") << 302 << "Trello could not be reached"
        << "*" << 1;
    // Only key and token are given: validation lists the member's boards and needs neither a board
    // nor a list.
    QTest::newRow("good, board and list not needed")
        << QStringList{key, token} << QByteArray() << 0 << QString() << QString() << 1;
}

void TestTrelloProvider::validateCredentials()
{
    QFETCH(QStringList, credentials);
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, details);
    QFETCH(int, requests);

    ProviderConfig config;
    config.providerType = "trello";
    for (const QString& entry : credentials) {
        const auto pair = entry.split('=');
        config.credentials[pair[0].toStdString()] = pair[1].toStdString();
    }
    // "<close>" marks the row where the tracker drops the connection instead of answering; any
    // other non-empty answer replaces the body of a 200 on the board listing.
    if (answer == "<close>") {
        m_fake->failNext("GET", "^/1/members/me/boards$", FakeTracker::FailKind::Close);
    } else if (!answer.isEmpty()) {
        m_fake->failNext("GET", "^/1/members/me/boards$", FakeTracker::FailKind::Status, 200,
                         answer);
    }
    TrelloProvider provider;
    const Result<bool> result = provider.validateCredentials(config);
    // Counts every request the tracker saw, so the rows with a missing credential prove nothing
    // was sent.
    QCOMPARE(m_fake->requests().size(), requests);
    if (code == 0) {
        QVERIFY(result.isSuccess());
        QVERIFY(result.value());
        return;
    }
    QVERIFY(result.isError());
    QCOMPARE(result.error().code, code);
    QCOMPARE(QString::fromStdString(result.error().message), message);
    // "*" accepts any non-empty details, as the wording of a dropped connection is not fixed by
    // these rows.
    if (details == "*") {
        QVERIFY(!result.error().details.empty());
    } else {
        QCOMPARE(QString::fromStdString(result.error().details), details);
    }
    // The key and token this row supplied; neither may appear in the error's message or details.
    const std::string usedKey = config.credentials["api_key"];
    const std::string usedToken = config.credentials["token"];
    QVERIFY(!leaksSecret(result.error(), usedKey, usedToken));
}

// Validation takes its own config and leaves the provider's alone: after validating the default
// key successfully, a listing still goes out with the unknown key the provider was configured
// with, and fails.
void TestTrelloProvider::validateLeavesProviderAlone()
{
    TrelloProvider provider;
    ProviderConfig other = fullConfig("ffffffffffffffffffffffffffffffff");
    provider.configure(other);
    QVERIFY(provider.validateCredentials(fullConfig()).isSuccess());
    QVERIFY(provider.isConfigured());
    m_fake->clearRequests();
    // Still the provider's own (unknown) key, not the validated one.
    QVERIFY(provider.getBoards().isError());
    QCOMPARE(m_fake->requests().first().queryValue("key"),
             QString("ffffffffffffffffffffffffffffffff"));
}

// The body on the wire: compact, keys ascending, UTF-8 as it is; the answer's address comes back
// and the card sits at the top of its list.
void TestTrelloProvider::createBody()
{
    ProviderConfig config = fullConfig();
    config.settings["default_labels"] =
        std::string(Defaults::trelloUrgentLabelId) + "," + bugLabelId;
    TrelloProvider provider;
    provider.configure(config);

    // A first card makes the second one show that a new card is placed above existing cards; only
    // the second request is kept.
    QVERIFY(provider.createIssue(simpleRequest("First")).isSuccess());
    m_fake->clearRequests();
    // The quotes and the newline must be escaped in JSON, while the two-byte UTF-8 character is
    // sent as its raw bytes.
    IssueRequest request = simpleRequest("Caf\xC3\xA9 \"crash\"\nsecond line");
    const auto created = provider.createIssue(request);
    QVERIFY(created.isSuccess());

    // Keys in ascending order: desc, idLabels, idList, name, pos. The name is the description
    // alone, without the metadata block, as it is under 100 bytes here.
    const QByteArray expected =
        R"({"desc":"Caf)"
        "\xC3\xA9"
        R"( \"crash\"\nsecond line\n\n---\n**System Information:**\n)"
        R"(- **hostname:** `devbox`\n- **timestamp:** `2024-05-02 12:00:00`\n- **username:** `anna`\n",)"
        R"("idLabels":"5f0000000000000000000201,5f0000000000000000000204",)"
        R"("idList":"5f0000000000000000000101",)"
        R"("name":"Caf)"
        "\xC3\xA9"
        R"( \"crash\"\nsecond line","pos":"top"})";
    const RecordedRequest sent = onlyRequest("POST", "^/1/cards$");
    QCOMPARE(sent.body, expected);
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));

    // The address is the tracker's origin, /c/, an eight-character short link, then a slug that
    // begins "2-" for the second card filed.
    const QRegularExpression address("^https://127\\.0\\.0\\.1:\\d+/c/([0-9A-Za-z]{8})/2-");
    const auto match = address.match(QString::fromStdString(created.value()));
    QVERIFY2(match.hasMatch(), created.value().c_str());
    const QJsonObject second = card(match.captured(1));
    QCOMPARE(second["idList"].toString(), QString(Defaults::trelloListId));
    const QJsonArray cards = m_fake->state()["trello"].toObject()["cards"].toArray();
    QCOMPARE(cards.size(), 2);
    // "top" places the new card first: its pos is no greater than that of any card, its own
    // included.
    for (const auto& other : cards) {
        QVERIFY(second["pos"].toDouble() <= other.toObject()["pos"].toDouble());
    }
}

void TestTrelloProvider::cardDescription_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<bool>("allFields");
    QTest::addColumn<QByteArray>("desc");

    // Expected desc is the description followed by metadataBlock(); an empty description leaves
    // the block alone, starting with its two newlines.
    QTest::newRow("one line") << QByteArray("Login fails") << false
                              << QByteArray("Login fails" + QByteArray(metadataBlock().c_str()));
    QTest::newRow("empty description")
        << QByteArray() << false << QByteArray(metadataBlock().c_str());
    QTest::newRow("markdown kept") << QByteArray("# Title\n\n* a\n* b") << false
                                   << QByteArray("# Title\n\n* a\n* b") + metadataBlock().c_str();
    // With every field set, the bullets follow the keys alphabetically, not the order in which the
    // fields were assigned.
    QTest::newRow("every field, in key order")
        << QByteArray("x") << true
        << QByteArray("x\n\n---\n**System Information:**\n"
                      "- **active_process:** `firefox`\n"
                      "- **active_window:** `Inbox \xE2\x80\x94 Mail`\n"
                      "- **hostname:** `devbox`\n"
                      "- **os_name:** `Linux`\n"
                      "- **os_version:** `Debian GNU/Linux 12 (bookworm) 6.1.0`\n"
                      "- **timestamp:** `2024-05-02 12:00:00`\n"
                      "- **username:** `anna`\n");
}

// The card text the tracker stores: the words, a rule, and one bullet per non-empty value.
void TestTrelloProvider::cardDescription()
{
    QFETCH(QByteArray, description);
    QFETCH(bool, allFields);
    QFETCH(QByteArray, desc);

    IssueRequest request = simpleRequest(description.toStdString());
    if (allFields) {
        request.metadata.activeProcess = "firefox";
        request.metadata.activeWindow = "Inbox \xE2\x80\x94 Mail";
        request.metadata.osName = "Linux";
        request.metadata.osVersion = "Debian GNU/Linux 12 (bookworm) 6.1.0";
    }
    TrelloProvider provider;
    provider.configure(fullConfig());
    // buildCardDescription() is checked directly and then against what the tracker stored, so the
    // text also survives the JSON round trip unchanged.
    QCOMPARE(bytes(provider.buildCardDescription(request)), desc);
    const auto created = provider.createIssue(request);
    QVERIFY(created.isSuccess());
    const QString shortLink = QString::fromStdString(created.value()).section('/', 4, 4);
    QCOMPARE(card(shortLink)["desc"].toString().toUtf8(), desc);
}

void TestTrelloProvider::cardName_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("name");
    // The card name is the description cut to at most 100 bytes, line breaks kept and metadata
    // left out: 150 'a' then 100 'b' become the first 100 'a'.
    const QByteArray longText = QByteArray(150, 'a') + QByteArray(100, 'b');
    QTest::newRow("250 bytes") << longText << longText.left(100);
    QTest::newRow("exactly 100") << QByteArray(100, 'c') << QByteArray(100, 'c');
    QTest::newRow("two short lines") << QByteArray("first\nsecond") << QByteArray("first\nsecond");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // A character that the 100-byte limit would split is left out whole.
    QTest::newRow("two-byte character at the limit")
        << QByteArray(99, 'a') + "\xC3\xA9" << QByteArray(99, 'a');
    // 98 'a' plus a four-byte character would need 102 bytes, so the whole character and the tail
    // after it are dropped, leaving 98 bytes.
    QTest::newRow("four-byte character across the limit")
        << QByteArray(98, 'a') + "\xF0\x9F\x90\x9B" + "tail" << QByteArray(98, 'a');
    // 98 'a' plus a two-byte character is exactly 100 bytes, so the character fits and only the
    // 'z' after it is cut.
    QTest::newRow("character ending at the limit")
        << QByteArray(98, 'a') + "\xC3\xA9" + "z" << QByteArray(98, 'a') + "\xC3\xA9";
}

void TestTrelloProvider::cardName()
{
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, name);
    TrelloProvider provider;
    provider.configure(fullConfig());
    const auto created = provider.createIssue(simpleRequest(description.toStdString()));
    QVERIFY2(created.isSuccess(), created.isError() ? created.error().details.c_str() : "");
    const QJsonObject sent = onlyRequest("POST", "^/1/cards$").json().object();
    QCOMPARE(sent["name"].toString().toUtf8(), name);

    // Updating a card builds its name with the same cut.
    m_fake->clearRequests();
    QVERIFY(provider.updateIssue(created.value(), simpleRequest(description.toStdString()))
                .isSuccess());
    QCOMPARE(onlyRequest("PUT", "^/1/cards/").json().object()["name"].toString().toUtf8(), name);
}

void TestTrelloProvider::invalidUtf8_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("hostname");
    // 0xFF never occurs in UTF-8, so one stray byte in the description makes the whole text
    // invalid.
    QTest::newRow("stray byte in the description")
        << QByteArray("bad \xFF byte") << QByteArray("devbox");
    // A cut sequence in a metadata value is caught as well, since the metadata becomes part of the
    // card text.
    QTest::newRow("cut sequence in a value") << QByteArray("fine") << QByteArray("host\xC3");
}

// Text that is not UTF-8 cannot be written as JSON: the operation fails cleanly and nothing is
// sent.
void TestTrelloProvider::invalidUtf8()
{
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, hostname);
    IssueRequest request = simpleRequest(description.toStdString());
    request.metadata.hostname = hostname.toStdString();
    TrelloProvider provider;
    provider.configure(fullConfig());

    const auto created = provider.createIssue(request);
    QVERIFY(created.isError());
    QCOMPARE(created.error().code, 302);
    QCOMPARE(created.error().message, std::string("Failed to create Trello card"));
    QCOMPARE(created.error().details, std::string("the text is not valid UTF-8"));

    // The update also fails before it reaches the network, so the card id given here is never
    // looked up.
    const auto updated = provider.updateIssue("AbCdEfGh", request);
    QVERIFY(updated.isError());
    QCOMPARE(updated.error().code, 302);
    QCOMPARE(updated.error().message, std::string("Failed to update Trello card"));
    // Neither call sent anything, because the text is encoded before any request is made.
    QVERIFY(m_fake->requests().isEmpty());
}

// One multipart part named "file" with the file's own bytes (not the in-memory image), sent to
// the new card.
void TestTrelloProvider::createWithScreenshot()
{
    // The file starts with a PNG signature and then holds CRLF, a line that looks like a boundary,
    // a NUL and 0xFF, so an upload that re-encoded the bytes or stopped at any of them would
    // differ.
    QByteArray image("\x89PNG\r\n\x1A\n", 8);
    // The explicit length keeps the NUL and the byte after it, where a plain C-string constructor
    // would stop.
    image += QByteArray("\r\n--not-the-boundary--\r\n\0\xFF", 26);
    const QString path = writeImage("shot 1.png", image);
    QVERIFY(!path.isEmpty());

    IssueRequest request = simpleRequest();
    request.screenshot.filePath = path.toStdString();
    request.screenshot.format = "png";
    // imageData differs from the file on disk, so the body check below proves the upload reads the
    // file at filePath.
    request.screenshot.imageData = {1, 2, 3};
    request.screenshot.width = 640;
    request.screenshot.height = 480;
    TrelloProvider provider;
    provider.configure(fullConfig());
    // Bounds the boundary's number: it has to lie between the clock read before the call and after
    // it, in epoch seconds.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const auto created = provider.createIssue(request);
    QVERIFY(created.isSuccess());

    const QString shortLink = QString::fromStdString(created.value()).section('/', 4, 4);
    const QJsonObject stored = card(shortLink);
    const QString cardId = stored["id"].toString();
    // The upload goes to the card's long id, taken from the tracker's state, not to the short link
    // in the returned address.
    const RecordedRequest upload = onlyRequest("POST", "/attachments$");
    QCOMPARE(upload.path, "/1/cards/" + cardId + "/attachments");
    QCOMPARE(upload.queryValue("key"), QString(Defaults::trelloKey));

    const QRegularExpression typePattern(
        "^multipart/form-data; boundary=(----WebKitFormBoundary(\\d+))$");
    const auto type = typePattern.match(QString::fromLatin1(upload.header("Content-Type")));
    QVERIFY2(type.hasMatch(), upload.header("Content-Type").constData());
    QVERIFY(type.captured(2).toLongLong() >= before);
    QVERIFY(type.captured(2).toLongLong() <= QDateTime::currentSecsSinceEpoch());
    const QByteArray boundary = type.captured(1).toLatin1();
    // Exactly one part named "file", with the file name, its type, the file's bytes and the
    // closing boundary, each line ended by CRLF.
    const QByteArray expected = "--" + boundary + "\r\n" +
                                "Content-Disposition: form-data; name=\"file\"; "
                                "filename=\"shot 1.png\"\r\n" +
                                "Content-Type: image/png\r\n\r\n" + image + "\r\n--" + boundary +
                                "--\r\n";
    QCOMPARE(upload.body, expected);
    QCOMPARE(upload.parts.size(), 1);

    const QJsonArray attachments = stored["attachments"].toArray();
    QCOMPARE(attachments.size(), 1);
    const QJsonObject attachment = attachments[0].toObject();
    QCOMPARE(attachment["fileName"].toString(), QString("shot 1.png"));
    QCOMPARE(attachment["mimeType"].toString(), QString("image/png"));
    // The tracker keeps attachment content in base64; decoded, it must equal the file's bytes.
    QCOMPARE(QByteArray::fromBase64(attachment["content"].toString().toLatin1()), image);
}

void TestTrelloProvider::attachmentTypedAfterFormat_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("sentName");
    QTest::addColumn<QString>("sentType");

    QTest::newRow("PNG") << "shot.png"
                         << "png"
                         << "shot.png"
                         << "image/png";
    QTest::newRow("JPEG") << "shot.jpg"
                          << "jpg"
                          << "shot.jpg"
                          << "image/jpeg";
    // The suffix is matched without regard to case, and the name goes out exactly as written.
    QTest::newRow("upper-case JPEG suffix") << "Shot.JPEG"
                                            << "jpg"
                                            << "Shot.JPEG"
                                            << "image/jpeg";
    // The file is what goes out: its suffix wins over a format that says otherwise.
    QTest::newRow("JPEG file, format says PNG") << "stored.jpg"
                                                << "png"
                                                << "stored.jpg"
                                                << "image/jpeg";
    // A file without a suffix is sent under its name plus the format as suffix, and takes its type
    // from the format.
    QTest::newRow("no suffix: named after the format") << "temporary"
                                                       << "jpg"
                                                       << "temporary.jpg"
                                                       << "image/jpeg";
}

// "image/jpg" is no registered type: a JPEG goes out as image/jpeg.
void TestTrelloProvider::attachmentTypedAfterFormat()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    QFETCH(QString, sentName);
    QFETCH(QString, sentType);

    IssueRequest request = simpleRequest();
    request.screenshot.format = format.toStdString();
    // The content is plain text; the type sent comes from the name and the format, never from the
    // bytes.
    request.screenshot.filePath = writeImage(file, "image bytes").toStdString();
    TrelloProvider provider;
    provider.configure(fullConfig());
    const auto created = provider.createIssue(request);
    QVERIFY(created.isSuccess());
    // A successful upload leaves no attachment failure behind.
    QVERIFY(!provider.attachmentFailure().has_value());

    const RecordedRequest upload = onlyRequest("POST", "/attachments$");
    QCOMPARE(upload.parts.size(), 1);
    QCOMPARE(upload.parts[0].fileName, sentName);
    QCOMPARE(upload.parts[0].contentType, sentType);
    const QString shortLink = QString::fromStdString(created.value()).section('/', 4, 4);
    const QJsonObject attachment = card(shortLink)["attachments"].toArray()[0].toObject();
    QCOMPARE(attachment["fileName"].toString(), sentName);
    QCOMPARE(attachment["mimeType"].toString(), sentType);
}

// A file over the upload limit: Trello answers 400 in plain text and the card stands without
// it. The provider says why, on create and on update alike, and forgets it after a success.
void TestTrelloProvider::refusedAttachmentIsReported()
{
    // An upload limit of 1000 bytes: big is one byte over it, small exactly at it, so a file of
    // the limit's size is accepted.
    m_fake->seed(QJsonObject{{"trello", QJsonObject{{"attachmentLimit", 1000}}}});
    const std::string big = writeImage("big.png", QByteArray(1001, 'x')).toStdString();
    const std::string small = writeImage("small.png", QByteArray(1000, 'x')).toStdString();
    QVERIFY(!big.empty() && !small.empty());
    const std::string reason = "File too large: the limit is 1000 bytes";

    TrelloProvider provider;
    provider.configure(fullConfig());
    IssueRequest request = simpleRequest();
    request.screenshot.format = "png";
    request.screenshot.filePath = big;
    // Catches what the provider writes to stderr during the refused uploads, so it does not reach
    // the test log.
    StderrCapture capture;
    const auto created = provider.createIssue(request);
    QVERIFY(created.isSuccess());
    const QString shortLink = QString::fromStdString(created.value()).section('/', 4, 4);
    QVERIFY(!card(shortLink).isEmpty());
    // value(0) yields a default request when none was recorded, which makes the status comparison
    // fail instead of reading past the end.
    QCOMPARE(m_fake->requests("POST", "/attachments$").value(0).status, 400);
    QVERIFY(provider.attachmentFailure().has_value());
    // Code 304 marks a failed attachment; the message holds the HTTP status and the details the
    // tracker's plain-text reason.
    QCOMPARE(provider.attachmentFailure()->code, 304);
    QCOMPARE(provider.attachmentFailure()->message, std::string("HTTP error: 400"));
    QCOMPARE(provider.attachmentFailure()->details, reason);

    request.screenshot.filePath = small;
    // A later successful upload clears the remembered failure.
    QVERIFY(provider.updateIssue(created.value(), request).isSuccess());
    QVERIFY(!provider.attachmentFailure().has_value());

    request.screenshot.filePath = big;
    // An update that uploads the big file again records the failure again, while the update itself
    // succeeds.
    QVERIFY(provider.updateIssue(created.value(), request).isSuccess());
    QVERIFY(provider.attachmentFailure().has_value());
    QCOMPARE(provider.attachmentFailure()->details, reason);
    capture.text();

    // Of the three upload attempts, only the one with the small file is attached.
    QCOMPARE(card(shortLink)["attachments"].toArray().size(), 1);
}

// A file name can hold quotes and line breaks; they are encoded, so the name cannot end its
// header or add one.
void TestTrelloProvider::fileNameStaysInItsHeader()
{
    // The name holds a double quote, a CR and an LF followed by something shaped like a header
    // line.
    const QString path = writeImage("evil\"\r\nX-Injected: 1.png", "PNG");
    QVERIFY(!path.isEmpty());
    TrelloProvider provider;
    provider.configure(fullConfig());
    ScreenshotAttachment attachment;
    attachment.format = "png";
    attachment.filePath = path.toStdString();
    // No card has this short link, so the upload fails, but the multipart request is still sent
    // and recorded.
    QVERIFY(provider.uploadAttachment("AbCdEfGh", attachment).isError()); // no such card
    const RecordedRequest upload = onlyRequest("POST", "/attachments$");
    QCOMPARE(upload.parts.size(), 1);
    // The quote becomes %22, CR %0D and LF %0A, while the colon and the spaces stay; the name
    // remains one header value.
    QCOMPARE(upload.parts[0].fileName, QString("evil%22%0D%0AX-Injected: 1.png"));
    // Two headers in the part, Content-Disposition and Content-Type, and no third one made from
    // the name.
    QCOMPARE(upload.parts[0].headers.size(), 2);
}

void TestTrelloProvider::uploadFailureKeepsCard_data()
{
    // A status of 0 injects no failure; the missing file never reaches the network, so no upload
    // request is recorded.
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("missing file")
        << false << 0
        << QByteArray("[ERROR] Failed to upload attachment: Failed to open screenshot file\n");
    QTest::newRow("refused upload")
        << true << 400 << QByteArray("[ERROR] Failed to upload attachment: HTTP error: 400\n");
}

// The card stands and its address comes back; the failed upload is one line on stderr.
void TestTrelloProvider::uploadFailureKeepsCard()
{
    QFETCH(bool, fileExists);
    QFETCH(int, status);
    QFETCH(QByteArray, line);

    IssueRequest request = simpleRequest();
    request.screenshot.format = "png";
    // gone.png is never written, so opening it fails.
    request.screenshot.filePath = fileExists ? writeImage("ok.png", "PNG").toStdString()
                                             : m_files.filePath("gone.png").toStdString();
    if (status != 0) {
        m_fake->failNext("POST", "/attachments$", FakeTracker::FailKind::Status, status,
                         "invalid multipart body");
    }
    TrelloProvider provider;
    provider.configure(fullConfig());
    StderrCapture capture;
    const auto created = provider.createIssue(request);
    // Read before the checks, so the capture ends while the text the create wrote is still held.
    const QByteArray written = capture.text();
    QVERIFY(created.isSuccess());
    QCOMPARE(written, line);
    // The stderr line must contain neither the key nor the token.
    QVERIFY(!mentionsSecret(written.toStdString()));
    const QString shortLink = QString::fromStdString(created.value()).section('/', 4, 4);
    QVERIFY(!card(shortLink).isEmpty());
    QCOMPARE(m_fake->requests("POST", "/attachments$").size(), fileExists ? 1 : 0);
}

void TestTrelloProvider::createFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // Compared as a prefix, so a row gives only the start of the details.
    QTest::addColumn<QString>("details"); // a prefix
    const QString failed = "Failed to create Trello card";
    // What Trello says follows the status.
    QTest::newRow("server error") << "500" << 302 << failed << "HTTP error: 500: boom";
    QTest::newRow("read-only token")
        << "readonly" << 302 << failed << "HTTP error: 401: unauthorized permission requested";
    QTest::newRow("unknown list") << "list" << 302 << failed
                                  << "HTTP error: 400: invalid value for idList";
    // The exact words of a refused connection come from the network layer, so only their start is
    // fixed.
    QTest::newRow("refused connection") << "refused" << 302 << failed << "Failed to connect";
    // The card text is whole JSON, but less than the announced length arrived.
    QTest::newRow("answer cut off") << "cut" << 302 << failed << "Failed to receive response";
}

void TestTrelloProvider::createFailures()
{
    QFETCH(QString, setup);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, details);

    ProviderConfig config = fullConfig();
    // The API address is saved and restored right after the call, before any check that could end
    // the test, so later tests still reach the tracker.
    QByteArray apiUrl = qgetenv("QUORVEX_TRELLO_API_URL");
    if (setup == "500") {
        m_fake->failNext("POST", "^/1/cards$", FakeTracker::FailKind::Status, 500, "boom");
    } else if (setup == "readonly") {
        config.credentials["token"] = Defaults::trelloReadOnlyToken;
    } else if (setup == "list") {
        config.credentials["list_id"] = "5f00000000000000000009ff";
    } else if (setup == "refused") {
        // Loopback port 1, where the connection is expected to be refused.
        qputenv("QUORVEX_TRELLO_API_URL", "https://127.0.0.1:1");
    } else {
        m_fake->failNext(
            "POST", "^/1/cards$", FakeTracker::FailKind::Truncated, 200,
            R"({"id":"5f00000000000000000000c1","url":"https://trello.com/c/Cut1/1-x"})");
    }
    TrelloProvider provider;
    provider.configure(config);
    IssueRequest request = simpleRequest();
    // A screenshot is set so the test also shows that a failed create never attempts an upload.
    request.screenshot.filePath = writeImage("never.png", "PNG").toStdString();
    request.screenshot.format = "png";
    const auto created = provider.createIssue(request);
    qputenv("QUORVEX_TRELLO_API_URL", apiUrl);

    QVERIFY(created.isError());
    QCOMPARE(created.error().code, code);
    QCOMPARE(QString::fromStdString(created.error().message), message);
    QVERIFY2(QString::fromStdString(created.error().details).startsWith(details),
             created.error().details.c_str());
    QVERIFY(!leaksSecret(created.error(), Defaults::trelloKey, config.credentials["token"]));
    QVERIFY(m_fake->requests("POST", "/attachments$").isEmpty());
}

// Trello's words reach the details cut to a bounded length, on one line, without key or token.
void TestTrelloProvider::trackerWordsBoundedAndClean()
{
    // The tracker's answer holds CRLF, a tab, the token itself and 1000 'z'.
    const QByteArray said =
        "invalid\r\nvalue\tfor " + QByteArray(Defaults::trelloToken) + " " + QByteArray(1000, 'z');
    m_fake->failNext("POST", "^/1/cards$", FakeTracker::FailKind::Status, 400, said);
    TrelloProvider provider;
    provider.configure(fullConfig());
    const auto created = provider.createIssue(simpleRequest());
    QVERIFY(created.isError());
    const std::string& details = created.error().details;
    // Line breaks and tabs become single spaces and the token is replaced by "[redacted]".
    QVERIFY2(details.starts_with("HTTP error: 400: invalid value for [redacted] zzz"),
             details.c_str());
    QVERIFY2(details.ends_with("z..."), details.c_str());
    // The cleaned words are cut to 300 characters and "..." is added, 303 in all; "invalid value
    // for [redacted] " takes 29 of them, leaving 271 'z' before the dots.
    QCOMPARE(details.size(), std::string("HTTP error: 400: ").size() + 303);
    QVERIFY(!leaksSecret(created.error()));
}

void TestTrelloProvider::extractCardId_data()
{
    QTest::addColumn<QString>("issueId");
    QTest::addColumn<QString>("cardId");
    // The tracker's web address, as exported by applyEnvironment() in initTestCase().
    const QString web = qEnvironmentVariable("QUORVEX_TRELLO_WEB_URL");
    QTest::newRow("card address") << web + "/c/KpQ7wZ3x/17-login-fails"
                                  << "KpQ7wZ3x";
    QTest::newRow("short address") << web + "/c/KpQ7wZ3x"
                                   << "KpQ7wZ3x";
    QTest::newRow("bare short link") << "KpQ7wZ3x"
                                     << "KpQ7wZ3x";
    QTest::newRow("bare id") << "5f00000000000000000000c1"
                             << "5f00000000000000000000c1";
    // An address on another host is not taken apart: it comes back whole.
    QTest::newRow("another site") << "https://example.com/c/KpQ7wZ3x/1-x"
                                  << "https://example.com/c/KpQ7wZ3x/1-x";
}

void TestTrelloProvider::extractCardId()
{
    QFETCH(QString, issueId);
    QFETCH(QString, cardId);
    QCOMPARE(QString::fromStdString(TrelloProvider::extractCardId(issueId.toStdString())), cardId);
}

void TestTrelloProvider::update_data()
{
    // The form selects how updateIssue names the card; for "id" and "shortLink" the value is read
    // from the stored card under that very key.
    QTest::addColumn<QString>("form"); // how the card is named: "url", "id" or "shortLink"
    QTest::newRow("the address createIssue returned") << "url";
    QTest::newRow("bare card id") << "id";
    QTest::newRow("short link") << "shortLink";
}

// The title and text are replaced; list, position and labels stay as they were.
void TestTrelloProvider::update()
{
    QFETCH(QString, form);
    ProviderConfig config = fullConfig();
    config.settings["default_labels"] = bugLabelId;
    TrelloProvider provider;
    provider.configure(config);
    const auto created = provider.createIssue(simpleRequest("Before"));
    QVERIFY(created.isSuccess());
    const QString shortLink = QString::fromStdString(created.value()).section('/', 4, 4);
    const QJsonObject before = card(shortLink);

    const QString issueId =
        form == "url" ? QString::fromStdString(created.value()) : before[form].toString();
    m_fake->clearRequests();
    const auto updated = provider.updateIssue(issueId.toStdString(), simpleRequest("After\nmore"));
    QVERIFY2(updated.isSuccess(), updated.isError() ? updated.error().details.c_str() : "");
    QVERIFY(updated.value());

    const RecordedRequest sent = onlyRequest("PUT", "^/1/cards/");
    // When given the full address, the request uses the short link taken from it; a bare id or
    // short link is used unchanged.
    QCOMPARE(sent.path, "/1/cards/" + (form == "url" ? shortLink : issueId));
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    // The body holds only desc and name, with newlines escaped as JSON; no list, position or
    // labels are sent, so the tracker keeps them.
    const QByteArray expected = QByteArray(R"({"desc":"After\nmore)") +
                                QByteArray(metadataBlock().c_str()).replace("\n", "\\n") +
                                R"(","name":"After\nmore"})";
    QCOMPARE(sent.body, expected);
    const QJsonObject after = card(shortLink);
    QCOMPARE(after["name"].toString(), QString("After\nmore"));
    QCOMPARE(after["idList"], before["idList"]);
    QCOMPARE(after["pos"], before["pos"]);
    QCOMPARE(after["idLabels"], before["idLabels"]);
    // The update is one request: the card is not fetched first.
    QCOMPARE(m_fake->requests().size(), 1);
}

void TestTrelloProvider::updateWithScreenshot()
{
    TrelloProvider provider;
    provider.configure(fullConfig());
    IssueRequest request = simpleRequest();
    request.screenshot.format = "jpg";
    request.screenshot.filePath = writeImage("first.jpg", "first image").toStdString();
    const auto created = provider.createIssue(request);
    QVERIFY(created.isSuccess());

    request.screenshot.filePath = writeImage("second.jpg", "second image").toStdString();
    QVERIFY(provider.updateIssue(created.value(), request).isSuccess());
    const QString shortLink = QString::fromStdString(created.value()).section('/', 4, 4);
    const QJsonArray attachments = card(shortLink)["attachments"].toArray();
    // Each upload adds an attachment; the second one follows the first and keeps the one uploaded
    // at creation.
    QCOMPARE(attachments.size(), 2);
    QCOMPARE(attachments[0].toObject()["fileName"].toString(), QString("first.jpg"));
    QCOMPARE(attachments[1].toObject()["fileName"].toString(), QString("second.jpg"));
    QCOMPARE(attachments[1].toObject()["mimeType"].toString(), QString("image/jpeg"));
    // Uploads after an update go to the card named by the short link.
    QCOMPARE(m_fake->requests("POST", "/attachments$").last().path,
             "/1/cards/" + shortLink + "/attachments");
}

void TestTrelloProvider::remove_data()
{
    QTest::addColumn<bool>("byAddress");
    QTest::newRow("the address createIssue returned") << true;
    QTest::newRow("bare card id") << false;
}

// The card is deleted, not archived.
void TestTrelloProvider::remove()
{
    QFETCH(bool, byAddress);
    TrelloProvider provider;
    provider.configure(fullConfig());
    const auto created = provider.createIssue(simpleRequest());
    QVERIFY(created.isSuccess());
    const QString shortLink = QString::fromStdString(created.value()).section('/', 4, 4);
    const QString cardId = card(shortLink)["id"].toString();

    const auto deleted = provider.deleteIssue(byAddress ? created.value() : cardId.toStdString());
    QVERIFY(deleted.isSuccess());
    QVERIFY(deleted.value());
    // Deleting by address uses the short link in it; deleting by bare id uses the id unchanged.
    QCOMPARE(onlyRequest("DELETE", "^/1/cards/").path,
             "/1/cards/" + (byAddress ? shortLink : cardId));
    QVERIFY(card(shortLink).isEmpty());
}

void TestTrelloProvider::notConfigured()
{
    TrelloProvider provider;
    ProviderConfig config = fullConfig();
    // An empty board_id counts as missing, so the provider is not configured.
    config.credentials["board_id"] = "";
    provider.configure(config);
    const std::string message = "Trello provider is not configured";

    const auto created = provider.createIssue(simpleRequest());
    QVERIFY(created.isError());
    QCOMPARE(created.error().code, 300);
    QCOMPARE(created.error().message, message);
    QVERIFY(created.error().details.empty());
    const auto updated = provider.updateIssue("AbCdEfGh", simpleRequest());
    QVERIFY(updated.isError());
    QCOMPARE(updated.error().code, 300);
    QCOMPARE(updated.error().message, message);
    const auto deleted = provider.deleteIssue("AbCdEfGh");
    QVERIFY(deleted.isError());
    QCOMPARE(deleted.error().code, 300);
    QCOMPARE(deleted.error().message, message);
    // All three calls fail with code 300 before sending any request.
    QVERIFY(m_fake->requests().isEmpty());
}

void TestTrelloProvider::unknownCard()
{
    TrelloProvider provider;
    provider.configure(fullConfig());
    // No card has this short link: the tracker's 404 and its text reach the details after the
    // status.
    const auto updated = provider.updateIssue("ZZZZZZZZ", simpleRequest());
    QVERIFY(updated.isError());
    QCOMPARE(updated.error().code, 302);
    QCOMPARE(updated.error().message, std::string("Failed to update Trello card"));
    QCOMPARE(updated.error().details,
             std::string("HTTP error: 404: The requested resource was not found."));
    const auto deleted = provider.deleteIssue("ZZZZZZZZ");
    QVERIFY(deleted.isError());
    QCOMPARE(deleted.error().code, 302);
    QCOMPARE(deleted.error().message, std::string("Failed to delete Trello card"));
    QCOMPARE(deleted.error().details,
             std::string("HTTP error: 404: The requested resource was not found."));
    QVERIFY(!leaksSecret(updated.error()) && !leaksSecret(deleted.error()));
}

void TestTrelloProvider::listings()
{
    TrelloProvider provider;
    ProviderConfig config;
    // Only key and token: the listings work without a board or list configured.
    config.credentials = {{"api_key", Defaults::trelloKey}, {"token", Defaults::trelloToken}};
    provider.configure(config);
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    const ListingResult boards = provider.getBoards();
    QVERIFY(boards.isSuccess());
    // Boards come in the order the tracker lists them, as id and name pairs.
    QCOMPARE(boards.value(), Pairs({{Defaults::trelloBoardId, "Quorvex Board"},
                                    {Defaults::trelloSecondBoardId, "Side Project"}}));
    const ListingResult lists = provider.getLists(Defaults::trelloBoardId);
    QVERIFY(lists.isSuccess());
    QCOMPARE(lists.value(), Pairs({{"5f0000000000000000000101", "To Do"},
                                   {"5f0000000000000000000102", "Doing"},
                                   {"5f0000000000000000000103", "Done"}}));
    // The nameless label is left out; the one whose colour is null shows its name alone.
    const ListingResult labels = provider.getLabels(Defaults::trelloBoardId);
    QVERIFY(labels.isSuccess());
    QCOMPARE(labels.value(), Pairs({{Defaults::trelloUrgentLabelId, "Urgent (red)"},
                                    {Defaults::trelloColourlessLabelId, "Later"},
                                    {bugLabelId, "Bug (orange)"}}));

    QStringList paths;
    for (const auto& r : m_fake->requests()) {
        paths << r.method + " " + r.path;
    }
    const QString board = Defaults::trelloBoardId;
    // Exactly three requests in this order; each listing is one request.
    QCOMPARE(paths, QStringList({"GET /1/members/me/boards", "GET /1/boards/" + board + "/lists",
                                 "GET /1/boards/" + board + "/labels"}));
}

// Past Trello's default page of 50 labels, and without the archived boards that take no cards.
void TestTrelloProvider::listingsShowEverything()
{
    const QString boardId = "5f0000000000000000000b09";
    QJsonArray labels;
    // 61 labels, more than one page of 50, all without colour, so each shows its name alone.
    for (int i = 1; i <= 61; ++i) {
        // Each id ends in i as two lower-case hex digits: 1 gives "01" and 61 gives "3d", hence
        // the last id ending in "093d".
        labels.append(
            QJsonObject{{"id", QString("5f00000000000000000009%1").arg(i, 2, 16, QChar('0'))},
                        {"name", QString("Label %1").arg(i)},
                        {"color", QJsonValue::Null}});
    }
    m_fake->seed(QJsonObject{
        {"trello", QJsonObject{{"boards", QJsonArray{QJsonObject{{"id", boardId},
                                                                 {"name", "Many labels"},
                                                                 {"labels", labels}},
                                                     QJsonObject{{"id", "5f0000000000000000000b0a"},
                                                                 {"name", "Archived"},
                                                                 {"closed", true}}}}}}});
    TrelloProvider provider;
    provider.configure(fullConfig());

    const ListingResult listed = provider.getLabels(boardId.toStdString());
    QVERIFY(listed.isSuccess());
    QCOMPARE(listed.value().size(), std::size_t(61));
    QCOMPARE(listed.value().back(),
             (std::pair<std::string, std::string>{"5f000000000000000000093d", "Label 61"}));

    const ListingResult boards = provider.getBoards();
    QVERIFY(boards.isSuccess());
    QStringList names;
    for (const auto& [id, name] : boards.value()) {
        names << QString::fromStdString(name);
    }
    // The closed board is left out, and the seeded board follows the two default boards.
    QCOMPARE(names, QStringList({"Quorvex Board", "Side Project", "Many labels"}));
}

// Words in a board's name are the user's, not an error answer.
void TestTrelloProvider::boardNamedInvalid()
{
    // The name holds words the plain-text refusal check looks for; inside a JSON listing they must
    // not be read as a refusal.
    m_fake->addTrelloBoard("5f0000000000000000000b03", "invalid ideas (unauthorized)");
    TrelloProvider provider;
    provider.configure(fullConfig());
    const ListingResult boards = provider.getBoards();
    QVERIFY(boards.isSuccess());
    QCOMPARE(boards.value().size(), std::size_t(3));
    QCOMPARE(boards.value()[2].second, std::string("invalid ideas (unauthorized)"));
    // Validation lists the same boards and also succeeds.
    QVERIFY(provider.validateCredentials(fullConfig()).isSuccess());
}

void TestTrelloProvider::listingFailures_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // Code 303 is a parse failure of an answer with status 200: plain text, an object instead of
    // an array, or a message that is not a text. Code 302 carries the HTTP status.
    const QString boards = "Failed to parse boards response";
    const QString lists = "Failed to parse lists response";
    const QString labels = "Failed to parse labels response";
    QTest::newRow("boards: refused")
        << "boards" << 401 << QByteArray("invalid token") << 302 << "HTTP error: 401";
    QTest::newRow("boards: plain text")
        << "boards" << 200 << QByteArray("Service down") << 303 << boards;
    QTest::newRow("boards: object")
        << "boards" << 200 << QByteArray(R"({"id":"b"})") << 303 << boards;
    QTest::newRow("boards: message not a text")
        << "boards" << 200 << QByteArray(R"({"message":5})") << 303 << boards;
    QTest::newRow("lists: plain-text refusal")
        << "lists" << 200 << QByteArray("invalid token") << 303 << lists;
    QTest::newRow("lists: server error")
        << "lists" << 500 << QByteArray("oops") << 302 << "HTTP error: 500";
}

void TestTrelloProvider::listingFailures()
{
    QFETCH(QString, listing);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(QString, message);

    // "^/1/" matches the path of each listing, so the first request the chosen listing sends gets
    // the injected answer.
    m_fake->failNext("GET", "^/1/", FakeTracker::FailKind::Status, status, answer);
    TrelloProvider provider;
    provider.configure(fullConfig());
    const ListingResult result = listing == "boards"  ? provider.getBoards()
                                 : listing == "lists" ? provider.getLists(Defaults::trelloBoardId)
                                                      : provider.getLabels(Defaults::trelloBoardId);
    QVERIFY(result.isError());
    QCOMPARE(result.error().code, code);
    QCOMPARE(QString::fromStdString(result.error().message), message);
    if (code == 303) {
        // Parse failures pass on the JSON library's exception text, which begins
        // "[json.exception.".
        QVERIFY2(result.error().details.starts_with("[json.exception."),
                 result.error().details.c_str());
    }
    QVERIFY(!leaksSecret(result.error()));
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestTrelloProvider)
#include "TestTrelloProvider.moc"
