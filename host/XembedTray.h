#pragma once

// Whether the X server's tray is the older XEmbed kind: a tray manager owns
// the screen's "_NET_SYSTEM_TRAY_S<n>" selection. Asked before the
// application exists, since only such a tray needs the widget library (and a
// widget application); other desktops get the item over the session bus.
namespace XembedTray
{

// False without an X display, or when the platform asked for is not xcb.
bool managerRunning();

} // namespace XembedTray
