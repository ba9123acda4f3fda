#pragma once

// The host program on an X server of its own, as a person sees and drives it:
// what its window shows, read from the lines it prints with
// PARVEL_REPORT_SHOWN=1, and clicks and keys sent through xdotool.
#include "support/HostProcess.h"

#include <QMap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTest>

#include <optional>
#include <utility>

// What the window shows now, from the lines the program printed so far: each
// "shown …" line holds until its "gone: " line.
class ShownScreen
{
public:
    explicit ShownScreen(HostProcess &host) : m_host(host) {}

    std::optional<QRect> find(const QString &what)
    {
        read();
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
            if (it.key().startsWith(what + QStringLiteral(" ["))) return it.value();
        return std::nullopt;
    }
    // The first shown line that starts with `prefix`, and its box.
    std::optional<std::pair<QString, QRect>> findStarting(const QString &prefix)
    {
        read();
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
            if (it.key().startsWith(prefix)) return std::pair{it.key(), it.value()};
        return std::nullopt;
    }
    std::optional<QRect> waitFor(const QString &what, int timeoutMs = 60000)
    {
        std::optional<QRect> box;
        [[maybe_unused]] const bool shown = QTest::qWaitFor(
            [&] {
                box = find(what);
                return box.has_value() || m_host.processId() == 0;
            },
            timeoutMs);
        return box;
    }
    bool waitUntilGone(const QString &what, int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return !find(what).has_value(); }, timeoutMs);
    }

private:
    void read()
    {
        const QString &out = m_host.outputSoFar();
        static const QRegularExpression box(QStringLiteral(" \\[(-?\\d+) (-?\\d+) (\\d+) (\\d+)\\]$"));
        while (m_read < out.size()) {
            const qsizetype end = out.indexOf(u'\n', m_read);
            if (end < 0) break;
            QString line = out.mid(m_read, end - m_read);
            m_read = end + 1;
            const bool gone = line.startsWith(QStringLiteral("gone: "));
            if (gone) line = line.mid(6);
            if (!line.startsWith(QStringLiteral("shown "))) continue;
            if (gone) {
                m_shown.remove(line);
                continue;
            }
            const QRegularExpressionMatch m = box.match(line);
            if (m.hasMatch())
                m_shown.insert(line, QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                           m.captured(4).toInt()));
        }
    }

    HostProcess &m_host;
    qsizetype m_read = 0;
    QMap<QString, QRect> m_shown;
};

// xdotool, run to its end; false when it failed.
inline bool runXdotool(const QStringList &arguments, QString *out = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(15000)) return false;
    if (out) *out = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

class XdoPointer
{
public:
    explicit XdoPointer(qint64 pid) : m_pid(pid) {}
    bool findWindow()
    {
        return QTest::qWaitFor(
            [&] {
                QString ids;
                if (!runXdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                 QString::number(m_pid)},
                                &ids))
                    return false;
                m_window = ids.section(u'\n', 0, 0);
                return !m_window.isEmpty();
            },
            30000);
    }
    // A click in the middle of `box` (window coordinates).
    bool click(const QRect &box)
    {
        const QPoint at = box.center();
        return runXdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QString::number(at.x()),
                           QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    // Keys go where the pointer is, as with no window manager to give focus.
    bool key(const QString &keys) { return runXdotool({QStringLiteral("key"), keys}); }

private:
    qint64 m_pid;
    QString m_window;
};
