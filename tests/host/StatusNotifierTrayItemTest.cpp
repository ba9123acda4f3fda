/*
 * Tests the tray item over a real but private D-Bus session, with a fake watcher in the panel's
 * role. Most tests use one fixture that opens two connections to that bus, one for the item and
 * one for the panel, so registrations, property reads and menu calls travel as real messages. Both
 * ends live on the same thread, which is why calls are asynchronous and waits keep the event loop
 * turning. Two tests start the whole host program against the private bus instead of making an
 * item themselves. The last one uses an address with no bus behind it.
 */
#include "StatusNotifierTrayItem.h"
#include "AppDelegate.h"
#include "TrayLogo.h"
#include "support/HostProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPalette>
#include <QtEndian>

#include <optional>

namespace
{

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// The panel's side: the watcher items register with, and whether a host
// (the panel that draws them) is up.
class FakeWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Read through the exported property. Changing it sends nothing on the bus, so a test that
    // brings the host up must also emit the host signal.
    bool hostUp = true;
    QStringList registered;
    // Filled in step with `registered`: the caller's unique bus name for each service name it
    // passed.
    QStringList senders;

    bool isHostRegistered() const { return hostUp; }
    QStringList items() const { return registered; }
    int protocolVersion() const { return 0; }

    // When set, registrations wait for answer() (a slow panel).
    bool holdAnswers = false;
    // The connection is kept with the message because the reply is sent after the slot has
    // returned, when the call context is gone.
    QList<std::pair<QDBusConnection, QDBusMessage>> held;
    void answer()
    {
        for (const auto &[bus, call] : std::as_const(held))
            bus.send(call.createReply());
        // Emptied so that a second answer() does not reply twice to the same call.
        held.clear();
    }

public Q_SLOTS:
    // The slot's name is the D-Bus method name, since the object is exported with all its
    // contents; renaming it would break the call. message() and connection() are meaningful only
    // while a bus call is being handled.
    void RegisterStatusNotifierItem(const QString &service)
    {
        registered << service;
        senders << message().service();
        if (holdAnswers) {
            // Tells Qt not to send its automatic reply when the slot returns, so the caller stays
            // waiting until answer().
            setDelayedReply(true);
            held.append({connection(), message()});
        }
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    // Exported too, so emitting it from a test sends the signal over the bus to whoever listens.
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();
};

// Receives the menu's layout-changed signal.
class LayoutListener : public QObject
{
    Q_OBJECT
public:
    QList<uint> revisions;
public Q_SLOTS:
    // Connected by its text signature in SLOT(), so the parameter types must stay uint and int.
    // The second value, the parent id, is not recorded.
    void layoutUpdated(uint revision, int) { revisions << revision; }
};

class StatusNotifierTray : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The structures must be known to Qt's D-Bus type system before they can be sent or
        // decoded, so this comes before any item exists.
        registerStatusNotifierTypes();
        ASSERT_FALSE(bus.address().isEmpty())
            << "dbus-daemon (scripts/deps.sh) did not start: " << bus.errors().toStdString();
        // Two named connections give the item and the panel different unique names, as two
        // programs would have.
        app = QDBusConnection::connectToBus(bus.address(), QStringLiteral("tray-app"));
        panel = QDBusConnection::connectToBus(bus.address(), QStringLiteral("tray-panel"));
        ASSERT_TRUE(app.isConnected());
        ASSERT_TRUE(panel.isConnected());
    }
    void TearDown() override
    {
        // Connection names are global to the process. Without this, the next test's connectToBus
        // would get the old connection back, tied to a bus that has ended.
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-app"));
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-panel"));
    }

    void startWatcher()
    {
        // The object is exported before the name is claimed, because a client may call as soon as
        // it sees the name appear.
        ASSERT_TRUE(panel.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                         QDBusConnection::ExportAllContents));
        ASSERT_TRUE(panel.registerService(kWatcher));
    }

    // The panel's call, answered while this thread's loop serves the item.
    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // A blocking call would stop the thread that also has to answer it, and would end in a
        // timeout.
        QDBusPendingCall pending = panel.asyncCall(message, 10000);
        // The wait is longer than the call's own 10 seconds, so a silent service ends as an error
        // reply and not as an unfinished call.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 15000)) << method.toStdString();
        return pending.reply();
    }
    QVariant itemProperty(const StatusNotifierTrayItem &item, const QString &name)
    {
        const QDBusMessage reply = call(item.serviceName(), QStringLiteral("/StatusNotifierItem"),
                                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.kde.StatusNotifierItem"), name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // Get wraps the property in a D-Bus variant, which is taken off here. An error reply has
        // no such value and gives an invalid QVariant after the failed expectation.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage menuCall(const StatusNotifierTrayItem &item, const QString &method, const QVariantList &arguments)
    {
        return call(item.serviceName(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), method,
                    arguments);
    }

    PrivateSessionBus bus;
    // QDBusConnection has no default constructor; an empty name gives an unconnected one that
    // SetUp replaces. Members are destroyed in reverse order, so the watcher and both connections
    // go before the bus.
    QDBusConnection app{QString()};
    QDBusConnection panel{QString()};
    FakeWatcher watcher;
};

template <typename T> T demarshal(const QVariant &value)
{
    // Structures arrive from the bus as an undecoded QDBusArgument, which qdbus_cast reads into T.
    return qdbus_cast<T>(value.value<QDBusArgument>());
}

// The item registers with the panel under its own name, shows the tooltip
// and the logo, and its menu lists the entries and runs what is clicked.
TEST_F(StatusNotifierTray, RegistersWithThePanelAndServesItsIconTooltipAndMenu)
{
    startWatcher();
    StatusNotifierTrayItem item(app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.isShown(); }, 10000));
    // An exact list also shows that the item registered once and not again when it became shown.
    ASSERT_EQ(watcher.registered, QStringList{item.serviceName()});
    EXPECT_EQ(watcher.senders, QStringList{app.baseService()});
    EXPECT_TRUE(item.serviceName().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));

    QList<TrayMenuEntry::Action> ran;
    item.setToolTip(QStringLiteral("Parvel — Sharing with phone"));
    const QImage logo = TrayLogo::makeMenuBarLogo(true);
    item.setLogo(logo);
    item.setMenu(trayMenuEntries(true, true, false, {{QStringLiteral("trayShowApp"), QStringLiteral("Show_Parvel")}}),
                 [&](TrayMenuEntry::Action action) { ran << action; });

    const auto tip = demarshal<StatusNotifierToolTip>(itemProperty(item, QStringLiteral("ToolTip")));
    EXPECT_EQ(tip.title, QStringLiteral("Parvel — Sharing with phone"));
    EXPECT_EQ(itemProperty(item, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));

    // The panel's picture, ARGB in network byte order, first at full size.
    const auto pixmaps = demarshal<StatusNotifierPixmaps>(itemProperty(item, QStringLiteral("IconPixmap")));
    ASSERT_FALSE(pixmaps.isEmpty());
    const QPalette palette = QGuiApplication::palette();
    // The expected picture is made from the same logo and palette. The conversion to plain ARGB32
    // matters because the bytes sent are compared with unpremultiplied pixel values.
    const QImage panelLogo =
        TrayLogo::forPanel(logo, palette.color(QPalette::WindowText), palette.color(QPalette::Window))
            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(pixmaps.first().width, panelLogo.width());
    ASSERT_EQ(pixmaps.first().height, panelLogo.height());
    // Four bytes per pixel and no padding at the end of a row, which the offset calculation below
    // relies on.
    ASSERT_EQ(pixmaps.first().pixels.size(), panelLogo.width() * panelLogo.height() * 4);
    const int mid = panelLogo.height() / 2;
    for (int x = 0; x < panelLogo.width(); ++x) {
        // Rows follow each other, so a pixel starts at (row * width + x) * 4. In a picture 22 wide
        // and 22 high, the middle row is 11, and x = 3 starts at byte (242 + 3) * 4 = 980.
        const auto *at = reinterpret_cast<const uchar *>(pixmaps.first().pixels.constData()) +
                         (qsizetype(mid) * panelLogo.width() + x) * 4;
        // Reading as big-endian gives 0xAARRGGBB on any machine, the same form that QImage::pixel
        // returns.
        ASSERT_EQ(qFromBigEndian<quint32>(at), panelLogo.pixel(x, mid)) << "pixel " << x;
    }

    // The layout: the root and, below it, one item per entry.
    const QDBusMessage layoutReply = menuCall(item, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(layoutReply.type(), QDBusMessage::ReplyMessage) << layoutReply.errorMessage().toStdString();
    // The reply holds the revision first and the layout second. The request asked for parent 0,
    // the root, with depth -1 for all levels and an empty list for all properties.
    const auto layout = demarshal<DBusMenuLayout>(layoutReply.arguments().value(1));
    // Built with the same arguments as the menu set above, so entry i describes child i. The size
    // check below must stop the test on a mismatch, or at(i) would run past the end.
    const QList<TrayMenuEntry> entries =
        trayMenuEntries(true, true, false, {{QStringLiteral("trayShowApp"), QStringLiteral("Show_Parvel")}});
    ASSERT_EQ(layout.children.size(), entries.size());
    // The ids are looked up by action, so the test does not depend on how the item numbers its
    // entries.
    std::optional<int> showId, quitId, statusId;
    for (int i = 0; i < layout.children.size(); ++i) {
        // Each child is itself a layout inside a variant, so it is decoded in a second step.
        const auto child = demarshal<DBusMenuLayout>(layout.children.at(i));
        const TrayMenuEntry &entry = entries.at(i);
        if (entry.isSeparator()) {
            EXPECT_EQ(child.properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
            continue;
        }
        EXPECT_EQ(child.properties.value(QStringLiteral("enabled")).toBool(), entry.enabled) << i;
        if (entry.action == TrayMenuEntry::Action::ShowWindow) showId = child.id;
        if (entry.action == TrayMenuEntry::Action::Quit) quitId = child.id;
        // Separators were skipped above, so an entry with no action here is a status line.
        if (entry.action == TrayMenuEntry::Action::None) statusId = child.id;
        if (entry.action == TrayMenuEntry::Action::ShowWindow) {
            // An underscore in a text is no mnemonic.
            EXPECT_EQ(child.properties.value(QStringLiteral("label")).toString(), QStringLiteral("Show__Parvel"));
        } else {
            // Titles compare unchanged only while they have no underscore; one that gains it would
            // need the doubled form checked above.
            EXPECT_EQ(child.properties.value(QStringLiteral("label")).toString(), entry.title) << i;
        }
    }
    ASSERT_TRUE(showId && quitId && statusId);
    const QDBusMessage shortcut = menuCall(item, QStringLiteral("GetProperty"), {*quitId, QStringLiteral("shortcut")});
    // A shortcut is a list of key combinations, each a list of names, so Ctrl+Q becomes one inner
    // list with "Control" and "q".
    EXPECT_EQ(demarshal<DBusMenuShortcut>(shortcut.arguments().value(0).value<QDBusVariant>().variant()),
              (DBusMenuShortcut{{QStringLiteral("Control"), QStringLiteral("q")}}));

    // Clicks: an action runs; the status line (disabled) runs nothing; the
    // icon itself brings the window.
    menuCall(item, QStringLiteral("Event"),
             {*quitId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    menuCall(item, QStringLiteral("Event"),
             {*statusId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    call(item.serviceName(), QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
         QStringLiteral("Activate"), {10, 10});
    // call() has waited for each reply, and nothing waits further here, so the actions must have
    // run by the time their replies arrive. The list has two entries for three calls because the
    // status line added none.
    EXPECT_EQ(ran, (QList<TrayMenuEntry::Action>{TrayMenuEntry::Action::Quit, TrayMenuEntry::Action::ShowWindow}));

    // A new menu tells the panel to read the layout again.
    LayoutListener listener;
    // Connected before the menu changes, or the signal could pass unseen.
    ASSERT_TRUE(panel.connect(item.serviceName(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                              QStringLiteral("LayoutUpdated"), &listener, SLOT(layoutUpdated(uint, int))));
    const uint before = layoutReply.arguments().value(0).toUInt();
    item.setMenu(trayMenuEntries(false, false, false), [](TrayMenuEntry::Action) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.revisions.isEmpty(); }, 10000));
    // The revision must grow, as a panel compares it with the one it last read to know that its
    // layout is old.
    EXPECT_GT(listener.revisions.last(), before);

    // An id the menu does not have is an error, not a crash.
    EXPECT_EQ(menuCall(item, QStringLiteral("GetLayout"), {999, -1, QStringList()}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(menuCall(item, QStringLiteral("GetProperty"), {-4, QStringLiteral("label")}).type(),
              QDBusMessage::ErrorMessage);
}

// A start at login can come before the panel: the item waits for the
// watcher and for a host, and says when it is shown.
TEST_F(StatusNotifierTray, APanelThatStartsLaterGetsTheItem)
{
    StatusNotifierTrayItem item(app);
    int changes = 0;
    item.setShownChanged([&] { ++changes; });
    // Nothing signals that an item stays hidden, so a short wait gives a wrong change the time to
    // happen.
    QTest::qWait(200);
    EXPECT_FALSE(item.isShown());

    watcher.hostUp = false;
    startWatcher();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.registered.isEmpty(); }, 10000));
    QTest::qWait(200);
    EXPECT_FALSE(item.isShown()) << "a watcher without a host draws nothing";
    // Finding a watcher without a host is no change in what the user sees, so the callback must
    // stay silent.
    EXPECT_EQ(changes, 0);

    // The property is set before the signal, so an item that reads it on hearing the signal finds
    // the new value.
    watcher.hostUp = true;
    Q_EMIT watcher.StatusNotifierHostRegistered();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.isShown(); }, 10000));
    EXPECT_EQ(changes, 1);

    // The panel goes away: no longer shown, so closing the window quits again.
    panel.unregisterService(kWatcher);
    // Only the name is given up while the panel's connection stays open, so the item has to notice
    // the loss of the name's owner.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item.isShown(); }, 10000));
    EXPECT_EQ(changes, 2);
}

// A host that comes up while the watcher is still answering the item: the
// item is shown once the answer comes, and says so.
TEST_F(StatusNotifierTray, AHostAnnouncedBeforeTheWatcherAnswersStillShowsTheItem)
{
    watcher.hostUp = false;
    // Both switches are set before the watcher appears, so the first registration already meets
    // them.
    watcher.holdAnswers = true;
    startWatcher();
    StatusNotifierTrayItem item(app);
    int changes = 0;
    item.setShownChanged([&] { ++changes; });
    // A held message proves that the registration has reached the watcher and is still unanswered,
    // the moment this test needs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.held.isEmpty(); }, 10000));
    watcher.hostUp = true;
    Q_EMIT watcher.StatusNotifierHostRegistered();
    QTest::qWait(100);
    EXPECT_FALSE(item.isShown()) << "not registered yet";
    watcher.answer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.isShown(); }, 10000));
    QTest::qWait(100);
    // The wait before this catches a second report, which could come if the answer and the host
    // signal were each counted.
    EXPECT_EQ(changes, 1);
}

// The composed host: at start the App asks for its tray, and the panel on the
// session bus gets the item, its "Parvel Zudu" tooltip and the idle menu.
TEST_F(StatusNotifierTray, TheRunningHostOffersItsItemToThePanel)
{
    startWatcher();
    HostProcess host(TestPaths::hostExecutable());
    ASSERT_TRUE(host.isValid());
    // The host is a separate process and finds the session bus through this variable, so it must
    // be set before start().
    host.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.registered.isEmpty(); }, 120000))
        << host.outputSoFar().toStdString();
    const QString service = watcher.registered.first();
    EXPECT_TRUE(service.startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));

    const auto toolTipOf = [&] {
        const QDBusMessage reply =
            call(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip")});
        return demarshal<StatusNotifierToolTip>(reply.arguments().value(0).value<QDBusVariant>().variant()).title;
    };
    // Read repeatedly, since registering does not mean that the App has already set its tooltip.
    EXPECT_TRUE(QTest::qWaitFor([&] { return toolTipOf() == QStringLiteral("Parvel Zudu"); }, 60000))
        << toolTipOf().toStdString();
    const QDBusMessage layoutReply = call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                          QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(layoutReply.type(), QDBusMessage::ReplyMessage) << layoutReply.errorMessage().toStdString();
    QStringList labels;
    // A child without a label, such as a separator, adds an empty string and does no harm to the
    // checks below.
    for (const QVariant &child : demarshal<DBusMenuLayout>(layoutReply.arguments().value(1)).children)
        labels << demarshal<DBusMenuLayout>(child).properties.value(QStringLiteral("label")).toString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Quit Parvel"))) << labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Status: Idle"))) << labels.join(u'|').toStdString();
    EXPECT_TRUE(host.terminate(60000)) << host.standardError().toStdString();
}

// "Quit Parvel" clicked in the panel's menu ends the running host, with its
// quit steps, although the tray keeps it alive when its window is closed.
TEST_F(StatusNotifierTray, QuitInTheRunningHostsMenuEndsIt)
{
    startWatcher();
    HostProcess host(TestPaths::hostExecutable());
    ASSERT_TRUE(host.isValid());
    host.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.registered.isEmpty(); }, 120000))
        << host.outputSoFar().toStdString();
    const QString service = watcher.registered.first();
    // A person quits once the window shows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return host.errorSoFar().contains(QStringLiteral("🚀 Startup: splash finished, adaptive root shown")); },
        120000));
    std::optional<int> quitId;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QDBusMessage reply =
                call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                     QStringLiteral("GetLayout"), {0, -1, QStringList()});
            // An error reply counts as "not ready yet", so the wait goes on until the menu can be
            // read.
            if (reply.type() != QDBusMessage::ReplyMessage) return false;
            for (const QVariant &child : demarshal<DBusMenuLayout>(reply.arguments().value(1)).children) {
                const DBusMenuLayout entry = demarshal<DBusMenuLayout>(child);
                if (entry.properties.value(QStringLiteral("label")).toString() == QStringLiteral("Quit Parvel"))
                    quitId = entry.id;
            }
            return quitId.has_value();
        },
        60000));
    // The reply itself is not checked, because the host may be ending while it answers. The proof
    // is the exit that follows.
    call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
         {*quitId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    ASSERT_TRUE(host.waitUntilFinished(60000)) << host.standardError().toStdString();
    EXPECT_FALSE(host.crashed());
    EXPECT_EQ(host.exitCode(), 0) << host.standardError().toStdString();
    // An exit code of 0 alone would not show that the quit steps ran, so the log line is checked
    // as well.
    EXPECT_TRUE(host.standardError().contains(QStringLiteral("👋 Quit: settings saved")))
        << host.standardError().toStdString();
}

TEST(StatusNotifierTrayWithoutBus, IsNotShownAndTakesItsCallsQuietly)
{
    // Nothing listens at this address, so the item gets a connection that was never established.
    StatusNotifierTrayItem item(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("tray-none")));
    item.setToolTip(QStringLiteral("Parvel"));
    item.setLogo(TrayLogo::makeMenuBarLogo(false));
    item.setMenu(trayMenuEntries(false, false, false), [](TrayMenuEntry::Action) {});
    QTest::qWait(50);
    EXPECT_FALSE(item.isShown());
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-none"));
}

} // namespace

#include "StatusNotifierTrayItemTest.moc"
