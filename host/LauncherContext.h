#pragma once

#include <QElapsedTimer>

class InstanceHandOff;
class QGuiApplication;
class ShellView;
class TrayStatusItem;

// What the launcher hands the host library once the window's first frame is
// drawn: the process's arguments and clock, the shown window (the host takes
// it over) and a way to pass on the log lines kept until the host's own
// message handler was installed.
struct LauncherContext {
    int argc = 0;
    char **argv = nullptr;
    QElapsedTimer sinceStart;
    ShellView *view = nullptr;
    // Sends the lines logged so far through the message handler installed
    // now; later lines go straight through.
    void (*replayEarlyMessages)() = nullptr;
    // Makes the XEmbed tray icon when the launcher made a widget application
    // for it (the X server's tray is of that kind); null otherwise.
    TrayStatusItem *(*makeWidgetTray)() = nullptr;
    // This instance's end of the hand-off: links that later starts pass on.
    InstanceHandOff *handOff = nullptr;
};

// The host library's two entry points, looked up by name.
extern "C" {
// Builds the host and the App around the window; returns the session.
using ParvelHostStartFn = void *(*)(LauncherContext *context);
// After the event loop: runs the App's quit step, ends the session and
// returns the exit code.
using ParvelHostFinishFn = int (*)(void *session, int exitCode);
// The widget module's: the application, and the tray icon it can show.
using ParvelWidgetsApplicationFn = QGuiApplication *(*)(int &argc, char **argv);
using ParvelWidgetsTrayFn = TrayStatusItem *(*)();
}
