// Links on this desktop: `parvel <link>` hands a parvel: link to the running
// instance (one per data folder, over an owner-only local socket) and the
// host's deep-link channel delivers it to the App. Tested on the hand-off
// itself, through the composed app with a real second `parvel` and a link the
// user confirms, and through a running `parvel` opening the news page.
#include "DeepLinkHostChannel.h"
#include "InstanceHandOff.h"
#include "SchemeHandlerEntry.h"

#include "app/ComposedApp.h"
#include "support/HostProcess.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>

#include <thread>

namespace
{

// Hands the links over from another thread, as a second process would (the
// running one answers on this thread's event loop).
InstanceHandOff::Outcome handOverFromAnotherThread(const InstanceHandOff::Place &place, const QStringList &links)
{
    InstanceHandOff::Outcome outcome = InstanceHandOff::Outcome::failed;
    bool done = false;
    std::thread second([&] {
        InstanceHandOff later(place);
        outcome = later.claimOrHandOver(links, 5000);
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done; }, 10000);
    second.join();
    EXPECT_TRUE(finished);
    return outcome;
}

// A raw client that writes `message` and waits for the connection to end.
void sendRaw(const QString &socketPath, const QByteArray &message)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write(message);
    socket.flush();
    (void)QTest::qWaitFor([&] { return socket.state() != QLocalSocket::ConnectedState; }, 1000);
}

} // namespace

TEST(DeepLinkHandOff, LinksBecomeTheChannelsActions)
{
    const struct {
        const char *link;
        std::optional<QString> action;
    } cases[] = {
        {"parvel://shortcut/ask?prompt=Hi%20there", QStringLiteral("shortcut:parvel://shortcut/ask?prompt=Hi%20there")},
        {"parvel://openNews", QStringLiteral("openNews")},
        {"parvel://openNews/", QStringLiteral("openNews")},
        {"parvel://openChat/chat-17", QStringLiteral("openChat:chat-17")},
        {"parvel://personaChat/p1", QStringLiteral("personaChat:p1")},
        {"PARVEL://newChat", QStringLiteral("newChat")},
        {"https://example.org/shortcut/ask", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"parvel:", std::nullopt},
        {"parvel:///nothing", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InstanceHandOff::actionForLink(QString::fromUtf8(c.link)), c.action) << c.link;
    EXPECT_EQ(InstanceHandOff::linksIn({QStringLiteral("parvel"), QStringLiteral("--verbose"),
                                        QStringLiteral("parvel://openNews"), QStringLiteral("https://x.org")}),
              QStringList{QStringLiteral("parvel://openNews")});
}

TEST(DeepLinkHandOff, ALaterStartHandsOverOnlyOwnLinksAndTheFirstKeepsRunning)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const InstanceHandOff::Place place =
        InstanceHandOff::placeFor(runtime.path(), runtime.filePath(QStringLiteral("data")));
    InstanceHandOff first(place);
    ASSERT_EQ(first.claimOrHandOver({}), InstanceHandOff::Outcome::primary);
    // Only this user may connect.
    EXPECT_EQ(QFileInfo(place.socketPath).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    QStringList received;
    int shown = 0;
    QObject::connect(&first, &InstanceHandOff::linkReceived, [&](const QString &link) { received.append(link); });
    QObject::connect(&first, &InstanceHandOff::showRequested, [&] { ++shown; });

    // Before the host listens, the links wait.
    EXPECT_EQ(handOverFromAnotherThread(place, {QStringLiteral("parvel://openNews")}),
              InstanceHandOff::Outcome::handedOver);
    EXPECT_TRUE(received.isEmpty());
    first.startDelivering();
    EXPECT_EQ(received, QStringList{QStringLiteral("parvel://openNews")});
    EXPECT_EQ(shown, 1);

    // A start without a link only brings the window forward.
    received.clear();
    EXPECT_EQ(handOverFromAnotherThread(place, {}), InstanceHandOff::Outcome::handedOver);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(shown, 2);

    // Whatever another process writes, only links of the app's own scheme
    // pass, and a message past the cap is dropped whole.
    sendRaw(place.socketPath, "parvel-open\nlink https://example.org/x\nlink file:///etc/passwd\n"
                              "link parvel://openChat/c1\nend\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 3000));
    EXPECT_EQ(received, QStringList{QStringLiteral("parvel://openChat/c1")});
    received.clear();
    sendRaw(place.socketPath,
            "parvel-open\nlink parvel://openNews\n" + QByteArray(InstanceHandOff::kMaxMessageBytes, 'x') + "\nend\n");
    sendRaw(place.socketPath, "hello\nlink parvel://openNews\nend\n");
    QTest::qWait(300);
    EXPECT_TRUE(received.isEmpty());
}

// The lock goes with its owner: once the running one has ended, or left its
// lock file and socket behind when it crashed, the next start runs the app.
TEST(DeepLinkHandOff, AStartAfterTheRunningOneEndedOrCrashedRunsTheApp)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const InstanceHandOff::Place place =
        InstanceHandOff::placeFor(runtime.path(), runtime.filePath(QStringLiteral("data")));
    {
        InstanceHandOff first(place);
        ASSERT_EQ(first.claimOrHandOver({}), InstanceHandOff::Outcome::primary);
    }
    {
        InstanceHandOff next(place);
        EXPECT_EQ(next.claimOrHandOver({}, 500), InstanceHandOff::Outcome::primary);
    }
    // What a crash leaves: a lock file naming an owner that is gone, and the socket's path.
    QFile lock(place.lockPath);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write("999999\nparvel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    QFile socketLeftover(place.socketPath);
    ASSERT_TRUE(socketLeftover.open(QIODevice::WriteOnly));
    socketLeftover.close();
    InstanceHandOff afterCrash(place);
    ASSERT_EQ(afterCrash.claimOrHandOver({}, 500), InstanceHandOff::Outcome::primary);
    // And it is the one later starts reach.
    QStringList received;
    QObject::connect(&afterCrash, &InstanceHandOff::linkReceived, [&](const QString &link) { received.append(link); });
    afterCrash.startDelivering();
    EXPECT_EQ(handOverFromAnotherThread(place, {QStringLiteral("parvel://openNews")}),
              InstanceHandOff::Outcome::handedOver);
    EXPECT_EQ(received, QStringList{QStringLiteral("parvel://openNews")});
}

// `parvel <link>` with no Parvel running starts one with the link as its
// launch action, handed out once; a link that names no action is skipped.
TEST(DeepLinkHandOff, TheLaunchLinkIsTheAppsInitialActionOnce)
{
    DeepLinkHostChannel links({QStringLiteral("parvel:///nothing"), QStringLiteral("parvel://openChat/c9")});
    const MethodChannel app(DeepLinkHostChannel::channelName, ChannelSide::App);
    const MethodResult first = TestUtil::await(app.invokeMethod(QStringLiteral("getInitialAction")));
    ASSERT_TRUE(first.isSuccess());
    EXPECT_EQ(first.value.toString(), QStringLiteral("openChat:c9"));
    const MethodResult again = TestUtil::await(app.invokeMethod(QStringLiteral("getInitialAction")));
    ASSERT_TRUE(again.isSuccess());
    EXPECT_FALSE(again.value.isValid());
}

TEST(DeepLinkHandOff, TheDesktopEntryNamesTheSchemeAndKeepsTheUsersOwnDefault)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exe = TestPaths::hostExecutable();
    const QString mimeApps = dir.filePath(QStringLiteral("config/mimeapps.list"));
    QDir().mkpath(dir.filePath(QStringLiteral("config")));
    {
        QFile list(mimeApps);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                   "text/html=browser.desktop\n");
    }
    const SchemeHandlerEntry entry(dir.filePath(QStringLiteral("applications")), mimeApps, exe);
    ASSERT_EQ(entry.install(), std::nullopt);
    QFile written(entry.entryPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("MimeType=x-scheme-handler/parvel;"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + exe + QStringLiteral("\" %u"))) << text.toStdString();
    const auto listText = [&] {
        QFile list(mimeApps);
        return list.open(QIODevice::ReadOnly) ? QString::fromUtf8(list.readAll()) : QString();
    };
    EXPECT_EQ(listText(), QStringLiteral("[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                                         "x-scheme-handler/parvel=parvel.desktop\ntext/html=browser.desktop\n"));
    // A handler the user chose stays theirs.
    {
        QFile list(mimeApps);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\nx-scheme-handler/parvel=other.desktop\n");
    }
    ASSERT_EQ(entry.install(), std::nullopt);
    EXPECT_EQ(listText(), QStringLiteral("[Default Applications]\nx-scheme-handler/parvel=other.desktop\n"));
}

// The composed app as the running instance (the host's hand-off and channel
// beside it, as parvel wires them), a real second `parvel <link>`, and the
// user's answer in the window.
class DeepLinkJoin : public ComposedApp
{
protected:
    void SetUp() override
    {
        ComposedApp::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        place = InstanceHandOff::placeFor(runtime.path(), home.filePath(QStringLiteral("data/Parvel/Parvel")));
    }
    void TearDown() override
    {
        qunsetenv("XDG_RUNTIME_DIR");
        ComposedApp::TearDown();
    }

    // `parvel <link>` as a person runs it; true when it handed over and ended.
    bool runSecond(const QString &link)
    {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.start(TestPaths::hostExecutable(), {link});
        if (!second.waitForStarted(10000)) return false;
        const bool ended = QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000);
        if (!ended) second.kill();
        secondError = QString::fromUtf8(second.readAllStandardError());
        return ended && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }

    int oneShotRequests() const
    {
        int n = 0;
        for (const FakeHttpServer::Request &r : server.requests())
            n += r.path.endsWith(QLatin1String("/chat/completions")) && r.body.contains("Reply concisely") ? 1 : 0;
        return n;
    }

    // The confirmation is a popup: an object of the window, not an item.
    bool linkDialogOpen() const
    {
        for (QObject *dialog : view->contentItem()->findChildren<QObject *>(QStringLiteral("homeLinkConfirmDialog")))
            if (dialog->property("opened").toBool()) return true;
        return false;
    }
    QQuickItem *linkDialogButton(const QString &text) const
    {
        return linkDialogOpen() ? QuickItems::findShownWith(view->contentItem(), "text", text) : nullptr;
    }

    QTemporaryDir runtime;
    InstanceHandOff::Place place;
    QString secondError;
};

TEST_F(DeepLinkJoin, ASecondStartsLinkRunsOnlyOnceTheUserConfirmsIt)
{
    server.route("POST", QStringLiteral("/v1/chat/completions"), [](const FakeHttpServer::Request &r) {
        if (r.body.contains("\"stream\":false"))
            return FakeHttpServer::Response::json(
                R"({"choices":[{"index":0,"message":{"role":"assistant","content":"  Six times seven is 42.  "}}]})");
        return ComposedAppSupport::streamedReply({"Hello"});
    });
    startApp();
    if (HasFatalFailure()) return;
    connectJan(true);
    if (HasFatalFailure()) return;

    InstanceHandOff handOff(place);
    ASSERT_EQ(handOff.claimOrHandOver({}), InstanceHandOff::Outcome::primary);
    DeepLinkHostChannel links({});
    QObject::connect(&handOff, &InstanceHandOff::linkReceived, &links, &DeepLinkHostChannel::deliver);
    handOff.startDelivering();

    const QString link = QStringLiteral("parvel://shortcut/ask?prompt=What%20is%206%20times%207%3F");
    // Declined: nothing reaches the model.
    ASSERT_TRUE(runSecond(link)) << secondError.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return linkDialogOpen(); }, 15000));
    QQuickItem *cancel = linkDialogButton(QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    QuickItems::click(*view, cancel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linkDialogOpen(); }, 5000));
    QTest::qWait(500);
    EXPECT_EQ(oneShotRequests(), 0) << "a link ran without the user's yes";

    // Confirmed: the one-shot question goes to the server and the answer shows.
    ASSERT_TRUE(runSecond(link)) << secondError.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return linkDialogOpen(); }, 15000));
    EXPECT_NE(QuickItems::findShownWith(view->contentItem(), "text",
                                        QStringLiteral("A link asks to run this action:\n") + link),
              nullptr);
    EXPECT_EQ(oneShotRequests(), 0);
    QQuickItem *go = linkDialogButton(QStringLiteral("Continue"));
    ASSERT_NE(go, nullptr);
    QuickItems::click(*view, go);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("shortcutResultText") != nullptr; }, 20000));
    EXPECT_EQ(shown("shortcutResultText")->property("text").toString(), QStringLiteral("Six times seven is 42."));
    EXPECT_EQ(oneShotRequests(), 1);
    const nlohmann::ordered_json sent = [&] {
        for (const FakeHttpServer::Request &r : server.requests())
            if (r.body.contains("Reply concisely")) return nlohmann::ordered_json::parse(r.body.toStdString());
        return nlohmann::ordered_json();
    }();
    EXPECT_EQ(sent["model"], kModel);
    EXPECT_EQ(sent["messages"].back()["content"], "What is 6 times 7?");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Six times seven is 42."));
    QQuickItem *done = QuickItems::findShown(view->contentItem(), "shortcutResultDone");
    ASSERT_NE(done, nullptr);
    QuickItems::click(*view, done);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("shortcutResultText") == nullptr; }, 5000));
}

// The whole road in the real program: a running `parvel`, and a second one
// started with the news link, which ends at once while the first opens the
// news page; a second start without a link opens no second window.
TEST(DeepLinkHost, ARunningParvelOpensTheNewsPageFromASecondStart)
{
    HostProcess first(TestPaths::hostExecutable());
    ASSERT_TRUE(first.isValid());
    // A user past the welcome wizard, so the home screen takes the link.
    ASSERT_TRUE(first.addSettings(
        {{QStringLiteral("hasCompletedOnboarding"), true}, {QStringLiteral("fullWidthAssistantNudgeShown"), true}}));
    ASSERT_TRUE(first.addPreferences({{QStringLiteral("first_chat_name_asked"), true}}));
    first.environment().insert(QStringLiteral("PARVEL_REPORT_SHOWN"), QStringLiteral("1"));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return first.outputSoFar().contains(QStringLiteral("shown item: homeSettingsButton")); }, 90000))
        << first.outputSoFar().right(2000).toStdString();
    const auto runSecond = [&](const QStringList &arguments) {
        QProcess second;
        second.setProcessEnvironment(first.environment());
        second.start(TestPaths::hostExecutable(), arguments);
        if (!second.waitForStarted(10000)) return -1;
        if (!QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000)) {
            second.kill();
            return -2;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -3;
    };
    EXPECT_EQ(runSecond({QStringLiteral("parvel://openNews")}), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return first.outputSoFar().contains(QStringLiteral("shown text: News briefing")); }, 20000))
        << first.outputSoFar().right(2000).toStdString();
    EXPECT_EQ(runSecond({}), 0) << "a second window on the same data";

    // The start registered the program for parvel: links.
    QFile entry(first.dataDir() + QStringLiteral("/../../applications/parvel.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("MimeType=x-scheme-handler/parvel;"));
    EXPECT_TRUE(first.terminate(30000));
    EXPECT_EQ(first.exitCode(), 0);
}
