/*
 * Tests the palette module: themed() replaces @role tokens in a style sheet with each role's
 * colour, colourOf() looks a role up by name and returns null for an unknown one, and roles is the
 * table both draw on. The cases check that only whole role names are replaced, that text colours
 * reach a 4.5:1 contrast ratio against the backgrounds they are drawn on, and that names and
 * colours in the table are unique. No widgets are created, so the test runs without a GUI
 * application.
 */
#include "gui/Palette.h"

#include "Contrast.h"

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
        // Each token gets its own role's colour, so @text is never matched as the start of
        // @textMuted or @textSecondary.
        QTest::newRow("text and textMuted") << "@textMuted @text @textSecondary"
                                            << "#959bb4 #cdd6f4 #a6adc8";
        QTest::newRow("at the end") << "border-color: @border"
                                    << "border-color: #45475a";
        QTest::newRow("side by side") << "@success@danger"
                                      << "#a6e3a1#f38ba8";
        // A tint is the role's colour as rgba with 0.15 alpha: success is #a6e3a1, that is 166,
        // 227, 161.
        QTest::newRow("a tint") << "background: @successTint;"
                                << "background: rgba(166, 227, 161, 0.15);";
        // A role name after other text, an @ alone, one before a digit and an unknown name all
        // stay as written.
        QTest::newRow("no role") << "a@b.example @ @1 @unknown"
                                 << "a@b.example @ @1 @unknown";
        // Qt's %1 and %2 placeholders pass through untouched, so arg() can still fill them
        // afterwards.
        QTest::newRow("placeholders kept") << "color: %1; border: @border %2"
                                           << "color: %1; border: #45475a %2";
    }

    void themedReplacesWholeRoles()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, expected);
        // themed takes a std::string_view, so the UTF-8 bytes are held in a named array that
        // outlives the call.
        const QByteArray bytes = sheet.toUtf8();
        QCOMPARE(palette::themed(std::string_view(bytes.constData(), bytes.size())), expected);
    }

    // Texts in the colours they are drawn in, on what lies behind them, at 4.5:1 or better.
    void textsAreReadable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        QTest::newRow("version line") << "textMuted"
                                      << "windowBackground";
        QTest::newRow("notes on a panel") << "textMuted"
                                          << "panel";
        QTest::newRow("disabled button, placeholder") << "textMuted"
                                                      << "field";
        QTest::newRow("labels") << "textSecondary"
                                << "windowBackground";
        QTest::newRow("labels in a group") << "textSecondary"
                                           << "panel";
        QTest::newRow("tooltip, menu") << "text"
                                       << "panel";
        QTest::newRow("menu row under the pointer") << "text"
                                                    << "border";
        QTest::newRow("uploading, selected row") << "accent"
                                                 << "fieldHover";
        QTest::newRow("uploaded, selected row") << "success"
                                                << "fieldHover";
        QTest::newRow("failed, selected row") << "danger"
                                              << "fieldHover";
        QTest::newRow("selected row") << "selectionTextActive"
                                      << "fieldHover";
        QTest::newRow("placeholder, field") << "textSecondary"
                                            << "field";
        QTest::newRow("placeholder, hovered field") << "textSecondary"
                                                    << "fieldHover";
        QTest::newRow("on an accent button") << "windowBackground"
                                             << "accent";
        QTest::newRow("on a danger button") << "windowBackground"
                                            << "danger";
    }

    void textsAreReadable()
    {
        QFETCH(QString, text);
        QFETCH(QString, background);
        // colourOf takes C strings; these Latin-1 arrays keep them alive while they are used.
        const QByteArray textName = text.toLatin1();
        const QByteArray backgroundName = background.toLatin1();
        const char* fore = palette::colourOf(textName.constData());
        const char* back = palette::colourOf(backgroundName.constData());
        QVERIFY(fore && back);
        // contrast takes the two colours as QRgb values parsed from the role strings.
        const double ratio = quorvex::test::contrast(QColor(QLatin1String(fore)).rgb(),
                                                     QColor(QLatin1String(back)).rgb());
        QVERIFY2(ratio >= 4.5,
                 qPrintable(QString("%1 on %2: %3:1").arg(text, background).arg(ratio)));
    }

    // Every colour is written once: a second role of the same value would let two copies drift.
    void rolesAreDistinctColours()
    {
        QSet<QString> names;
        QSet<QString> colours;
        // A name must start with a letter and hold only letters and digits, which is why "@1" in
        // the data is no role.
        const QRegularExpression identifier("^[A-Za-z][A-Za-z0-9]*$");
        for (const palette::Role& role : palette::roles) {
            const QString name =
                QString::fromUtf8(role.name.data(), static_cast<qsizetype>(role.name.size()));
            QVERIFY2(identifier.match(name).hasMatch(), qPrintable(name));
            QVERIFY2(!names.contains(name), qPrintable(name));
            QVERIFY2(!colours.contains(QLatin1String(role.colour)), role.colour);
            names.insert(name);
            colours.insert(QLatin1String(role.colour));
            // QCOMPARE on C strings compares their text, so this checks that a lookup by name
            // returns the role's own colour.
            QCOMPARE(palette::colourOf(role.name), role.colour);
        }
        QCOMPARE(palette::colourOf("nothing"), nullptr);
    }
};

QTEST_GUILESS_MAIN(PaletteTest)
#include "PaletteTest.moc"
