/*
 * Data-driven Qt Test cases for file_util, each run in a fresh QTemporaryDir. writeAtomically must
 * place content with mode 0600 and leave no temporary file behind. Where it cannot, it must report
 * the stage, the errno and a text naming the path, and leave whatever stood there as it was.
 * StagedFile is checked for staging content once and, after a refused exclusive place, placing it
 * under another name. makePrivateDirectories must build nested 0700 folders, or fail with a
 * readable reason and touch nothing. The helpers read and write whole files in binary and count
 * leftovers by file_util's own rule for temporary names.
 */
#include "util/FileUtil.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace quorvex;
using file_util::WriteFailure;
using file_util::WriteMode;

namespace {

// A file that cannot be opened yields an empty string, because both iterators then compare equal
// at once.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next step reads or replaces it.
    std::ofstream(path, std::ios::binary) << text;
}

// Only the folder's direct entries are counted, so files inside a nested folder, such as "inside"
// in the folder case, never count.
int leftoverTemporaryFiles(const fs::path& dir)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        count += file_util::isTemporaryFileName(entry.path().filename().string()) ? 1 : 0;
    }
    return count;
}

} // namespace

class FileUtilTest : public QObject {
    Q_OBJECT

private slots:
    void writeAtomically_data()
    {
        QTest::addColumn<QString>("before"); // what stands at the target first
        // WriteMode is stored as int in the table and cast back in the test.
        QTest::addColumn<int>("mode");

        const int replace = int(WriteMode::Replace);
        const int exclusive = int(WriteMode::Exclusive);
        // An exclusive write over a taken name is a failure, so that row is in the refused table.
        QTest::newRow("new file") << "nothing" << replace;
        QTest::newRow("replaces a file") << "file" << replace;
        QTest::newRow("new file, exclusive") << "nothing" << exclusive;
    }

    void writeAtomically()
    {
        QFETCH(QString, before);
        QFETCH(int, mode);

        QTemporaryDir temp;
        const fs::path dir = temp.path().toStdString();
        const fs::path target = dir / "data.json";
        if (before == "file") {
            writeText(target, "old");
        }

        const auto written = file_util::writeAtomically(target, "new", WriteMode(mode));
        QVERIFY(written.isSuccess());
        QCOMPARE(leftoverTemporaryFiles(dir), 0);
        QCOMPARE(readText(target), std::string("new"));
        struct stat info {};
        QCOMPARE(::stat(target.c_str(), &info), 0);
        // In the replace row the old file was made by ofstream under the process umask, so 0600
        // here comes from the write itself, whatever the old file's bits were.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void writeAtomicallyRefused_data()
    {
        QTest::addColumn<QString>("before"); // what stands at the target first
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("errorNumber");

        const int replace = int(WriteMode::Replace);
        const int exclusive = int(WriteMode::Exclusive);
        const int open = int(WriteFailure::Stage::Open);
        // All three rows fail at the Open stage. EEXIST means a taken name in exclusive mode,
        // EISDIR means a folder stands at the target, and ENOTDIR means a regular file stands
        // where a parent folder should be.
        QTest::newRow("taken name, exclusive") << "file" << exclusive << open << EEXIST;
        QTest::newRow("folder in its place") << "folder" << replace << open << EISDIR;
        QTest::newRow("file in the folder's place")
            << "file as parent" << replace << open << ENOTDIR;
    }

    // A write that cannot be placed says where and why, and leaves what stood there untouched.
    void writeAtomicallyRefused()
    {
        QFETCH(QString, before);
        QFETCH(int, mode);
        QFETCH(int, stage);
        QFETCH(int, errorNumber);

        QTemporaryDir temp;
        const fs::path dir = temp.path().toStdString();
        fs::path target = dir / "data.json";
        if (before == "file") {
            writeText(target, "old");
        } else if (before == "folder") {
            fs::create_directory(target);
            writeText(target / "inside", "kept");
        } else {
            writeText(dir / "parent", "old");
            target = dir / "parent" / "data.json";
        }

        const auto written = file_util::writeAtomically(target, "new", WriteMode(mode));
        QVERIFY(written.isError());
        QCOMPARE(leftoverTemporaryFiles(dir), 0);
        QCOMPARE(int(written.error().stage), stage);
        QCOMPARE(written.error().errorNumber, errorNumber);
        // Either the target or its parent may be named, since in the ENOTDIR row the failing path
        // is the folder. The text is printed when the check fails.
        QVERIFY2(written.error().text.find(target.string()) != std::string::npos ||
                     written.error().text.find(target.parent_path().string()) != std::string::npos,
                 written.error().text.c_str());
        if (before == "file") {
            QCOMPARE(readText(target), std::string("old"));
        } else if (before == "folder") {
            QCOMPARE(readText(target / "inside"), std::string("kept"));
        } else {
            QCOMPARE(readText(dir / "parent"), std::string("old"));
        }
    }

    // A name that turns out to be taken leaves the content staged for the next one.
    void exclusivePlacingKeepsTheContentForAnotherName()
    {
        QTemporaryDir temp;
        const fs::path dir = temp.path().toStdString();
        writeText(dir / "a.png", "first");

        // The content is staged once. After the exclusive place at a.png is refused with EEXIST,
        // the same staged content is placed at a-2.png without staging again.
        file_util::StagedFile staged;
        QVERIFY(staged.stage(dir / "a.png", "second").isSuccess());
        const auto taken = staged.place(dir / "a.png", WriteMode::Exclusive);
        QVERIFY(taken.isError());
        QCOMPARE(taken.error().errorNumber, EEXIST);
        QVERIFY(staged.place(dir / "a-2.png", WriteMode::Exclusive).isSuccess());
        QCOMPARE(readText(dir / "a.png"), std::string("first"));
        QCOMPARE(readText(dir / "a-2.png"), std::string("second"));
    }

    void makePrivateDirectories_data()
    {
        // An empty cell becomes a default fs::path, not the temporary folder itself.
        QTest::addColumn<QString>("path");    // relative to a fresh folder; "" for an empty path
        QTest::addColumn<QString>("problem"); // part of the failure's text; empty for success

        QTest::newRow("nested") << "a/b/c"
                                << "";
        // "." resolves to the temporary folder, which already exists, so success means nothing new
        // is made.
        QTest::newRow("already there") << "."
                                       << "";
        // "file" is the regular file written before each run, so "sub" cannot be made under it.
        QTest::newRow("file in the way") << "file/sub"
                                         << "exists and is not a directory";
        QTest::newRow("empty path") << ""
                                    << "empty directory path";
    }

    void makePrivateDirectories()
    {
        QFETCH(QString, path);
        QFETCH(QString, problem);

        QTemporaryDir temp;
        const fs::path dir = temp.path().toStdString();
        writeText(dir / "file", "x");
        const fs::path wanted = path.isEmpty() ? fs::path() : dir / path.toStdString();

        const auto made = file_util::makePrivateDirectories(wanted);
        if (problem.isEmpty()) {
            QVERIFY2(made.isSuccess(), made.isError() ? made.error().c_str() : "");
            QVERIFY(fs::is_directory(wanted));
            // The mode is checked only on "a", the topmost folder the nested row creates. The "."
            // row made nothing whose mode this function set.
            if (path != ".") {
                struct stat info {};
                QCOMPARE(::stat((dir / "a").c_str(), &info), 0);
                QCOMPARE(info.st_mode & 0777, mode_t(0700));
            }
            return;
        }
        QVERIFY(made.isError());
        QVERIFY2(made.error().find(problem.toStdString()) != std::string::npos,
                 made.error().c_str());
        // The blocking file must keep its content after the refusal.
        QCOMPARE(readText(dir / "file"), std::string("x"));
    }
};

// No GUI application object is created, which is enough here because these tests draw no text.
QTEST_GUILESS_MAIN(FileUtilTest)
#include "FileUtilTest.moc"
