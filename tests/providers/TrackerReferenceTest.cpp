// What a tracker names passes only when it looks like what it stands for, at its edges.

#include "providers/TrackerReference.h"

#include <QTest>

#include <string>

using namespace quorvex;

class TrackerReferenceTest : public QObject {
    Q_OBJECT

private slots:
    void checks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("usable");

        const QByteArray longest = "https://x.example/" + QByteArray(2048 - 18, 'a');
        const auto row = [](const char* name, const char* kind, const QByteArray& text,
                            bool usable) { QTest::newRow(name) << kind << text << usable; };
        row("address", "url", "https://github.com/o/r/issues/1", true);
        row("address over http with a port", "url", "http://127.0.0.1:8080/c/x", true);
        row("address of 2048 bytes", "url", longest, true);
        row("address of 2049 bytes", "url", longest + "a", false);
        row("address without a host", "url", "https:///issues/1", false);
        row("relative address", "url", "/o/r/issues/1", false);
        row("address of another scheme", "url", "file:///etc/passwd", false);
        row("address with user info", "url", "https://github.com@evil.example/x", false);
        row("address with a tab", "url", "https://x.example/a\tb", false);
        row("address with DEL", "url", "https://x.example/a\x7F", false);
        row("address with C1 control", "url", "https://x.example/a\xC2\x85", false);
        row("address with U+2066", "url", "https://x.example/\xE2\x81\xA6x", false);
        row("address with a zero width space", "url", "https://x.example/\xE2\x80\x8Bx", false);
        row("address with U+FFFD", "url", "https://x.example/\xEF\xBF\xBD", false);
        row("address with a stray byte", "url", "https://x.example/\xC3", false);
        row("empty address", "url", "", false);
        row("key", "key", "QV-1", true);
        row("key with digits and underscore", "key", "A_2B-104", true);
        row("key without a number", "key", "QV-", false);
        row("key without a project", "key", "-1", false);
        row("key with a letter in the number", "key", "QV-1a", false);
        row("key with two hyphens", "key", "Q-V-1", false);
        row("key of non-ASCII letters", "key", "\xC3\x84-1", false);
        row("number", "number", "2147483647", true);
        row("number past 2^31", "number", "2147483648", false);
        row("number zero", "number", "0", false);
        row("number with a leading zero", "number", "01", false);
        row("number with a sign", "number", "+1", false);
        row("Trello id", "trello", "5f00000000000000000000c1", true);
        row("Trello short link", "trello", "AbCd1234", true);
        row("Trello id of 65 characters", "trello", QByteArray(65, 'a'), false);
        row("Trello id with a hyphen", "trello", "ab-cd", false);
    }

    void checks()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, text);
        QFETCH(bool, usable);
        const std::string value = text.toStdString();
        namespace ref = tracker_reference;
        const bool passed = kind == "url"      ? ref::isHttpUrl(value)
                            : kind == "key"    ? ref::isJiraKey(value)
                            : kind == "number" ? ref::isIssueNumber(value)
                                               : ref::isTrelloId(value);
        QCOMPARE(passed, usable);
    }
};

QTEST_GUILESS_MAIN(TrackerReferenceTest)
#include "TrackerReferenceTest.moc"
