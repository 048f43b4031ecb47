// The texts every provider builds alike: the path segment an id becomes.

#include "providers/Endpoints.h"

#include <QTest>

using namespace quorvex;

namespace {

QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

} // namespace

class ProviderTextTest : public QObject {
    Q_OBJECT

private slots:
    void pathSegment_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("segment");
        QTest::newRow("plain") << QByteArray("5f1a-B_c.d~") << QByteArray("5f1a-B_c.d~");
        QTest::newRow("separators") << QByteArray("../a/b?c#d") << QByteArray("..%2Fa%2Fb%3Fc%23d");
        QTest::newRow("dot") << QByteArray(".") << QByteArray("%2E");
        QTest::newRow("dot dot") << QByteArray("..") << QByteArray("%2E%2E");
        QTest::newRow("three dots") << QByteArray("...") << QByteArray("...");
        QTest::newRow("utf-8") << QByteArray("caf\xC3\xA9") << QByteArray("caf%C3%A9");
        // Bytes are encoded as they are, also when they are not UTF-8.
        QTest::newRow("not utf-8") << QByteArray("a\xFF") << QByteArray("a%FF");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void pathSegment()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, segment);
        QCOMPARE(bytes(endpoints::pathSegment(id.toStdString())), segment);
    }
};

QTEST_GUILESS_MAIN(ProviderTextTest)
#include "ProviderTextTest.moc"
