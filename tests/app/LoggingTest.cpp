/*
 * Checks the process's message handler by sending stdout and stderr into temporary files and
 * comparing what it prints. Each line has the form "[Level] message (file:line, function)".
 * Addresses lose their query and fragment, and control and bidirectional characters become
 * escapes. The logging setup prints a start banner on stdout and installs the handler. Each
 * layer's category prints the same line as the default one. Every check first restores the
 * captured descriptor so that its output reaches the terminal again.
 */
#include "app/Logging.h"
#include "config/ConfigLog.h"
#include "gui/GuiLog.h"
#include "providers/ProvidersLog.h"
#include "storage/StorageLog.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// Sends one of the process's standard descriptors to a temporary file until taken(), so what the
// code under test writes through stdio can be compared byte for byte.
class DescriptorCapture {
public:
    explicit DescriptorCapture(int fd) : fd(fd)
    {
        // Flushes every stdio stream so that bytes buffered before the switch reach the real
        // descriptor and not the capture file.
        std::fflush(nullptr);
        file = std::tmpfile();
        // The duplicate keeps the original target, so restore() can put the descriptor back.
        saved = ::dup(fd);
        // If either step fails, the descriptor is left untouched and isValid() reports false.
        if (file != nullptr && saved >= 0) {
            ::dup2(::fileno(file), fd);
        }
    }

    ~DescriptorCapture() { restore(); }

    // A copy would restore and close the same saved descriptor twice and close the same FILE
    // twice.
    DescriptorCapture(const DescriptorCapture&) = delete;
    DescriptorCapture& operator=(const DescriptorCapture&) = delete;

    bool isValid() const { return file != nullptr && saved >= 0; }

    QByteArray taken()
    {
        // Restoring flushes pending stdio output into the file first, so the read below sees every
        // byte written while captured.
        restore();
        QByteArray bytes;
        if (file == nullptr) {
            return bytes;
        }
        // Writes through the redirected descriptor leave the file offset at the end; reading
        // starts from the beginning.
        std::rewind(file);
        char buffer[4096];
        size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, static_cast<qsizetype>(count));
        }
        // Closing a tmpfile removes it, and the null pointer makes a second taken() return an
        // empty array.
        std::fclose(file);
        file = nullptr;
        return bytes;
    }

private:
    void restore()
    {
        // A negative value means nothing is redirected, so the destructor after taken() does
        // nothing.
        if (saved >= 0) {
            std::fflush(nullptr);
            ::dup2(saved, fd);
            ::close(saved);
            saved = -1;
        }
    }

    // The descriptor being captured, such as STDERR_FILENO.
    int fd;
    // The duplicate of the original descriptor while capturing, or -1 once restored or when dup
    // failed.
    int saved = -1;
    // The temporary file that receives the output, null after taken() or when tmpfile failed.
    std::FILE* file = nullptr;
};

} // namespace

class LoggingTest : public QObject {
    Q_OBJECT

private slots:
    void messageLine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("Capture.cpp") << 12
                               << QByteArray("void capture()") << "grabbing"
                               << QByteArray("[Debug] grabbing (Capture.cpp:12, void capture())\n");
        QTest::newRow("info") << int(QtInfoMsg) << QByteArray("a.cpp") << 1 << QByteArray("f")
                              << "ready" << QByteArray("[Info] ready (a.cpp:1, f)\n");
        QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("Tray.cpp") << 300
                                 << QByteArray("bool Tray::show()") << "no tray"
                                 << QByteArray("[Warning] no tray (Tray.cpp:300, bool "
                                               "Tray::show())\n");
        QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("b.cpp") << 7
                                  << QByteArray("g") << "broken"
                                  << QByteArray("[Critical] broken (b.cpp:7, g)\n");
        QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray("c.cpp") << 9 << QByteArray("h")
                               << "gone" << QByteArray("[Fatal] gone (c.cpp:9, h)\n");
        // 7: within the values QtMsgType can hold (any other is undefined), but no level of it.
        QTest::newRow("unknown type has no level")
            << 7 << QByteArray("d.cpp") << 3 << QByteArray("k") << "odd"
            << QByteArray("[] odd (d.cpp:3, k)\n");
        // Release builds log without a context: the fields stay, empty.
        QTest::newRow("no context") << int(QtWarningMsg) << QByteArray() << 0 << QByteArray()
                                    << "bare" << QByteArray("[Warning] bare (:0, )\n");
        // The message is data, never a format.
        QTest::newRow("format characters")
            << int(QtWarningMsg) << QByteArray("e.cpp") << 5 << QByteArray("m") << "100% %s %n"
            << QByteArray("[Warning] 100% %s %n (e.cpp:5, m)\n");
        // Addresses lose their query and fragment, which may carry a state, key or token.
        QTest::newRow("address with a query")
            << int(QtWarningMsg) << QByteArray("g.cpp") << 8 << QByteArray("o")
            << "Unable to launch 'https://github.com/login/oauth/authorize?client_id=a&state=s3'"
            << QByteArray("[Warning] Unable to launch 'https://github.com/login/oauth/"
                          "authorize?[redacted]' (g.cpp:8, o)\n");
        // Both addresses are cut, and the fragment "#token=t" is replaced in the same way as a
        // query, by "?[redacted]".
        QTest::newRow("two addresses, a fragment")
            << int(QtWarningMsg) << QByteArray("g.cpp") << 8 << QByteArray("o")
            << "from http://127.0.0.1:12321/callback?code=c&state=s to x://h/p#token=t end"
            << QByteArray("[Warning] from http://127.0.0.1:12321/callback?[redacted] to "
                          "x://h/p?[redacted] end (g.cpp:8, o)\n");
        QTest::newRow("address without a query")
            << int(QtWarningMsg) << QByteArray("g.cpp") << 8 << QByteArray("o")
            << "GET https://api.github.com/user/repos failed: what?"
            << QByteArray("[Warning] GET https://api.github.com/user/repos failed: what? "
                          "(g.cpp:8, o)\n");
        // One whole line whatever the message quotes: what would cut it, break it or disguise
        // it on a terminal is shown as an escape.
        QTest::newRow("NUL inside")
            << int(QtWarningMsg) << QByteArray("h.cpp") << 2 << QByteArray("p")
            << QStringLiteral("Issue https://x.example/1") + QChar(0) + QStringLiteral("evil after")
            << QByteArray("[Warning] Issue https://x.example/1\\0evil after (h.cpp:2, p)\n");
        QTest::newRow("controls, line breaks, C1 and bidirectional controls")
            << int(QtWarningMsg) << QByteArray("h.cpp") << 2 << QByteArray("p")
            << QString::fromUtf8("a\x1B[2J\x01\tb\r\n[Info] forged\xC2\x85\xC2\x9B"
                                 "c\xE2\x80\xAE"
                                 "d\xE2\x81\xA6\xE2\x80\xA8\x7F")
            << QByteArray("[Warning] a\\x1B[2J\\x01\\tb\\r\\n[Info] forged\\x85\\x9B"
                          "c\\u202Ed\\u2066\\u2028\\x7F (h.cpp:2, p)\n");
        // Printable non-ASCII text passes unchanged as UTF-8.
        QTest::newRow("non-ASCII")
            << int(QtWarningMsg) << QByteArray("f.cpp") << 6 << QByteArray("n")
            << QString::fromUtf8("Größe ✓") << QByteArray("[Warning] Größe ✓ (f.cpp:6, n)\n");
    }

    void messageLine()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QByteArray, function);
        QFETCH(QString, message);
        QFETCH(QByteArray, expected);

        const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), line,
                                         function.isNull() ? nullptr : function.constData(),
                                         "default");
        // The capture opens just before the call, so only the handler's output is compared.
        DescriptorCapture err(STDERR_FILENO);
        QVERIFY(err.isValid());
        // Called directly: through Qt a fatal message would end the test process.
        quorvex::messageHandler(static_cast<QtMsgType>(type), context, message);
        QCOMPARE(err.taken(), expected);
    }

    void initializeLoggingInstallsHandlerAndWritesBanner()
    {
        // Qt Test routes messages through its own handler; put that back afterwards.
        const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
        // Installing null is the only way to read the current handler. Putting it straight back
        // keeps Qt Test's handler until initializeLogging() replaces it.
        qInstallMessageHandler(testHandler);

        DescriptorCapture out(STDOUT_FILENO);
        DescriptorCapture err(STDERR_FILENO);
        QVERIFY(out.isValid() && err.isValid());
        quorvex::initializeLogging();
        // QMessageLogger formats "%d" first, so the handler receives "upload 3 failed".
        QMessageLogger("Worker.cpp", 88, "void Worker::run()").warning("upload %d failed", 3);
        // Qt Test's handler is put back before any check, so a failing check cannot leave the
        // handler under test installed.
        qInstallMessageHandler(testHandler);
        const QByteArray banner = out.taken();
        const QByteArray logged = err.taken();

        // The banner is the only thing on stdout. It is framed by a leading newline and "===". Its
        // date has weekday, month, day, time and year.
        const QRegularExpression shape(
            QStringLiteral(R"(\A\n=== Quorvex Session Started: [A-Z][a-z]{2} [A-Z][a-z]{2} )"
                           R"(\d{1,2} \d{2}:\d{2}:\d{2} \d{4} ===\n\z)"));
        QVERIFY2(shape.match(QString::fromUtf8(banner)).hasMatch(), banner.constData());
        QCOMPARE(logged, QByteArray("[Warning] upload 3 failed (Worker.cpp:88, void "
                                    "Worker::run())\n"));
    }
    // Each layer logs through a category of its own; its lines read exactly as the default
    // category's, and its debug lines are printed unless a logging rule turns them off.
    void layerCategoriesPrintTheDefaultLine()
    {
        using Category = const QLoggingCategory& (*)();
        // Each pair holds a layer's category accessor and the category name it must report.
        const std::pair<Category, QByteArray> layers[] = {
            {quorvex::lcConfig, "quorvex.config"},
            {quorvex::lcStorage, "quorvex.storage"},
            {quorvex::lcProviders, "quorvex.providers"},
            {quorvex::lcGui, "quorvex.gui"},
            {quorvex::lcApp, "quorvex.app"},
        };
        QList<QByteArray> printed;
        // The returned handler is Qt Test's, kept to be reinstalled after the loop and before the
        // checks.
        const QtMessageHandler testHandler = qInstallMessageHandler(quorvex::messageHandler);
        for (const auto& [category, name] : layers) {
            // A fresh capture for each layer keeps each layer's two lines apart in printed.
            DescriptorCapture err(STDERR_FILENO);
            // This expects debug output to be on by default. A logging rule that disables these
            // categories would make the shape check fail.
            qCDebug(category, "saved %d", 2);
            qCWarning(category) << "kept" << 3;
            printed.append(err.taken());
        }
        qInstallMessageHandler(testHandler);

        // The context is empty in builds without message context; the line keeps its fields.
        const QRegularExpression shape(
            QStringLiteral(R"(\A\[Debug\] saved 2 \([^\n]*:\d+, [^\n]*\)\n)"
                           R"(\[Warning\] kept 3 \([^\n]*:\d+, [^\n]*\)\n\z)"));
        for (qsizetype i = 0; i < printed.size(); ++i) {
            const auto& [category, name] = layers[i];
            // The accessor in the table at index i must belong to the same layer as the captured
            // output at that index.
            QCOMPARE(QByteArray(category().categoryName()), name);
            QVERIFY2(shape.match(QString::fromUtf8(printed[i])).hasMatch(), printed[i].constData());
            // The category name never appears in the line, so layer lines cannot be told apart
            // from default-category ones by text.
            QVERIFY2(!printed[i].contains(name), printed[i].constData());
        }
    }
};

// No window is shown, so a core application is enough.
QTEST_GUILESS_MAIN(LoggingTest)
#include "LoggingTest.moc"
