// A second start that hands its command word to a running Quorvex, against `quorvex --version`,
// the cheapest start there is: both as whole processes, timed in alternating pairs so that a drift
// of the machine's speed falls on both sides alike. Prints each side's median wall time and the
// median of the pairwise ratios (second start / --version).
//
// The running instance and every second start get private HOME, XDG_* and TMPDIR folders and no
// session bus; the word is --configure, which only shows the settings window again. It needs an
// X display, so that the second start meets what a user's would; from the source folder (BUILD
// is the build folder):
//
//   tests/support/with-xvfb.sh BUILD/bench/bench_hand_over [PAIRS] [QUORVEX]
//
// PAIRS defaults to 15 (after 2 pairs not counted); QUORVEX to the binary of this build.

#include "Median.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using quorvex::bench::median;

constexpr int WarmupPairs = 2;
constexpr int TimeoutMs = 60000;

QProcessEnvironment isolatedEnvironment(const QString& root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "run"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& [variable, folder] : folders) {
        const QString path = root + QLatin1Char('/') + QLatin1String(folder);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QLatin1String(variable), path);
    }
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + root + QStringLiteral("/no-session-bus"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    return environment;
}

// Wall milliseconds of one whole run, or a negative value when it did not end with exit code 0.
double timedRun(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(TimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(TimeoutMs);
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? QByteArray(argv[1]).toInt() : 15;
    const QString quorvex =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(QUORVEX_BINARY_PATH);
    if (pairs < 1 || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "usage: %s [PAIRS] [QUORVEX], with DISPLAY set\n", argv[0]);
        return 2;
    }

    QTemporaryDir root;
    const QProcessEnvironment environment = isolatedEnvironment(root.path());
    QProcess instance;
    instance.setProcessEnvironment(environment);
    instance.setProcessChannelMode(QProcess::MergedChannels);
    instance.start(quorvex, {});
    QByteArray log;
    const QDeadlineTimer deadline(TimeoutMs);
    while (!log.contains("Quorvex Ready")) {
        if (deadline.hasExpired() || !instance.waitForReadyRead(TimeoutMs)) {
            std::fprintf(stderr, "the first instance did not get ready:\n%s\n", log.constData());
            return 1;
        }
        log += instance.readAll();
    }

    std::vector<double> handOver;
    std::vector<double> version;
    std::vector<double> ratios;
    for (int i = 0; i < WarmupPairs + pairs; ++i) {
        const double a = timedRun(quorvex, {QStringLiteral("--configure")}, environment);
        const double b = timedRun(quorvex, {QStringLiteral("--version")}, environment);
        // What the instance writes must not fill its pipe.
        instance.waitForReadyRead(0);
        instance.readAll();
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a start failed (second start %.1f, --version %.1f)\n", a, b);
            return 1;
        }
        if (i >= WarmupPairs) {
            handOver.push_back(a);
            version.push_back(b);
            ratios.push_back(a / b);
        }
    }
    instance.terminate();
    instance.waitForFinished(TimeoutMs);

    std::printf("%d pairs: second start %.1f ms, --version %.1f ms (medians)\n", pairs,
                median(handOver), median(version));
    std::printf("second start / --version: %.2fx (median of the pairs; min %.2fx, max %.2fx)\n",
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
