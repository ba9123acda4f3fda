// The real start-up of the host executable, offscreen, in a fresh temporary home:
// the time to its first frame and the resident memory of the idle app once the
// splash is over and the shell is shown. Targets: first frame within 8 s on a
// loaded CI machine, idle RSS below 300 MB.
//
// The host is found next to this program's build folder (../bin/parvel), or
// where PARVEL_HOST_EXE points.
//
// Also start-up to the home list painted with 1,000 stored chats, against the
// same host showing its empty home in the same run. Target: at most 1.3x.
#include "BenchHost.h"
#include "BenchMain.h"
#include "models/ChatConversation.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"
#include "utils/Timestamp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace
{

using BenchHost::hostExecutable;
using BenchHost::residentKb;

// Reads the host's output until `needle` shows up in `text`; false on time-out or exit.
bool readUntil(QProcess &host, QString &text, QProcess::ProcessChannel channel, const QString &needle, int timeoutMs)
{
    host.setReadChannel(channel);
    while (!text.contains(needle)) {
        if (!host.waitForReadyRead(timeoutMs)) return false;
        text += QString::fromUtf8(host.readAll());
    }
    return true;
}

// A fresh home folder for one run of the host, and the environment that points it there.
QProcessEnvironment hostEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("PARVEL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    return env;
}

void BM_StartupToFirstFrameAndIdleMemory(benchmark::State &state)
{
    static const QRegularExpression frame(QStringLiteral(R"(first frame after (\d+) ms)"));
    double rssMbTotal = 0;
    double firstFrameMsTotal = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess host;
        host.setProcessEnvironment(hostEnvironment(home));
        host.start(hostExecutable(), {});
        if (!host.waitForStarted(30000)) {
            state.SkipWithError("the host did not start (build it, or set PARVEL_HOST_EXE)");
            return;
        }
        QString out;
        QString err;
        // The host first reports where its set-up time went, then the first frame.
        bool reported = readUntil(host, out, QProcess::StandardOutput, QStringLiteral("first frame after"), 60000);
        while (reported && !frame.match(out).hasMatch()) {
            reported = host.waitForReadyRead(60000);
            out += QString::fromUtf8(host.readAll());
        }
        if (!reported) {
            state.SkipWithError("no first frame reported");
            host.kill();
            host.waitForFinished();
            return;
        }
        const auto m = frame.match(out);
        const double firstFrameMs = m.hasMatch() ? m.captured(1).toDouble() : 0;
        // Idle: the splash has ended, the shell is shown and has settled.
        readUntil(host, err, QProcess::StandardError, QStringLiteral("splash finished"), 60000);
        QThread::msleep(1000);
        const qint64 rssKb = residentKb(host.processId());
        host.terminate();
        host.waitForFinished(30000);

        state.SetIterationTime(firstFrameMs / 1000.0);
        firstFrameMsTotal += firstFrameMs;
        rssMbTotal += double(rssKb) / 1024.0;
    }
    state.counters["first_frame_ms"] = benchmark::Counter(firstFrameMsTotal / double(state.iterations()));
    state.counters["idle_rss_mb"] = benchmark::Counter(rssMbTotal / double(state.iterations()));
}
BENCHMARK(BM_StartupToFirstFrameAndIdleMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Prepares `home` for a user past the welcome wizard (a fresh home starts
// with the wizard, which never shows the home screen) with `count`
// conversations in the chat database the host will open there.
void storeChatsForHost(const QTemporaryDir &home, int count)
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    // The host's names, so the standard data folder is the one it reads.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Parvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Parvel"));
    AppPaths::setRootForTesting(QString());
    DatabaseService::closeForTesting();
    {
        Preferences preferences(AppPaths::preferencesFile());
        preferences.setString(QStringLiteral("app_settings"), QStringLiteral(R"({"hasCompletedOnboarding":true})"));
    }
    {
        DatabaseService db;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < count; ++i) {
            const Timestamp at = Timestamp::fromMillisecondsSinceEpoch(now - qint64(i) * 3'600'000);
            ChatConversation c{.id = QStringLiteral("c%1").arg(i),
                               .title = QStringLiteral("Stored chat number %1").arg(i),
                               .createdAt = at,
                               .updatedAt = at};
            QCoro::waitFor(db.insertConversation(c));
        }
    }
    DatabaseService::closeForTesting();
    QCoreApplication::setOrganizationName(organisation);
    QCoreApplication::setApplicationName(application);
    if (previous.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}

struct HomeTimes {
    double firstFrameMs = -1;
    double homeShownMs = -1;
    double listPaintedMs = -1; // -1 when the list never showed rows
};

// Starts the host in `home` and reads when it showed its first frame, the home
// screen and (when `expectRows`) the home list with rows.
HomeTimes runHostToHome(const QTemporaryDir &home, bool expectRows, QString &error)
{
    static const QRegularExpression frame(QStringLiteral(R"(first frame after (\d+) ms)"));
    static const QRegularExpression shown(QStringLiteral(R"(home shown after (\d+) ms)"));
    static const QRegularExpression painted(QStringLiteral(R"(home list painted after (\d+) ms)"));
    QProcess host;
    host.setProcessEnvironment(hostEnvironment(home));
    host.start(hostExecutable(), {});
    HomeTimes times;
    if (!host.waitForStarted(30000)) {
        error = QStringLiteral("the host did not start (build it, or set PARVEL_HOST_EXE)");
        return times;
    }
    QString out;
    const QString needle = expectRows ? QStringLiteral("home list painted after") : QStringLiteral("home shown after");
    host.setReadChannel(QProcess::StandardOutput);
    while (!(out.contains(needle) && out.indexOf(QLatin1Char('\n'), out.indexOf(needle)) >= 0)) {
        if (!host.waitForReadyRead(60000)) break;
        out += QString::fromUtf8(host.readAll());
    }
    host.terminate();
    host.waitForFinished(30000);
    const auto read = [&out](const QRegularExpression &re) {
        const auto m = re.match(out);
        return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    times.firstFrameMs = read(frame);
    times.homeShownMs = read(shown);
    times.listPaintedMs = read(painted);
    if (times.homeShownMs < 0 || (expectRows && times.listPaintedMs < 0))
        error = QStringLiteral("the host never reported its home screen");
    return times;
}

// One empty home and one with 1,000 chats per iteration, alternating, so both
// see the same machine load.
void BM_StartupToHomeList(benchmark::State &state)
{
    constexpr int kChats = 1000;
    double emptyShown = 0;
    double emptyFirst = 0;
    double listPainted = 0;
    double fullFirst = 0;
    for (auto _ : state) {
        QString error;
        QTemporaryDir emptyHome;
        storeChatsForHost(emptyHome, 0);
        const HomeTimes empty = runHostToHome(emptyHome, false, error);
        QTemporaryDir fullHome;
        storeChatsForHost(fullHome, kChats);
        const HomeTimes full = error.isEmpty() ? runHostToHome(fullHome, true, error) : HomeTimes{};
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        emptyShown += empty.homeShownMs;
        emptyFirst += empty.firstFrameMs;
        listPainted += full.listPaintedMs;
        fullFirst += full.firstFrameMs;
        state.SetIterationTime(full.listPaintedMs / 1000.0);
    }
    const double n = double(state.iterations());
    state.counters["empty_first_frame_ms"] = emptyFirst / n;
    state.counters["empty_home_shown_ms"] = emptyShown / n;
    state.counters["chats1000_first_frame_ms"] = fullFirst / n;
    state.counters["chats1000_list_painted_ms"] = listPainted / n;
    // The target's ratio: the painted list against the empty home's first frame.
    state.counters["ratio_vs_empty_first_frame"] = emptyFirst > 0 ? listPainted / emptyFirst : 0;
    state.counters["ratio_vs_empty_home_shown"] = emptyShown > 0 ? listPainted / emptyShown : 0;
}
BENCHMARK(BM_StartupToHomeList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
