#pragma once

#include <memory>

struct xcb_connection_t;

// Whether the X server's tray is the older XEmbed kind: a tray manager owns
// the screen's "_NET_SYSTEM_TRAY_S<n>" selection. Asked before the
// application exists, since only such a tray needs the widget library (and a
// widget application); other desktops get the item over the session bus.
namespace XembedTray
{

// The answer and the connection it was asked on. Keep it until the
// application has connected: an X server that loses its last client resets
// itself, and the application's connection would wait tens of milliseconds
// for that (a server with no other clients, such as a test's Xvfb).
class Query
{
public:
    Query();
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    // False without an X display, or when the platform asked for is not xcb.
    bool managerRunning() const { return m_managerRunning; }

private:
    xcb_connection_t *m_connection = nullptr;
    bool m_managerRunning = false;
};

} // namespace XembedTray
