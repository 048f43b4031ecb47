// Drives the real `quorvex --console` as a user would: answers written to its standard input
// (through pipes, and on a pseudo-terminal for the echo of secrets), against the fake tracker,
// with its own private HOME and XDG folders per run; config.json is checked afterwards.

#include "FakeTracker.h"
#include "QuorvexProcess.h"

#include "config/CredentialProtector.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;

namespace {

constexpr int RunTimeoutMs = 60000;
// Far more than any transcript: a wizard that keeps asking after its input ended is stopped here.
constexpr qsizetype OutputLimit = 1 << 20;

const QByteArray Token = FakeDefaults::githubToken;
const QByteArray Owner = FakeDefaults::githubOwner;
const QByteArray Repo = FakeDefaults::githubRepo;
const QByteArray BadToken = "gho_NotAKnownToken0000000000000000000000";

const QByteArray Intro = "\n"
                         "  ╔══════════════════════════════════════════╗\n"
                         "  ║        Quorvex Configuration             ║\n"
                         "  ╚══════════════════════════════════════════╝\n"
                         "\n"
                         "This wizard will help you configure Quorvex.\n\n";
const QByteArray Reconfigure = "Would you like to reconfigure? (y/n): ";
const QByteArray Unchanged = "Configuration unchanged.\n";
const QByteArray Menu = "\nSelect a backlog provider:\n"
                        "  [1] GitHub (github)\n"
                        "  [2] Jira (jira)\n"
                        "  [3] Trello (trello)\n";
const QByteArray MenuPrompt = "Enter selection (1-3): ";
const QByteArray MenuError = "  Invalid selection. Please try again.\n";
const QByteArray GithubHeading =
    "\nConfiguring GitHub...\nCreate issues on GitHub repositories with screenshots\n\n";
const QByteArray JiraHeading =
    "\nConfiguring Jira...\nCreate issues on Jira Cloud projects with screenshots\n\n";
const QByteArray TokenPrompt = "GitHub Access Token: ";
const QByteArray OwnerPrompt = "Repository Owner: ";
const QByteArray RepoPrompt = "Repository Name: ";
const QByteArray FieldError = "  This field is required. Please enter a value.\n";
const QByteArray SettingsHeading = "\nOptional settings (press Enter to skip):\n";
const QByteArray LabelsPrompt = "Default Labels (comma separated) (optional): ";
const QByteArray Validating = "\nValidating credentials...\n";
const QByteArray Valid = "Credentials validated successfully!\n";
const QByteArray Invalid =
    "Validation failed: Failed to validate credentials: Request failed: 401 (Bad credentials)\n"
    "Would you like to save anyway? (y/n): ";
const QByteArray Saved = "\nConfiguration saved successfully!\n";
const QByteArray Complete = "\n"
                            "═══════════════════════════════════════════\n"
                            " Configuration complete!\n"
                            "═══════════════════════════════════════════\n"
                            "\n"
                            "You can now run Quorvex by simply launching 'quorvex'.\n"
                            "The default hotkey is Ctrl+Alt+S.\n\n";
const QByteArray Incomplete = "\nConfiguration incomplete.\n";

// Every GitHub question asked once, up to the validation.
const QByteArray GithubQuestions =
    GithubHeading + TokenPrompt + OwnerPrompt + RepoPrompt + SettingsHeading + LabelsPrompt;
const QByteArray Configured = Validating + Valid + Saved + Complete;

// The start banner, in Qt's text date: weekday, month, day, time, year.
const QRegularExpression
    SessionBanner(QStringLiteral(R"(\A\n=== Quorvex Session Started: [A-Z][a-z]{2} [A-Z][a-z]{2} )"
                                 R"(\d{1,2} \d{2}:\d{2}:\d{2} \d{4} ===\n)"));

QByteArray lines(const QList<QByteArray>& answers)
{
    QByteArray text;
    for (const QByteArray& answer : answers) {
        text += answer + "\n";
    }
    return text;
}

// The output after the start banner, which must come first.
QByteArray afterBanner(const QByteArray& out)
{
    const QRegularExpressionMatch match = SessionBanner.match(QString::fromUtf8(out));
    if (!match.hasMatch()) {
        return "<no session banner in: " + out + ">";
    }
    return out.mid(match.capturedLength());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A private HOME with its XDG folders for one run of the wizard, so each run starts from its own
// configuration and credential key.
class UserHome {
public:
    UserHome()
    {
        for (const char* sub : {"home", "data", "config", "runtime"}) {
            QDir(dir.path()).mkpath(QLatin1String(sub));
        }
        QFile::setPermissions(path("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool isValid() const { return dir.isValid(); }
    QString path(const char* sub) const { return dir.filePath(QLatin1String(sub)); }
    QString configFile() const { return path("data") + "/quorvex/config.json"; }

    bool writeConfig(const QByteArray& text) const
    {
        if (!QDir().mkpath(path("data") + "/quorvex")) {
            return false;
        }
        QFile file(configFile());
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

    QProcessEnvironment environment(const FakeTracker& fake) const
    {
        QProcessEnvironment env = fake.processEnvironment();
        env.insert("HOME", path("home"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_RUNTIME_DIR", path("runtime"));
        return env;
    }

    // A credential as the wizard stored it, decrypted with this home's key.
    QByteArray credential(const QJsonObject& profile, const char* key) const
    {
        const QString stored = profile["credentials"].toObject()[key].toString();
        qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        const auto plain = quorvex::CredentialProtector::unprotect(stored.toStdString(), key);
        return plain ? QByteArray::fromStdString(*plain)
                     : "<cannot decrypt: " + stored.toUtf8() + ">";
    }

private:
    QTemporaryDir dir;
};

struct WizardRun {
    QByteArray out; // after the start banner
    QByteArray err;
    int exitCode = -1;
    bool ended = false;
    bool crashed = false;
};

// Writes all of `input`, closes the pipe (the end of input) and waits for the wizard to end.
// `adjust` changes the environment the wizard gets, after the home's own.
WizardRun runWizard(const UserHome& home, const FakeTracker& fake, const QByteArray& input,
                    bool display = true,
                    const std::function<void(QProcessEnvironment&)>& adjust = {})
{
    WizardRun run;
    QProcess process;
    QProcessEnvironment environment = home.environment(fake);
    if (adjust) {
        adjust(environment);
    }
    process.setProcessEnvironment(display ? environment
                                          : quorvex::test::withoutDisplay(environment));
    process.start(qEnvironmentVariable("QUORVEX_BINARY"), {"--console"});
    if (!process.waitForStarted(RunTimeoutMs)) {
        run.out = "<not started: " + process.errorString().toUtf8() + ">";
        return run;
    }
    process.write(input);
    process.closeWriteChannel();

    QByteArray out;
    const QDeadlineTimer deadline(RunTimeoutMs);
    while (!process.waitForFinished(100)) {
        out += process.readAllStandardOutput();
        if (deadline.hasExpired() || out.size() > OutputLimit) {
            process.kill();
            process.waitForFinished(RunTimeoutMs);
            run.out = "<still running after " + QByteArray::number(out.size()) +
                      " bytes, ending with: " + out.right(300) + ">";
            return run;
        }
    }
    out += process.readAllStandardOutput();
    run.out = afterBanner(out);
    run.err = process.readAllStandardError();
    run.exitCode = process.exitCode();
    run.ended = true;
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    return run;
}

QJsonObject readConfig(const UserHome& home)
{
    return QJsonDocument::fromJson(readFile(home.configFile())).object();
}

// A configuration as an older version or a user might have left it: credentials in plain text.
QByteArray configWith(const QByteArray& activeProfile, const QStringList& githubProfiles)
{
    QJsonObject profiles;
    for (const QString& name : githubProfiles) {
        profiles[name] = QJsonObject{
            {"providerType", "github"},
            {"credentials", QJsonObject{{"access_token", QString("gho_" + name + "Token")},
                                        {"owner", "someone"},
                                        {"repo", "elsewhere"}}},
            {"settings", QJsonObject{}}};
    }
    return QJsonDocument(QJsonObject{{"activeProfile", QString::fromUtf8(activeProfile)},
                                     {"profiles", profiles}})
        .toJson();
}

// A child process on a pseudo-terminal: its standard streams are the terminal's slave side, which
// is its controlling terminal, so Ctrl+C reaches it as a real terminal would send it. The test
// keeps the slave open too, to read the terminal's settings after the child has ended.
class PtyProcess {
public:
    PtyProcess() = default;
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    ~PtyProcess()
    {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        for (const int fd : {master, slave}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    bool start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment)
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::ptsname_r(master, name, sizeof name) != 0) {
            return false;
        }
        slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) {
            return false;
        }
        // Everything the child needs is made before fork: after it, only async-signal-safe calls.
        std::vector<std::string> args{program.toStdString()};
        for (const QString& argument : arguments) {
            args.push_back(argument.toStdString());
        }
        std::vector<std::string> env;
        for (const QString& entry : environment.toStringList()) {
            env.push_back(entry.toStdString());
        }
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        envp.reserve(env.size() + 1);
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);

        pid = ::fork();
        if (pid < 0) {
            return false;
        }
        if (pid == 0) {
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
                ::signal(signalNumber, SIG_DFL);
            }
            if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) {
                ::_exit(126);
            }
            for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
                ::dup2(slave, fd);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return true;
    }

    // Waits until `text` has been written after what an earlier wait found.
    bool waitFor(const QByteArray& text, int timeoutMs = RunTimeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const qsizetype found = output.indexOf(text, searchFrom);
            if (found >= 0) {
                searchFrom = found + text.size();
                return true;
            }
            if (deadline.hasExpired() || (exited && !readSome(0))) {
                return false;
            }
            readSome(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 100)));
            reap();
        }
    }

    bool type(const QByteArray& bytes) const
    {
        return ::write(master, bytes.constData(), static_cast<size_t>(bytes.size())) ==
               bytes.size();
    }

    std::optional<tcflag_t> localModes() const
    {
        termios settings{};
        if (::tcgetattr(slave, &settings) != 0) {
            return std::nullopt;
        }
        return settings.c_lflag;
    }

    bool echoes() const { return localModes().value_or(0) & ECHO; }

    bool waitForExit(int timeoutMs = RunTimeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!reap()) {
            if (deadline.hasExpired()) {
                return false;
            }
            readSome(20);
        }
        while (readSome(0)) {
        }
        return true;
    }

    pid_t processId() const { return pid; }
    int waitStatus() const { return status; }
    const QByteArray& transcript() const { return output; }

private:
    bool reap()
    {
        if (!exited && pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
        }
        return exited;
    }

    // Reads what the child wrote, waiting up to timeoutMs for it; false when nothing came.
    bool readSome(int timeoutMs)
    {
        pollfd entry{master, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0 || !(entry.revents & POLLIN)) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        output.append(buffer, n);
        return true;
    }

    int master = -1;
    int slave = -1;
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
    QByteArray output;
    qsizetype searchFrom = 0;
};

} // namespace

class ConsoleWizardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("QUORVEX_BINARY"), "QUORVEX_BINARY is not set");
        QVERIFY2(fake.start(), qPrintable(fake.errorString()));
    }

    void init() { fake.reset(); }

    void configured_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("transcript");
        QTest::addColumn<QString>("labels"); // empty: no setting stored
        QTest::addColumn<bool>("display");   // false: no display at all, not even offscreen

        QTest::newRow("with a label setting")
            << lines({"1", Token, Owner, Repo, "bug"}) << Menu + MenuPrompt + GithubQuestions
            << "bug" << true;
        QTest::newRow("without any display")
            << lines({"1", Token, Owner, Repo, "bug"}) << Menu + MenuPrompt + GithubQuestions
            << "bug" << false;
        // Blank answers to a required field ask again; to an optional setting they store nothing.
        QTest::newRow("blank answers")
            << lines({"1", "   ", "\t \t", Token, Owner, " ", Repo, "   "})
            << Menu + MenuPrompt + GithubHeading + TokenPrompt + FieldError + TokenPrompt +
                   FieldError + TokenPrompt + OwnerPrompt + RepoPrompt + FieldError + RepoPrompt +
                   SettingsHeading + LabelsPrompt
            << QString() << true;
        QTest::newRow("answers trimmed, CR LF line ends")
            << QByteArray("1\r\n  " + Token + "  \r\n\t" + Owner + " \r\n" + Repo +
                          "\r\n  bug, ui \r\n")
            << Menu + MenuPrompt + GithubQuestions << "bug, ui" << true;
    }

    void configured()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, transcript);
        QFETCH(QString, labels);
        QFETCH(bool, display);

        UserHome home;
        QVERIFY(home.isValid());
        const WizardRun run = runWizard(home, fake, input, display);

        QCOMPARE(run.out, Intro + transcript + Configured);
        QVERIFY2(run.ended && !run.crashed, run.err.constData());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());

        const QByteArray file = readFile(home.configFile());
        QVERIFY2(!file.contains(Token), "the token is stored in the clear");
        const QJsonObject config = QJsonDocument::fromJson(file).object();
        QCOMPARE(config["activeProfile"].toString(), QStringLiteral("github"));
        const QJsonObject profiles = config["profiles"].toObject();
        QCOMPARE(profiles.keys(), QStringList{"github"});
        const QJsonObject profile = profiles["github"].toObject();
        QCOMPARE(profile["providerType"].toString(), QStringLiteral("github"));
        QVERIFY(profile["credentials"]["access_token"].toString().startsWith("enc:v1:"));
        QCOMPARE(home.credential(profile, "access_token"), Token);
        QCOMPARE(home.credential(profile, "owner"), Owner);
        QCOMPARE(home.credential(profile, "repo"), Repo);
        const QJsonObject settings = profile["settings"].toObject();
        if (labels.isEmpty()) {
            QCOMPARE(settings, QJsonObject());
        } else {
            QCOMPARE(settings, (QJsonObject{{"default_labels", labels}}));
        }

        // The one probe went to the repository typed, with the token typed.
        const auto probes =
            fake.requests("GET", "^/repos/" + QString(Owner) + "/" + QString(Repo) + "/labels$");
        QCOMPARE(probes.size(), 1);
        QCOMPARE(probes[0].header("authorization"), "Bearer " + Token);
    }

    // A profile made from a pasted Jira token cannot renew it: before it is saved the user learns
    // that it lasts an hour and where to make a lasting one.
    void jiraTokenProfileIsToldItExpires()
    {
        UserHome home;
        QVERIFY(home.isValid());
        const WizardRun run =
            runWizard(home, fake,
                      lines({"2", FakeDefaults::jiraToken, FakeDefaults::jiraCloudId,
                             FakeDefaults::jiraProjectId, FakeDefaults::jiraTaskTypeId}));

        QCOMPARE(run.out,
                 Intro + Menu + MenuPrompt + JiraHeading + "Jira OAuth Access Token: " +
                     "Enter cloud_id:: Enter project_id:: Enter issue_type_id:: " + Validating +
                     Valid +
                     "\nNote: a Jira access token expires within an hour, and this profile has "
                     "no refresh token to renew it: it will stop working today.\n"
                     "For a lasting Jira profile, open Quorvex's settings (tray menu: Open "
                     "Profiles), press \"+ Add Adapter\" and choose Jira: it signs in through "
                     "your browser and keeps the profile renewed.\n" +
                     Saved + Complete);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains(FakeDefaults::jiraToken));
        const QJsonObject profile = readConfig(home)["profiles"].toObject()["jira"].toObject();
        QCOMPARE(home.credential(profile, "access_token"), QByteArray(FakeDefaults::jiraToken));
    }

    void validationFailed_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("kept");

        QTest::newRow("n drops it") << QByteArray("n") << false;
        QTest::newRow("empty line drops it") << QByteArray("") << false;
        QTest::newRow("yes in full drops it") << QByteArray("yes") << false;
        QTest::newRow("y keeps it") << QByteArray("y") << true;
        QTest::newRow("Y keeps it") << QByteArray("Y") << true;
    }

    void validationFailed()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, kept);

        UserHome home;
        QVERIFY(home.isValid());
        const WizardRun run =
            runWizard(home, fake, lines({"1", BadToken, Owner, Repo, "", answer}));

        const QByteArray asked = Intro + Menu + MenuPrompt + GithubQuestions + Validating + Invalid;
        QCOMPARE(run.out, asked + (kept ? Saved + Complete : Incomplete));
        QVERIFY2(run.ended && !run.crashed, run.err.constData());
        QCOMPARE(run.exitCode, kept ? 0 : 1);
        QCOMPARE(run.err, QByteArray());
        if (!kept) {
            QVERIFY2(!QFile::exists(home.configFile()), "a dropped profile was saved");
            return;
        }
        const QByteArray file = readFile(home.configFile());
        QVERIFY(!file.contains(BadToken));
        const QJsonObject config = QJsonDocument::fromJson(file).object();
        QCOMPARE(config["activeProfile"].toString(), QStringLiteral("github"));
        QCOMPARE(home.credential(config["profiles"]["github"].toObject(), "access_token"),
                 BadToken);
    }

    // A tracker out of reach is named with the reason the transport gave, as a notice names it.
    void unreachableTrackerNamesTheReason_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason"); // a pattern for the parenthesized reason

        QTest::newRow("connection refused") << "refused"
                                            << "Connection refused";
        QTest::newRow("certificate not trusted") << "untrusted"
                                                 << "certificate";
        QTest::newRow("no answer in time") << "stall"
                                           << "No progress for 1 seconds";
    }

    void unreachableTrackerNamesTheReason()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);

        // A port that was free a moment ago: nothing listens there now.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        if (fault == "stall") {
            fake.holdNext("GET", QStringLiteral("/labels$"), 60000);
        }
        const auto adjust = [&](QProcessEnvironment& env) {
            if (fault == "refused") {
                env.insert("QUORVEX_GITHUB_API_URL",
                           QStringLiteral("https://127.0.0.1:%1").arg(closedPort));
            } else if (fault == "untrusted") {
                env.remove("QUORVEX_EXTRA_CA_FILE");
            } else {
                env.insert("QUORVEX_STALL_TIMEOUT_MS", "1000");
            }
        };
        UserHome home;
        QVERIFY(home.isValid());
        const WizardRun run =
            runWizard(home, fake, lines({"1", Token, Owner, Repo, "", "n"}), true, adjust);
        fake.clearFailures();

        const QByteArray asked = Intro + Menu + MenuPrompt + GithubQuestions + Validating;
        QVERIFY2(run.out.startsWith(asked), run.out.constData());
        const QString said = QString::fromUtf8(run.out.mid(asked.size()));
        const QRegularExpression expected(
            QStringLiteral("\\AValidation failed: Failed to validate credentials: Request failed: "
                           "0 \\([^\n]*%1[^\n]*\\)\n")
                .arg(reason),
            QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(expected.match(said).hasMatch(), qPrintable(said));
        QVERIFY(!run.out.contains(Token));
        QCOMPARE(run.exitCode, 1);
    }

    // Only "y" or "Y" reconfigures; anything else leaves the file as it was, byte for byte.
    void leftUnchanged_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("current");

        const QByteArray github = configWith("github", {"github"});
        const QByteArray current = "Current profile: github (github)\n\n";
        QTest::newRow("yes in full") << github << QByteArray("yes") << current;
        QTest::newRow("empty line") << github << QByteArray("") << current;
        QTest::newRow("n") << github << QByteArray("n") << current;
        QTest::newRow(" y with a space") << github << QByteArray(" y") << current;
        QTest::newRow("active name without a profile") << configWith("gone", {}) << QByteArray("no")
                                                       << QByteArray("Current profile: gone\n\n");
    }

    void leftUnchanged()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, current);

        UserHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.writeConfig(config));
        const WizardRun run = runWizard(home, fake, lines({answer}));

        QCOMPARE(run.out,
                 Intro + "Existing configuration found.\n" + current + Reconfigure + Unchanged);
        QVERIFY2(run.ended && !run.crashed, run.err.constData());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(readFile(home.configFile()), config);
        QCOMPARE(fake.requests().size(), 0);
    }

    // A config.json the program cannot read is named with its fault, and stays as it is: a
    // profile saved over it would replace everything else in it with defaults.
    void unreadableConfig_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("reason");

        QByteArray wrongType = configWith("github", {"github"});
        wrongType.replace("\"someone\"", "5");
        QTest::newRow("a number where a string goes")
            << wrongType
            << QByteArray("profiles.github.credentials.owner: must be a string, not a number");
        // A token in the wrong place is not shown back.
        QTest::newRow("token as the storage mode")
            << QByteArray("{\"storageMode\": \"ghp_Secret123\"}")
            << QByteArray("storageMode: must be \"localOnly\", \"onlineOnly\" or \"both\"");
        QTest::newRow("token as the credentials")
            << QByteArray("{\"profiles\": {\"github\": {\"credentials\": \"ghp_Secret123\"}}}")
            << QByteArray("profiles.github.credentials: must be an object, not a string");
        QTest::newRow("unterminated token")
            << QByteArray("{\"profiles\": {\"github\": {\"credentials\": {\"access_token\": "
                          "\"ghp_Secret123\n}}}}")
            << QByteArray("parse error at line 2, column 0: syntax error while parsing value - "
                          "invalid string: control character U+000A (LF) must be escaped to "
                          "\\u000A or \\n");
        QTest::newRow("truncated JSON")
            << QByteArray("{\n  \"activeProfile\": \"github\",\n  \"profiles\": {\n")
            << QByteArray("parse error at line 4, column 1: syntax error while parsing object "
                          "key - unexpected end of input; expected string literal");
    }

    void unreadableConfig()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, reason);

        UserHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.writeConfig(config));
        const WizardRun run = runWizard(home, fake, lines({"y", "1", Token, Owner, Repo, ""}));

        QCOMPARE(run.out, Intro + "config.json could not be read: " + reason +
                              "\nThe file was left unchanged: correct it, or move it away to "
                              "start afresh, then run the wizard again.\n" +
                              Incomplete);
        QVERIFY2(run.ended && !run.crashed, run.err.constData());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.err.contains("Secret"), run.err.constData());
        QCOMPARE(readFile(home.configFile()), config);
        QCOMPARE(fake.requests().size(), 0);
    }

    // The input ends wherever the wizard waits: it ends as incomplete, saves nothing and does not
    // keep asking.
    void endOfInput_data()
    {
        QTest::addColumn<QByteArray>("config"); // empty: no file
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("transcript");

        QTest::newRow("at the menu") << QByteArray() << QByteArray() << Menu + MenuPrompt;
        QTest::newRow("at the menu after a wrong choice")
            << QByteArray() << lines({"9"}) << Menu + MenuPrompt + MenuError + MenuPrompt;
        QTest::newRow("at a required field")
            << QByteArray() << lines({"1", Token})
            << Menu + MenuPrompt + GithubHeading + TokenPrompt + OwnerPrompt;
        QTest::newRow("at a required field asked again")
            << QByteArray() << lines({"1", "  "})
            << Menu + MenuPrompt + GithubHeading + TokenPrompt + FieldError + TokenPrompt;
        QTest::newRow("at the optional setting") << QByteArray() << lines({"1", Token, Owner, Repo})
                                                 << Menu + MenuPrompt + GithubQuestions;
        QTest::newRow("at the save-anyway question")
            << QByteArray() << lines({"1", BadToken, Owner, Repo, ""})
            << Menu + MenuPrompt + GithubQuestions + Validating + Invalid;
        QTest::newRow("at the reconfigure question")
            << configWith("github", {"github"}) << QByteArray()
            << "Existing configuration found.\nCurrent profile: github (github)\n\n" + Reconfigure;
    }

    void endOfInput()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, transcript);

        UserHome home;
        QVERIFY(home.isValid());
        if (!config.isEmpty()) {
            QVERIFY(home.writeConfig(config));
        }
        const WizardRun run = runWizard(home, fake, input);

        QCOMPARE(run.out, Intro + transcript + Incomplete);
        QVERIFY2(run.ended && !run.crashed, run.err.constData());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QByteArray());
        if (config.isEmpty()) {
            QVERIFY2(!QFile::exists(home.configFile()), "something was saved");
        } else {
            QCOMPARE(readFile(home.configFile()), config);
        }
    }

    // A leading integer chooses; anything else asks again. The choice here is Jira, whose first
    // question then meets the end of input.
    void menuSelection_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("errors");

        QTest::newRow("2") << lines({"2"}) << 0;
        QTest::newRow("leading space") << lines({" 2"}) << 0;
        QTest::newRow("trailing letters") << lines({"2x"}) << 0;
        QTest::newRow("sign") << lines({"+2"}) << 0;
        QTest::newRow("0, 4, word, empty line, then 2") << lines({"0", "4", "abc", "", "2"}) << 4;
        QTest::newRow("negative, then 2") << lines({"-2", "2"}) << 1;
        // 2^32 + 2 would be taken for 2 if the number were cut to an int.
        QTest::newRow("beyond int, then 2") << lines({"4294967298", "2"}) << 1;
        QTest::newRow("beyond long, then 2") << lines({"99999999999999999999999", "2"}) << 1;
    }

    void menuSelection()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, errors);

        UserHome home;
        QVERIFY(home.isValid());
        const WizardRun run = runWizard(home, fake, input);

        QByteArray menu = Menu;
        for (int i = 0; i < errors; ++i) {
            menu += MenuPrompt + MenuError;
        }
        QCOMPARE(run.out, Intro + menu + MenuPrompt + JiraHeading +
                              "Jira OAuth Access Token: " + Incomplete);
        QVERIFY2(run.ended && !run.crashed, run.err.constData());
        QCOMPARE(run.exitCode, 1);
    }

    // The profile the wizard saved becomes active, also when another GitHub profile sorts before
    // "github"; other profiles stay.
    void savedProfileBecomesActive_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("prelude");

        QTest::newRow("another one active, reconfigured")
            << configWith("a-team", {"a-team"}) << QByteArray("y\n");
        QTest::newRow("none active") << configWith("", {"a-team", "b-side"}) << QByteArray();
    }

    void savedProfileBecomesActive()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, prelude);

        UserHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.writeConfig(config));
        const WizardRun run = runWizard(home, fake, prelude + lines({"1", Token, Owner, Repo, ""}));

        const QByteArray asked =
            prelude.isEmpty()
                ? QByteArray()
                : "Existing configuration found.\nCurrent profile: a-team (github)\n\n" +
                      Reconfigure;
        QCOMPARE(run.out, Intro + asked + Menu + MenuPrompt + GithubQuestions + Configured);
        QCOMPARE(run.exitCode, 0);

        const QJsonObject saved = readConfig(home);
        QCOMPARE(saved["activeProfile"].toString(), QStringLiteral("github"));
        const QJsonObject before = QJsonDocument::fromJson(config).object()["profiles"].toObject();
        const QJsonObject profiles = saved["profiles"].toObject();
        QCOMPARE(profiles.size(), before.size() + 1);
        for (const QString& name : before.keys()) {
            const QString token = before[name]["credentials"]["access_token"].toString();
            QCOMPARE(home.credential(profiles[name].toObject(), "access_token"), token.toUtf8());
        }
        QCOMPARE(home.credential(profiles["github"].toObject(), "access_token"), Token);
    }

    // On a terminal the token is not echoed, and the echo is on again at the next question.
    void terminalHidesToken()
    {
        UserHome home;
        QVERIFY(home.isValid());
        PtyProcess wizard;
        tcflag_t initial = 0;
        startAtTokenPrompt(wizard, home, &initial);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Off before the prompt shows, so nothing typed once it is visible is echoed.
        QVERIFY2(!wizard.echoes(), "echo still on when the token prompt shows");
        QVERIFY(wizard.type(Token + "\n"));
        QVERIFY2(wizard.waitFor(OwnerPrompt), wizard.transcript().constData());
        QVERIFY(wizard.echoes());
        QVERIFY(wizard.type(Owner + "\n"));
        QVERIFY2(wizard.waitFor(RepoPrompt), wizard.transcript().constData());
        QVERIFY(wizard.type(Repo + "\n"));
        QVERIFY2(wizard.waitFor(LabelsPrompt), wizard.transcript().constData());
        QVERIFY(wizard.type("\n"));
        QVERIFY2(wizard.waitForExit(), wizard.transcript().constData());

        QVERIFY(WIFEXITED(wizard.waitStatus()));
        QCOMPARE(WEXITSTATUS(wizard.waitStatus()), 0);
        QVERIFY2(wizard.transcript().contains(Owner), "typed answers should echo");
        QVERIFY2(!wizard.transcript().contains(Token), wizard.transcript().constData());
        QCOMPARE(wizard.localModes().value_or(0), initial);
        QCOMPARE(readConfig(home)["activeProfile"].toString(), QStringLiteral("github"));
    }

    // However the wizard ends while the token is asked for, the terminal echoes again.
    void terminalEchoRestored_data()
    {
        QTest::addColumn<QByteArray>("keys");  // typed at the token prompt; empty: SIGTERM
        QTest::addColumn<int>("signalNumber"); // 0: ends by itself, as incomplete

        QTest::newRow("Ctrl+C") << QByteArray("\x03") << int(SIGINT);
        QTest::newRow("SIGTERM") << QByteArray() << int(SIGTERM);
        QTest::newRow("Ctrl+D, end of input") << QByteArray("\x04") << 0;
    }

    void terminalEchoRestored()
    {
        QFETCH(QByteArray, keys);
        QFETCH(int, signalNumber);

        UserHome home;
        QVERIFY(home.isValid());
        PtyProcess wizard;
        tcflag_t initial = 0;
        startAtTokenPrompt(wizard, home, &initial);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(!wizard.echoes());
        if (keys.isEmpty()) {
            QCOMPARE(::kill(wizard.processId(), SIGTERM), 0);
        } else {
            QVERIFY(wizard.type(keys));
        }
        QVERIFY2(wizard.waitForExit(), wizard.transcript().constData());

        if (signalNumber != 0) {
            QVERIFY2(WIFSIGNALED(wizard.waitStatus()), wizard.transcript().constData());
            QCOMPARE(WTERMSIG(wizard.waitStatus()), signalNumber);
        } else {
            QVERIFY(WIFEXITED(wizard.waitStatus()));
            QCOMPARE(WEXITSTATUS(wizard.waitStatus()), 1);
            QVERIFY(wizard.waitFor("Configuration incomplete."));
        }
        QCOMPARE(wizard.localModes().value_or(0), initial);
        QVERIFY(!QFile::exists(home.configFile()));
    }

    // Answers pasted together on a terminal all arrive, also across the secret prompt whose echo
    // switches come between them.
    void answersTypedAhead_data()
    {
        QTest::addColumn<QByteArrayList>("steps"); // a prompt to wait for, then what is pasted
        QTest::addColumn<bool>("tokenHidden");     // pasted only once echo was off

        QTest::newRow("token and owner at the token prompt")
            << QByteArrayList{MenuPrompt, "1\n",       TokenPrompt,  lines({Token, Owner}),
                              RepoPrompt, Repo + "\n", LabelsPrompt, "bug\n"}
            << true;
        QTest::newRow("every answer at the token prompt")
            << QByteArrayList{MenuPrompt, "1\n", TokenPrompt, lines({Token, Owner, Repo, "bug"})}
            << true;
        QTest::newRow("choice and token at the menu")
            << QByteArrayList{MenuPrompt, lines({"1", Token}), OwnerPrompt,
                              lines({Owner, Repo, "bug"})}
            << false;
    }

    void answersTypedAhead()
    {
        QFETCH(QByteArrayList, steps);
        QFETCH(bool, tokenHidden);

        UserHome home;
        QVERIFY(home.isValid());
        PtyProcess wizard;
        QVERIFY(wizard.start(qEnvironmentVariable("QUORVEX_BINARY"), {"--console"},
                             home.environment(fake)));
        const tcflag_t initial = wizard.localModes().value_or(0);
        for (qsizetype i = 0; i + 1 < steps.size(); i += 2) {
            QVERIFY2(wizard.waitFor(steps[i]), wizard.transcript().constData());
            QVERIFY(wizard.type(steps[i + 1]));
        }
        QVERIFY2(wizard.waitForExit(), wizard.transcript().constData());

        QVERIFY(WIFEXITED(wizard.waitStatus()));
        QCOMPARE(WEXITSTATUS(wizard.waitStatus()), 0);
        QVERIFY2(wizard.transcript().contains("Configuration complete!"),
                 wizard.transcript().constData());
        if (tokenHidden) {
            QVERIFY2(!wizard.transcript().contains(Token), wizard.transcript().constData());
        }
        QCOMPARE(wizard.localModes().value_or(0), initial);
        const QJsonObject profile = readConfig(home)["profiles"].toObject()["github"].toObject();
        QCOMPARE(home.credential(profile, "access_token"), Token);
        QCOMPARE(home.credential(profile, "owner"), Owner);
        QCOMPARE(home.credential(profile, "repo"), Repo);
        QCOMPARE(profile["settings"].toObject(), (QJsonObject{{"default_labels", "bug"}}));
    }

private:
    // Starts the wizard on a terminal that echoes and chooses GitHub; `initial` gets the
    // terminal's local modes from before the start.
    void startAtTokenPrompt(PtyProcess& wizard, const UserHome& home, tcflag_t* initial)
    {
        QVERIFY(wizard.start(qEnvironmentVariable("QUORVEX_BINARY"), {"--console"},
                             home.environment(fake)));
        const std::optional<tcflag_t> modes = wizard.localModes();
        QVERIFY(modes && (*modes & ECHO));
        *initial = *modes;
        QVERIFY2(wizard.waitFor(MenuPrompt), wizard.transcript().constData());
        QVERIFY(wizard.type("1\n"));
        QVERIFY2(wizard.waitFor(TokenPrompt), wizard.transcript().constData());
    }

    FakeTracker fake;
};

QTEST_GUILESS_MAIN(ConsoleWizardTest)
#include "ConsoleWizardTest.moc"
