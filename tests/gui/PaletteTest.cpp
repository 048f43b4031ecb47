#include "gui/Palette.h"

#include <QRegularExpression>
#include <QtTest>

using namespace quorvex::gui;

class PaletteTest : public QObject {
    Q_OBJECT

private slots:
    void themedReplacesWholeRoles_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one role") << "color: @text;"
                                  << "color: #cdd6f4;";
        // A role that starts another's name must not be taken for its beginning.
        QTest::newRow("longer name") << "a { color: @accentHover; } b { color: @accent; }"
                                     << "a { color: #b4befe; } b { color: #89b4fa; }";
        QTest::newRow("text and textMuted") << "@textMuted @text @textSecondary"
                                            << "#6c7086 #cdd6f4 #a6adc8";
        QTest::newRow("at the end") << "border-color: @border"
                                    << "border-color: #45475a";
        QTest::newRow("side by side") << "@success@danger"
                                      << "#a6e3a1#f38ba8";
        QTest::newRow("a tint") << "background: @successTint;"
                                << "background: rgba(166, 227, 161, 0.15);";
        QTest::newRow("no role") << "a@b.example @ @1 @unknown"
                                 << "a@b.example @ @1 @unknown";
        QTest::newRow("placeholders kept") << "color: %1; border: @border %2"
                                           << "color: %1; border: #45475a %2";
    }

    void themedReplacesWholeRoles()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, expected);
        const QByteArray bytes = sheet.toUtf8();
        QCOMPARE(palette::themed(std::string_view(bytes.constData(), bytes.size())), expected);
    }

    // Every colour is written once: a second role of the same value would let two copies drift.
    void rolesAreDistinctColours()
    {
        QSet<QString> names;
        QSet<QString> colours;
        const QRegularExpression identifier("^[A-Za-z][A-Za-z0-9]*$");
        for (const palette::Role& role : palette::roles) {
            const QString name =
                QString::fromUtf8(role.name.data(), static_cast<qsizetype>(role.name.size()));
            QVERIFY2(identifier.match(name).hasMatch(), qPrintable(name));
            QVERIFY2(!names.contains(name), qPrintable(name));
            QVERIFY2(!colours.contains(QLatin1String(role.colour)), role.colour);
            names.insert(name);
            colours.insert(QLatin1String(role.colour));
            QCOMPARE(palette::colourOf(role.name), role.colour);
        }
        QCOMPARE(palette::colourOf("nothing"), nullptr);
    }
};

QTEST_GUILESS_MAIN(PaletteTest)
#include "PaletteTest.moc"
