// The real start-up of the host executable, offscreen, in a fresh temporary home:
// the time to its first frame and the resident memory of the idle app once the
// splash is over and the shell is shown. Targets: first frame within 8 s on a
// loaded CI machine, idle RSS below 300 MB.
//
// The host is found next to this program's build folder (../bin/parvel), or
// where PARVEL_HOST_EXE points.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

namespace
{

QString hostExecutable()
{
    const QString given = qEnvironmentVariable("PARVEL_HOST_EXE");
    if (!given.isEmpty()) return given;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/parvel"));
}

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression rss(QStringLiteral(R"(VmRSS:\s+(\d+) kB)"));
    const auto m = rss.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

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

void BM_StartupToFirstFrameAndIdleMemory(benchmark::State &state)
{
    static const QRegularExpression frame(QStringLiteral(R"(first frame after (\d+) ms)"));
    double rssMbTotal = 0;
    double firstFrameMsTotal = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("PARVEL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        host.setProcessEnvironment(env);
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
