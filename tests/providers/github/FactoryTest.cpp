// Links only the providers library and reaches the providers by key, so it fails when the linker
// drops a registrar.

#include "providers/ProviderFactory.h"

#include <QtTest>

using namespace quorvex;

class FactoryTest : public QObject {
    Q_OBJECT

private slots:
    void createsBuiltInTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("github") << "github";
        QTest::newRow("jira") << "jira";
        QTest::newRow("trello") << "trello";
    }

    void createsBuiltInTypes()
    {
        QFETCH(QString, type);
        const auto provider = ProviderFactory::create(type.toStdString());
        QVERIFY(provider);
        QCOMPARE(QString::fromStdString(provider->type()), type);
        QVERIFY(!provider->isConfigured());
    }

    void unknownTypesGiveNull_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("empty") << "";
        QTest::newRow("unknown") << "gitlab";
        QTest::newRow("other case") << "GitHub";
        QTest::newRow("padded") << " jira";
    }

    void unknownTypesGiveNull()
    {
        QFETCH(QString, type);
        QVERIFY(!ProviderFactory::create(type.toStdString()));
    }

    void listsTypesInOrder()
    {
        const std::vector<std::string> expected{"github", "jira", "trello"};
        QVERIFY(ProviderFactory::registeredTypes() == expected);
        QVERIFY(ProviderFactory::availableTypes() == expected);
    }
};

QTEST_GUILESS_MAIN(FactoryTest)
#include "FactoryTest.moc"
