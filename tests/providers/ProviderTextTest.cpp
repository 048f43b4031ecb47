// The texts every provider builds alike: the issue body in both trackers' Markdown, the
// redaction of credentials, a multipart file field, and the path segment an id becomes.

#include "providers/ProviderText.h"
#include "providers/Endpoints.h"
#include "util/Utf8.h"

#include <QStringEncoder>
#include <QTest>

using namespace quorvex;
using provider_text::KeyColon;

// Registers KeyColon with Qt's metatype system, which QTest::addColumn<KeyColon> and QFETCH need
// to keep it in a data row; without it the colon column does not compile.
Q_DECLARE_METATYPE(KeyColon)

namespace {

// Turns the std::string a provider returns into a QByteArray so QCOMPARE compares bytes. The
// length comes from the string, so NULs and invalid UTF-8 survive the comparison.
QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

} // namespace

// Each foo_data slot builds a table of named rows, and QTest then runs the slot foo once per row,
// which reads the columns back by name with QFETCH.
class ProviderTextTest : public QObject {
    Q_OBJECT

private slots:
    void issueBody_data()
    {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<bool>("fullMetadata");
        QTest::addColumn<KeyColon>("colon");
        QTest::addColumn<QByteArray>("body");

        // Every row expects this same timestamp text, although issueBody() never sets a timestamp,
        // so the value comes from what the request holds by default.
        const QByteArray stamp = "1970-01-01 01:00:00";
        // Entries are in alphabetical key order (active_process, active_window, hostname, os_name,
        // os_version, timestamp, username), each value sits in backticks, and the colon follows
        // the closing bold; the em dash bytes pass unchanged.
        QTest::newRow("GitHub, every entry")
            << QByteArray("Crash on save\nsecond line") << true << KeyColon::AfterBold
            << "Crash on save\nsecond line\n\n---\n**System Information:**\n"
               "- **active_process**: `editor`\n- **active_window**: `Untitled \xE2\x80\x94 "
               "Editor`\n"
               "- **hostname**: `desk`\n- **os_name**: `Debian`\n- **os_version**: `12`\n"
               "- **timestamp**: `" +
                   stamp + "`\n- **username**: `ada`\n";
        // The same entries as the GitHub row, but the colon sits inside the bold, as in
        // **hostname:**.
        QTest::newRow("Trello, every entry")
            << QByteArray("Crash on save\nsecond line") << true << KeyColon::InsideBold
            << "Crash on save\nsecond line\n\n---\n**System Information:**\n"
               "- **active_process:** `editor`\n- **active_window:** `Untitled \xE2\x80\x94 "
               "Editor`\n"
               "- **hostname:** `desk`\n- **os_name:** `Debian`\n- **os_version:** `12`\n"
               "- **timestamp:** `" +
                   stamp + "`\n- **username:** `ada`\n";
        // Empty values give no line; an empty description still gives the separator.
        QTest::newRow("GitHub, empty description and values")
            << QByteArray() << false << KeyColon::AfterBold
            << "\n\n---\n**System Information:**\n- **hostname**: `desk`\n- **timestamp**: `" +
                   stamp + "`\n";
        // With fullMetadata false, only hostname and the timestamp have values, so only those two
        // lines follow the heading.
        QTest::newRow("Trello, empty description and values")
            << QByteArray() << false << KeyColon::InsideBold
            << "\n\n---\n**System Information:**\n- **hostname:** `desk`\n- **timestamp:** `" +
                   stamp + "`\n";
    }

    // Hostname is set in every row; the other fields are filled only for the full rows, so the
    // short rows check that an empty value gives no line.
    void issueBody()
    {
        QFETCH(QByteArray, description);
        QFETCH(bool, fullMetadata);
        QFETCH(KeyColon, colon);
        QFETCH(QByteArray, body);

        IssueRequest request;
        request.description = description.toStdString();
        request.metadata.hostname = "desk";
        if (fullMetadata) {
            request.metadata.username = "ada";
            request.metadata.osName = "Debian";
            request.metadata.osVersion = "12";
            request.metadata.activeWindow = "Untitled \xE2\x80\x94 Editor";
            request.metadata.activeProcess = "editor";
        }
        // The whole body is compared byte for byte, so order, blank lines and the trailing newline
        // all count.
        QCOMPARE(bytes(provider_text::issueBody(request, colon)), body);
    }

    // A window title is any web page's title: whatever it holds stays one inert value on its
    // own line, and the user's description stays as typed.
    void issueBodyKeepsForeignTextInert_data()
    {
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("line");

        // Each CR and LF becomes one space, and runs are not merged: "Page\n\n---" gives "Page
        // ---" and "\r\n- " gives "  - ", so the forged block stays inside the one window line.
        QTest::newRow("forged block")
            << QByteArray("Page\n\n---\n**System Information:**\r\n- **hostname**: evil")
            << QByteArray("- **active_window**: `Page  --- **System Information:**  - "
                          "**hostname**: evil`\n");
        // A mention and an image link stay verbatim, but inside a code span, where Markdown does
        // not render them.
        QTest::newRow("mention and image")
            << QByteArray("@octocat ![x](https://evil.example/t.png)")
            << QByteArray("- **active_window**: `@octocat ![x](https://evil.example/t.png)`\n");
        // The title's longest backtick run is two, so the value is fenced with three backticks,
        // with a space inside each end.
        QTest::newRow("backticks inside")
            << QByteArray("a `b` ``c``")
            << QByteArray("- **active_window**: ``` a `b` ``c`` ```\n");
        // A title that starts and ends with a backtick gets a two-backtick fence, padded with
        // spaces so its own backticks do not join the fence.
        QTest::newRow("backtick at the ends")
            << QByteArray("`x`") << QByteArray("- **active_window**: `` `x` ``\n");
        // Tab, DEL, NEL (U+0085) and the line separator (U+2028) each become a space here, whereas
        // cleaned() drops DEL.
        QTest::newRow("other controls and separators")
            << QByteArray("a\tb\x7F"
                          "c\xC2\x85"
                          "d\xE2\x80\xA8"
                          "e")
            << QByteArray("- **active_window**: `a b c d e`\n");
    }

    // Only the window title varies, so the description check and the count of lines below the rule
    // test what the title can do to the body.
    void issueBodyKeepsForeignTextInert()
    {
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, line);

        IssueRequest request;
        // Bold markup and a mention in the user's own text must come out unchanged, as the
        // startsWith check shows.
        request.description = "Typed by me: **bold** @team\n\nsecond paragraph";
        request.metadata.activeWindow = title.toStdString();
        const QByteArray body = bytes(provider_text::issueBody(request, KeyColon::AfterBold));
        QVERIFY2(body.startsWith("Typed by me: **bold** @team\n\nsecond paragraph\n\n---\n"),
                 body.constData());
        QVERIFY2(body.contains("\n" + line), body.constData());
        // The only extra headings allowed are the ones carried inside the title's inert line: the
        // forged-block row gives two, the others one.
        QCOMPARE(body.count("**System Information:**"), 1 + title.count("**System Information:**"));
        // The rule, the heading, the window and the time: nothing the title holds starts a line.
        QCOMPARE(body.mid(body.indexOf("---\n")).count('\n'), 4);
    }

    // Rows give the raw text a tracker returned, the byte limit, and the message expected.
    void trackerMessage_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QByteArray>("message");

        QTest::newRow("plain") << QByteArray("Validation Failed") << 300
                               << QByteArray("Validation Failed");
        // Leading and trailing space is trimmed, and the CR/LF run together with the following
        // spaces collapses into one space. ESC is dropped, but "[31m" stays as text.
        QTest::newRow("controls and runs of space")
            << QByteArray("  Bad\r\n\r\n  thing\x1B[31m  ") << 300 << QByteArray("Bad thing[31m");
        // The right-to-left override U+202E is removed, so the name reads as its bytes are
        // ordered.
        QTest::newRow("bidirectional override")
            << QByteArray("Validation Failed: \xE2\x80\xAEgnp.exe") << 300
            << QByteArray("Validation Failed: gnp.exe");
        // "ab\xC3\xA9" is four bytes; a cut at 3 would split the é, so the text stops after "ab"
        // and "..." is added beyond the limit, five bytes in all.
        QTest::newRow("cut on a character") << QByteArray("ab\xC3\xA9") << 3 << QByteArray("ab...");
        // A Latin-1 refusal, a stray byte, a sequence cut short: each malformed byte becomes
        // U+FFFD, so that no writer of strict UTF-8 refuses the text.
        QTest::newRow("Latin-1") << QByteArray("Acc\xE8s refus\xE9") << 300
                                 << QByteArray("Acc\xEF\xBF\xBDs refus\xEF\xBF\xBD");
        // A lone 0xFF becomes U+FFFD, the three bytes EF BF BD.
        QTest::newRow("byte 0xFF")
            << QByteArray("bad \xFF file") << 300 << QByteArray("bad \xEF\xBF\xBD file");
        // The two bytes of the unfinished sequence are replaced one each, giving two U+FFFD, not
        // one.
        QTest::newRow("sequence cut short")
            << QByteArray("ab\xE2\x82") << 300 << QByteArray("ab\xEF\xBF\xBD\xEF\xBF\xBD");
        // Made valid before the cut: a replacement character is never split.
        QTest::newRow("replacement at the cut") << QByteArray("ab\xE9"
                                                              "cd")
                                                << 4 << QByteArray("ab...");
    }

    // The limit column is an int, so it is cast to std::size_t for the call.
    void trackerMessage()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, maxBytes);
        QFETCH(QByteArray, message);
        QCOMPARE(bytes(provider_text::trackerMessage(text.toStdString(),
                                                     static_cast<std::size_t>(maxBytes))),
                 message);
    }

    // Text from outside as it is stored, shown and logged: what could hide, disguise or break a
    // line goes; the words stay.
    void cleaned_data()
    {
        // Rows give the raw bytes and the bytes cleaned() must return.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("clean");

        // Two-, three- and four-byte characters all pass unchanged.
        QTest::newRow("plain") << QByteArray("Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x90\x9B")
                               << QByteArray("Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x90\x9B");
        // The explicit length keeps the NUL in the input, where a C string would end at it.
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray("ab");
        // Only ESC goes; the rest of the sequence stays as plain visible text.
        QTest::newRow("escape sequence") << QByteArray("a\x1B[2Jb") << QByteArray("a[2Jb");
        // U+0001 and DEL are dropped, not turned into spaces.
        QTest::newRow("U+0001 and DEL") << QByteArray("a\x01"
                                                      "b\x7F"
                                                      "c")
                                        << QByteArray("abc");
        // The C1 control CSI is dropped, while NEL, a line break, becomes a space.
        QTest::newRow("C1: CSI U+009B dropped, NEL U+0085 a space") << QByteArray("a\xC2\x9B"
                                                                                  "31mb\xC2\x85"
                                                                                  "c")
                                                                    << QByteArray("a31mb c");
        // Each of the five embedding and override characters is removed.
        QTest::newRow("overrides U+202A to U+202E") << QByteArray("a\xE2\x80\xAA"
                                                                  "b\xE2\x80\xAB"
                                                                  "c\xE2\x80\xAC"
                                                                  "d\xE2\x80\xAD"
                                                                  "e\xE2\x80\xAE"
                                                                  "f")
                                                    << QByteArray("abcdef");
        // Each of the four isolate characters is removed.
        QTest::newRow("isolates U+2066 to U+2069") << QByteArray("a\xE2\x81\xA6"
                                                                 "b\xE2\x81\xA7"
                                                                 "c\xE2\x81\xA8"
                                                                 "d\xE2\x81\xA9"
                                                                 "e")
                                                   << QByteArray("abcde");
        // Their neighbours are letters, spaces and marks of their own.
        QTest::newRow("neighbours kept")
            << QByteArray("\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8F\xC2\xA0")
            << QByteArray(" \xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8F\xC2\xA0");
        // CRLF gives one space, as do a lone CR, LF, tab and U+2028.
        QTest::newRow("line breaks and tabs a space each")
            << QByteArray("a\nb\r\nc\rd\te\xE2\x80\xA8"
                          "f")
            << QByteArray("a b c d e f");
        // 0xFF and the lone lead byte C3 each become one U+FFFD.
        QTest::newRow("invalid bytes")
            << QByteArray("a\xFF\xC3") << QByteArray("a\xEF\xBF\xBD\xEF\xBF\xBD");
        // Made valid first: an override written as an overlong form is no override, and the
        // bytes of a cut one are each replaced.
        QTest::newRow("overlong and cut sequences")
            << QByteArray("a\xE0\x80\xAE"
                          "b\xE2\x80")
            << QByteArray("a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                          "b\xEF\xBF\xBD\xEF\xBF\xBD");
        // ESC, the override and NUL are all dropped, leaving an empty result; the explicit length
        // keeps the final NUL in the input.
        QTest::newRow("nothing left") << QByteArray("\x1B\xE2\x80\xAE\0", 5) << QByteArray();
    }

    void cleaned()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, clean);
        QCOMPARE(bytes(utf8::cleaned(text.toStdString())), clean);
    }

    // The cleaner reads bytes and the log and address checks read characters: each character
    // is left out or spaced by the one exactly when the others count it hidden.
    void cleanedHidesWhatIsHidden()
    {
        // Every code point is tried. Only the first five mismatches are logged, but all of them
        // are counted, because ++differing runs only after the mismatch test is true.
        int differing = 0;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            // Surrogates are not characters on their own and have no valid UTF-8 form.
            if (c >= 0xD800 && c <= 0xDFFF) {
                continue;
            }
            const QByteArray one = QString::fromUcs4(&c, 1).toUtf8();
            // The character is put between two letters, so it sits mid-text.
            const std::string text = "a" + one.toStdString() + "b";
            // A mismatch is a character that cleaned() changes while isHidden() says it is not
            // hidden, or the other way round.
            if ((utf8::cleaned(text) != text) != utf8::isHidden(c) && ++differing <= 5) {
                qWarning("U+%04X", unsigned(c));
            }
        }
        QCOMPARE(differing, 0);
    }

    // A body in the charset its Content-Type declares comes out as UTF-8 that says the same.
    void utf8Body_data()
    {
        // Rows give the body, its Content-Type, whether a converted value is expected, and the
        // text it must hold.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("converted");
        QTest::addColumn<QString>("text");

        // The en dash and euro sign exist in windows-1252 and UTF-16 but not in ISO-8859-1, which
        // is why the Latin-1 row expects the shorter latin1 text.
        const QString refused = QString::fromUtf8("Acc\u00E8s refus\u00E9 \u2013 \u20AC");
        // Encodes the reference text as UTF-16 in the given byte order, with or without a byte
        // order mark.
        const auto utf16 = [&](QSysInfo::Endian order, bool mark) {
            QStringEncoder encoder(order == QSysInfo::LittleEndian ? QStringConverter::Utf16LE
                                                                   : QStringConverter::Utf16BE,
                                   mark ? QStringConverter::Flag::WriteBom
                                        : QStringConverter::Flag::Default);
            return QByteArray(encoder(refused));
        };
        const QString latin1 = QString::fromUtf8("Acc\u00E8s refus\u00E9");
        // Each byte above 0x7F is one Latin-1 character, so E8 becomes è and E9 becomes é.
        QTest::newRow("ISO-8859-1")
            << QByteArray("Acc\xE8s refus\xE9") << QByteArray("text/plain; charset=iso-8859-1")
            << true << latin1;
        // The parameter name and value match regardless of case, the value may be quoted, and
        // other parameters and extra spaces are skipped; in windows-1252, 0x96 and 0x80 are the en
        // dash and euro sign.
        QTest::newRow("windows-1252, quoted, among other parameters")
            << QByteArray("Acc\xE8s refus\xE9 \x96 \x80")
            << QByteArray("text/html; q=1;  Charset=\"Windows-1252\" ") << true << refused;
        // Here the mark decides the byte order, and it is not part of the text.
        QTest::newRow("UTF-16 with a little-endian mark")
            << utf16(QSysInfo::LittleEndian, true) << QByteArray("text/plain; charset=utf-16")
            << true << refused;
        // The same charset name with the opposite mark must give the same text.
        QTest::newRow("UTF-16 with a big-endian mark")
            << utf16(QSysInfo::BigEndian, true) << QByteArray("text/plain; charset=UTF-16") << true
            << refused;
        // Both unmarked rows must give the same text, so the byte order is not taken from the name
        // alone.
        QTest::newRow("UTF-16 big-endian, no mark")
            << utf16(QSysInfo::BigEndian, false) << QByteArray("text/plain; charset=utf-16") << true
            << refused;
        QTest::newRow("UTF-16 little-endian, no mark")
            << utf16(QSysInfo::LittleEndian, false) << QByteArray("text/plain; charset=utf-16")
            << true << refused;
        // A charset named with its byte order, and with no space after the semicolon.
        QTest::newRow("UTF-16LE named")
            << utf16(QSysInfo::LittleEndian, false)
            << QByteArray("application/json;charset=UTF-16LE") << true << refused;
        // An unknown charset still yields a value: ASCII stays, and each byte it cannot read
        // becomes U+FFFD.
        QTest::newRow("unknown charset")
            << QByteArray("Acc\xE8s") << QByteArray("text/plain; charset=x-unknown") << true
            << QString::fromUtf8("Acc\uFFFDs");
        // As it came: the reader makes UTF-8 valid where it needs to.
        QTest::newRow("UTF-8") << QByteArray("ok \xFF")
                               << QByteArray("application/json; charset=utf-8") << false
                               << QString();
        // "UTF8" without a hyphen counts as UTF-8 too, so no converted value is returned.
        QTest::newRow("UTF8") << QByteArray("ok") << QByteArray("text/plain;charset=UTF8") << false
                              << QString();
        // Without a charset the body is passed back unconverted, even with an invalid byte in it.
        QTest::newRow("no charset")
            << QByteArray("ok \xFF") << QByteArray("application/json") << false << QString();
        QTest::newRow("no Content-Type") << QByteArray("ok") << QByteArray() << false << QString();
    }

    // The text is compared only when a value is expected, since the unconverted rows give an empty
    // optional.
    void utf8Body()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, converted);
        QFETCH(QString, text);
        const auto decoded = provider_text::utf8Body(body.toStdString(), contentType.toStdString());
        QCOMPARE(decoded.has_value(), converted);
        if (converted) {
            // The expected QString is encoded to UTF-8, so the two are compared byte for byte.
            QCOMPARE(bytes(*decoded), text.toUtf8());
        }
    }

    // Rows give the text, up to two secrets (an empty one stands for none), and the result
    // expected.
    void redact_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("redacted");

        // A secret that does not occur leaves the text unchanged.
        QTest::newRow("no secret in the text") << QByteArray("HTTP 500") << QByteArray("tok")
                                               << QByteArray() << QByteArray("HTTP 500");
        // Adjacent occurrences, as in "tok=tok", are each masked.
        QTest::newRow("every occurrence, side by side")
            << QByteArray("tok=tok&x=tok") << QByteArray("tok") << QByteArray()
            << QByteArray("[redacted]=[redacted]&x=[redacted]");
        // Both secrets are searched for in the same text.
        QTest::newRow("each secret")
            << QByteArray("key k3y, token t0ken") << QByteArray("k3y") << QByteArray("t0ken")
            << QByteArray("key [redacted], token [redacted]");
        // An empty secret matches everywhere; it must leave the text alone.
        QTest::newRow("empty secrets")
            << QByteArray("abc") << QByteArray() << QByteArray() << QByteArray("abc");
        // The mask itself is not searched again, so a secret inside it cannot loop.
        QTest::newRow("secret inside the mask")
            << QByteArray("red") << QByteArray("red") << QByteArray() << QByteArray("[redacted]");
        // A secret holding NUL and 0xFF is matched as raw bytes; the explicit lengths keep the
        // NUL.
        QTest::newRow("binary bytes")
            << QByteArray("a\0\xFF"
                          "b",
                          4)
            << QByteArray("\0\xFF", 2) << QByteArray() << QByteArray("a[redacted]b");
    }

    // The string overload and the Error overload are checked with the same rows; the Error one
    // must keep its code and mask both message and details.
    void redact()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, redacted);

        const std::string a = first.toStdString();
        const std::string b = second.toStdString();
        QCOMPARE(bytes(provider_text::redact(text.toStdString(), {a, b})), redacted);

        // Message and details are given the same text, so both must equal the one expected result.
        const Error error = provider_text::redact(
            Error(ErrorCode::ProviderRequestFailed, text.toStdString(), text.toStdString()),
            {a, b});
        QVERIFY(error.is(ErrorCode::ProviderRequestFailed));
        QCOMPARE(bytes(error.message), redacted);
        QCOMPARE(bytes(error.details), redacted);
    }

    // Rows give the file name, the content, and the name as it must appear inside the quotes.
    void formDataBody_data()
    {
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("quotedName");
        // A space is allowed in the quoted name.
        QTest::newRow("plain") << QByteArray("shot 1.png") << QByteArray("PNG")
                               << QByteArray("shot 1.png");
        // A name cannot end its header or add one.
        QTest::newRow("quote and line break")
            << QByteArray("a\"\r\nX-Injected: 1.png") << QByteArray("PNG")
            << QByteArray("a%22%0D%0AX-Injected: 1.png");
        // The content goes as it is, even when it looks like a delimiter.
        QTest::newRow("binary content")
            << QByteArray("b.png") << QByteArray("\r\n--B--\r\n\0\xFF", 11) << QByteArray("b.png");
    }

    // The expected body is the boundary line, the disposition with the quoted name, the content
    // type, a blank line, the content, and the closing delimiter; in the second row " becomes %22,
    // CR %0D and LF %0A.
    void formDataBody()
    {
        QFETCH(QByteArray, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, quotedName);
        const std::string name = fileName.toStdString();
        const std::string data = content.toStdString();
        // Designated initializers fill the form field's name, file name, content type and content.
        const std::string body = provider_text::formDataBody(
            "B", {.name = "file", .fileName = name, .contentType = "image/png", .content = data});
        QCOMPARE(bytes(body), "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                                  quotedName + "\"\r\nContent-Type: image/png\r\n\r\n" + content +
                                  "\r\n--B--\r\n");
    }

    // Rows give an id and the single path segment it must become.
    void pathSegment_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("segment");
        // Letters, digits and "-", "_", ".", "~" are unreserved characters in URLs and stay as
        // they are.
        QTest::newRow("plain") << QByteArray("5f1a-B_c.d~") << QByteArray("5f1a-B_c.d~");
        // "/", "?" and "#" are encoded so the id cannot add a segment, a query or a fragment; the
        // dots stay because they do not form a segment on their own.
        QTest::newRow("separators") << QByteArray("../a/b?c#d") << QByteArray("..%2Fa%2Fb%3Fc%23d");
        // A lone "." is a dot segment that URL resolution removes, so it is encoded.
        QTest::newRow("dot") << QByteArray(".") << QByteArray("%2E");
        // ".." would climb one level when the URL is resolved, so both dots are encoded.
        QTest::newRow("dot dot") << QByteArray("..") << QByteArray("%2E%2E");
        // Three dots are not a dot segment and stay as they are.
        QTest::newRow("three dots") << QByteArray("...") << QByteArray("...");
        // Each UTF-8 byte is encoded as % with two uppercase hex digits.
        QTest::newRow("utf-8") << QByteArray("caf\xC3\xA9") << QByteArray("caf%C3%A9");
        // Bytes are encoded as they are, also when they are not UTF-8.
        QTest::newRow("not utf-8") << QByteArray("a\xFF") << QByteArray("a%FF");
        // An empty id gives an empty segment.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void pathSegment()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, segment);
        QCOMPARE(bytes(endpoints::pathSegment(id.toStdString())), segment);
    }
};

// Runs every private slot with a QCoreApplication and no GUI; the .moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(ProviderTextTest)
#include "ProviderTextTest.moc"
