#pragma once

// The app as ./run starts it (the `parvel` launcher and its host library), in
// a window on the X display the benchmark runs under (scripts/bench.sh gives
// it an Xvfb of desktop size), driven as a person drives it: what the window
// shows is read from PARVEL_REPORT_SHOWN's lines, clicks and keys go through
// xdotool. Frames are counted from the scene graph's own timing lines
// (QSG_RENDER_TIMING): each frame the GUI thread prepares ("Frame prepared")
// and each frame the render thread draws ("frame rendered"), which also
// counts the frames a render-thread animator draws without the GUI thread.
// CPU is read per thread from /proc/PID/task/TID/stat, each thread by its
// name: `top -H` shows the whole process on the main thread's row.

#include "BenchHost.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>
#include <unistd.h>

namespace BenchWindow
{

// CPU time (ms) of a process's threads, by what they do.
struct ThreadCpu {
    double guiMs = 0;      // the main thread, where QML runs
    double renderMs = 0;   // the scene graph's render thread ("QSGRenderThread")
    double rendererMs = 0; // the software renderer's threads (Mesa's "llvmpipe-N")
    double otherMs = 0;
    int rendererThreads = 0;
    double totalMs() const { return guiMs + renderMs + rendererMs + otherMs; }
    ThreadCpu since(const ThreadCpu &before) const
    {
        return {guiMs - before.guiMs, renderMs - before.renderMs, rendererMs - before.rendererMs,
                otherMs - before.otherMs, rendererThreads};
    }
};

inline ThreadCpu threadCpu(qint64 pid)
{
    ThreadCpu cpu;
    BenchHost::forEachThreadCpu(pid, [&](bool main, const QString &name, double ms) {
        if (main) {
            cpu.guiMs += ms;
        } else if (name.startsWith(QLatin1String("QSGRenderThread"))) {
            cpu.renderMs += ms;
        } else if (name.startsWith(QLatin1String("llvmpipe"))) {
            cpu.rendererMs += ms;
            ++cpu.rendererThreads;
        } else {
            cpu.otherMs += ms;
        }
    });
    return cpu;
}

// The machine's load over the last minute (/proc/loadavg).
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// Runs the event loop for `ms`, or until `done` holds.
inline void runFor(int ms, const std::function<bool()> &done = {})
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// The LM Studio-style server of bench/peers/rich-reply-server.py on
// 127.0.0.1: "long" in the message asks for a long rich reply, streamed at
// the given chunks per second.
class RichReplyServer
{
public:
    ~RichReplyServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool start(int chunksPerSecond, QString *error)
    {
        m_log = m_dir.filePath(QStringLiteral("server.jsonl"));
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral(PARVEL_SOURCE_DIR "/bench/peers/rich-reply-server.py"),
                         QStringLiteral("lmstudio"), QStringLiteral("0"), m_log, QString::number(chunksPerSecond)});
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        // Python may take seconds to start on a loaded machine: a quiet half
        // second is no failure, an ended process is.
        while (!out.contains('\n') && clock.elapsed() < 15000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(500);
            out += m_process.readAllStandardOutput();
        }
        static const QRegularExpression on(QStringLiteral(R"(mock on (\d+))"));
        const auto match = on.match(QString::fromLatin1(out));
        if (!match.hasMatch()) {
            *error = QStringLiteral("the reply server did not start (python3?)");
            return false;
        }
        m_port = match.captured(1).toInt();
        return true;
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Replies (not the background title and memory requests) begun and finished so far.
    int repliesBegun() const { return count(R"("event": "lms_history".*"background": false)"); }
    int repliesDone() const { return count(R"("event": "done")"); }

private:
    int count(const char *pattern) const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly)) return 0;
        const QRegularExpression re(QString::fromLatin1(pattern));
        int n = 0;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (re.match(QString::fromUtf8(line)).hasMatch()) ++n;
        return n;
    }
    QTemporaryDir m_dir;
    QString m_log;
    QProcess m_process;
    int m_port = 0;
};

// xdotool, run to its end; false when it failed.
inline bool xdotool(const QStringList &arguments, QString *out = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(15000)) return false;
    if (out) *out = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The app on a fresh home whose settings point at `serverUrl`, on the X
// display the benchmark has (DISPLAY), as the xcb platform draws it.
class WindowApp
{
public:
    explicit WindowApp(const QString &serverUrl, const QJsonObject &moreSettings = {})
    {
        QJsonObject settings{{QStringLiteral("hasCompletedOnboarding"), true},
                             {QStringLiteral("serverUrl"), serverUrl},
                             {QStringLiteral("selectedModel"), QStringLiteral("qwen3-8b")},
                             {QStringLiteral("fullWidthAssistantNudgeShown"), true}};
        for (auto it = moreSettings.begin(); it != moreSettings.end(); ++it)
            settings.insert(it.key(), it.value());
        const QString dataDir = m_home.filePath(QStringLiteral("data/Parvel/Parvel"));
        QDir().mkpath(dataDir);
        const QJsonObject prefs{
            {QStringLiteral("app_settings"), QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact))},
            {QStringLiteral("first_chat_name_asked"), true}};
        QFile file(dataDir + QStringLiteral("/preferences.json"));
        m_ready = file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(prefs).toJson()) > 0;
    }
    ~WindowApp()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool start(QString *error)
    {
        if (!m_ready) {
            *error = QStringLiteral("could not write the preferences");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("QT_QUICK_BACKEND"));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        QDir().mkpath(m_home.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Server scans probe this machine only, never the network around it.
        env.insert(QStringLiteral("PARVEL_TEST"), QStringLiteral("1"));
        env.insert(QStringLiteral("PARVEL_REPORT_SHOWN"), QStringLiteral("1"));
        env.insert(QStringLiteral("QSG_RENDER_TIMING"), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        m_process.start(BenchHost::hostExecutable(), {});
        if (!m_process.waitForStarted(30000)) {
            *error =
                QStringLiteral("could not start ") + BenchHost::hostExecutable() + QStringLiteral(" (build parvel)");
            return false;
        }
        return true;
    }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Reads what the app printed so far.
    void read()
    {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
        takeLines(m_out, [this](const QString &line) { onShownLine(line); });
        takeLines(m_err, [this](const QString &line) {
            if (line.contains(QLatin1String("syncAndRender: frame rendered")))
                ++m_rendered;
            else if (line.contains(QLatin1String("] Frame prepared")))
                ++m_prepared;
        });
    }
    qint64 framesRendered()
    {
        read();
        return m_rendered;
    }
    qint64 framesPrepared()
    {
        read();
        return m_prepared;
    }

    // The box of a named item ("item: name") or a text ("text: words") shown now.
    std::optional<QRect> shown(const QString &what)
    {
        read();
        const QString prefix = QStringLiteral("shown ") + what + QStringLiteral(" [");
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
            if (it.key().startsWith(prefix)) return it.value();
        return std::nullopt;
    }
    // Every shown box of that kind, top to bottom, within `inside` when given.
    QList<std::pair<QString, QRect>> shownAll(const QString &what, const QRect &inside = {})
    {
        read();
        const QString prefix = QStringLiteral("shown ") + what;
        QList<std::pair<QString, QRect>> out;
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
            if (it.key().startsWith(prefix) && (inside.isNull() || inside.contains(it.value().center())))
                out.append({it.key().mid(6), it.value()});
        std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
            return a.second.y() != b.second.y() ? a.second.y() < b.second.y() : a.second.x() < b.second.x();
        });
        return out;
    }
    std::optional<QRect> waitFor(const QString &what, int timeoutMs = 60000)
    {
        std::optional<QRect> box;
        runFor(timeoutMs, [&] {
            box = shown(what);
            return box.has_value() || !running();
        });
        return box;
    }
    bool waitUntilGone(const QString &what, int timeoutMs = 20000)
    {
        runFor(timeoutMs, [&] { return !shown(what).has_value(); });
        return !shown(what).has_value();
    }

    // The app's top-level window on the X server; empty until it is shown.
    QString window()
    {
        if (m_window.isEmpty()) {
            QString ids;
            if (xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(pid())},
                        &ids))
                m_window = ids.section(u'\n', 0, 0);
        }
        return m_window;
    }
    // A click in the middle of `box` (window coordinates). With no window
    // manager the keyboard goes where the pointer is, which stays there.
    bool click(const QRect &box)
    {
        const QPoint at = box.center();
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window(), QString::number(at.x()),
                        QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    bool clickShown(const QString &what, int timeoutMs = 30000)
    {
        const std::optional<QRect> box = waitFor(what, timeoutMs);
        return box && click(*box);
    }
    bool type(const QString &text)
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    bool key(const QString &keys) { return xdotool({QStringLiteral("key"), keys}); }
    bool resize(int width, int height)
    {
        return xdotool({QStringLiteral("windowsize"), window(), QString::number(width), QString::number(height)});
    }

private:
    static void takeLines(QByteArray &buffer, const std::function<void(const QString &)> &take)
    {
        qsizetype from = 0;
        for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n', from)) {
            take(QString::fromUtf8(buffer.constData() + from, end - from));
            from = end + 1;
        }
        buffer.remove(0, from);
    }
    void onShownLine(QString line)
    {
        const bool gone = line.startsWith(QStringLiteral("gone: "));
        if (gone) line = line.mid(6);
        if (!line.startsWith(QStringLiteral("shown "))) return;
        if (gone) {
            m_shown.remove(line);
            return;
        }
        static const QRegularExpression box(QStringLiteral(" \\[(-?\\d+) (-?\\d+) (\\d+) (\\d+)\\]$"));
        const QRegularExpressionMatch m = box.match(line);
        if (m.hasMatch())
            m_shown.insert(line, QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                       m.captured(4).toInt()));
    }

    QTemporaryDir m_home;
    bool m_ready = false;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
    qint64 m_rendered = 0;
    qint64 m_prepared = 0;
    QMap<QString, QRect> m_shown;
    QString m_window;
};

// What one span of the app's life cost: its frames and its threads' CPU.
struct Span {
    double seconds = 0;
    qint64 rendered = 0;
    qint64 prepared = 0;
    ThreadCpu cpu;
    double load = 0;
    double renderedPerSecond() const { return seconds > 0 ? double(rendered) / seconds : 0; }
    double preparedPerSecond() const { return seconds > 0 ? double(prepared) / seconds : 0; }
    // A thread group's share of one core, in percent.
    double percent(double ms) const { return seconds > 0 ? ms / (10.0 * seconds) : 0; }
};

inline Span measure(WindowApp &app, int ms)
{
    Span span;
    const qint64 rendered = app.framesRendered();
    const qint64 prepared = app.framesPrepared();
    const ThreadCpu before = threadCpu(app.pid());
    QElapsedTimer clock;
    clock.start();
    runFor(ms, [&] {
        app.read();
        return !app.running();
    });
    span.cpu = threadCpu(app.pid()).since(before);
    span.seconds = double(clock.elapsed()) / 1000.0;
    span.rendered = app.framesRendered() - rendered;
    span.prepared = app.framesPrepared() - prepared;
    span.load = loadAverage();
    return span;
}

} // namespace BenchWindow
