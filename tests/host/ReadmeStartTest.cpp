// The program as the README's ./run starts it: the built launcher, which loads
// lib/libparvel-host.so and finds the QML modules beside bin/ as an installed
// build does, on a real X server, with a home that has never seen the app.
// The test reads what the window shows (the program's own report of its
// texts and named items) and clicks and types through xdotool as a person.
#include "support/HostProcess.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <optional>

namespace
{

bool readmeStartHasXServer()
{
    return qEnvironmentVariableIsSet("PARVEL_TEST_OWN_X_SERVER");
}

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
bool runXdotool(const QStringList &arguments, QString *out = nullptr)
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

TEST(ReadmeStart, AFreshHomeShowsTheWizardThenAFileDialogOpensAndClosesAndCtrlQQuits)
{
    if (!readmeStartHasXServer()) GTEST_SKIP() << "runs on an X server of its own (ctest ReadmeStartOnXServer)";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) FAIL() << "xdotool is not installed";
    HostProcess host(TestPaths::hostExecutable(), /*freshHome=*/true);
    ASSERT_TRUE(host.isValid());
    // The user's own session: the window system the environment names.
    host.environment().remove(QStringLiteral("QT_QPA_PLATFORM"));
    host.environment().insert(QStringLiteral("PARVEL_REPORT_SHOWN"), QStringLiteral("1"));
    ASSERT_TRUE(host.start());
    ShownScreen screen(host);

    // The welcome wizard's first page.
    EXPECT_TRUE(screen.waitFor(QStringLiteral("shown text: Your setup"))) << host.errorSoFar().toStdString();
    ASSERT_TRUE(screen.waitFor(QStringLiteral("shown text: Download a model"))) << host.errorSoFar().toStdString();
    XdoPointer pointer(host.processId());
    ASSERT_TRUE(pointer.findWindow());

    // Skip both pages: the desktop shell with its rail.
    std::optional<QRect> settings;
    for (int i = 0; i < 4 && !settings; ++i) {
        const std::optional<QRect> skip = screen.waitFor(QStringLiteral("shown item: wizardSkip"), 10000);
        if (skip) ASSERT_TRUE(pointer.click(*skip));
        settings = screen.waitFor(QStringLiteral("shown item: railSettings"), 5000);
    }
    ASSERT_TRUE(settings) << host.outputSoFar().right(4000).toStdString();

    // Settings, Appearance, the wallpaper's picker: the file dialog.
    ASSERT_TRUE(pointer.click(*settings));
    const std::optional<QRect> appearance = screen.waitFor(QStringLiteral("shown item: settingsRow_appearance"));
    ASSERT_TRUE(appearance);
    ASSERT_TRUE(pointer.click(*appearance));
    const std::optional<QRect> pick = screen.waitFor(QStringLiteral("shown item: wallpaperPick"));
    ASSERT_TRUE(pick);
    ASSERT_TRUE(pointer.click(*pick));
    ASSERT_TRUE(screen.waitFor(QStringLiteral("shown item: fileDialogList")))
        << host.errorSoFar().right(4000).toStdString();

    // Escape closes it and the app goes on.
    ASSERT_TRUE(pointer.key(QStringLiteral("Escape")));
    EXPECT_TRUE(screen.waitUntilGone(QStringLiteral("shown item: fileDialogList")));
    EXPECT_TRUE(screen.find(QStringLiteral("shown item: wallpaperPick")));

    // Ctrl+Q quits the ordinary way.
    ASSERT_TRUE(pointer.key(QStringLiteral("ctrl+q")));
    ASSERT_TRUE(host.waitUntilFinished(60000));
    const QString err = host.standardError();
    EXPECT_FALSE(host.crashed()) << err.toStdString();
    EXPECT_EQ(host.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("👋 Quit: settings saved"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral(".qml:"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("not found"))) << err.toStdString();
}

} // namespace
