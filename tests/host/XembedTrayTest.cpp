#include "XembedTray.h"
#include "support/HostProcess.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <optional>
#include <xcb/xcb.h>

namespace
{

// Runs only in the test that gives it an X server of its own (Xvfb): it takes
// the screen's tray selection, which must never happen on a desktop's display.
bool onOwnXServer()
{
    return qEnvironmentVariableIsSet("PARVEL_TEST_OWN_X_SERVER");
}

// An XEmbed tray manager as far as the launcher can tell: a window owning the
// screen's "_NET_SYSTEM_TRAY_S<n>" selection.
class FakeTrayManager
{
public:
    FakeTrayManager()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection)) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        QByteArray name("_NET_SYSTEM_TRAY_S");
        name += QByteArray::number(screenNumber);
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        if (!atom) return;
        xcb_set_selection_owner(m_connection, m_window, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~FakeTrayManager() { xcb_disconnect(m_connection); }
    FakeTrayManager(const FakeTrayManager &) = delete;
    FakeTrayManager &operator=(const FakeTrayManager &) = delete;

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
};

// Starts the launcher on the X server and answers whether, once its first
// frame is drawn, the widget library is loaded into it.
std::optional<bool> launcherLoadsWidgets()
{
    HostProcess host(TestPaths::hostExecutable());
    if (!host.isValid()) return std::nullopt;
    QProcessEnvironment &environment = host.environment();
    for (const char *name :
         {"QT_QPA_PLATFORM", "QT_XCB_GL_INTEGRATION", "QT_QUICK_BACKEND", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    environment.insert(QStringLiteral("PARVEL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    if (!host.start()) return std::nullopt;
    const bool framed =
        QTest::qWaitFor([&] { return host.outputSoFar().contains(QStringLiteral("first frame after")); }, 120000);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(host.processId()));
    const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    host.terminate(60000);
    if (!framed || mapped.isEmpty()) {
        ADD_FAILURE() << "no first frame: " << host.outputSoFar().toStdString() << host.standardError().toStdString();
        return std::nullopt;
    }
    const bool widgets = mapped.contains("libQt6Widgets");
    EXPECT_EQ(mapped.contains("libparvel-widgets.so"), widgets);
    return widgets;
}

// The widget library (about 3 MB a start) loads only for a tray of the
// XEmbed kind; every other desktop gets the status item over the session bus.
TEST(XembedTrayOnXServer, TheLauncherLoadsTheWidgetLibraryOnlyForAnXembedTray)
{
    if (!onOwnXServer()) GTEST_SKIP() << "needs an X server of its own (ctest HostTrayOnXServer)";
    ASSERT_FALSE(XembedTray::Query().managerRunning()) << "the test's X server has no tray";
    EXPECT_EQ(launcherLoadsWidgets(), std::optional<bool>(false));

    FakeTrayManager tray;
    ASSERT_TRUE(XembedTray::Query().managerRunning());
    EXPECT_EQ(launcherLoadsWidgets(), std::optional<bool>(true));
}

TEST(XembedTray, NoXDisplayOrAnotherPlatformHasNone)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EXPECT_FALSE(XembedTray::Query().managerRunning());
    qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace
