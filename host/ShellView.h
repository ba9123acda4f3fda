#pragma once

#include <QQuickWindow>
#include <QTimer>
#include <functional>

// The one main window. The launcher makes and shows it before the App and the
// QML engine exist, so its first frame waits for neither; the host then puts
// the App's root into it (MainShellWindow).
class ShellView : public QQuickWindow
{
    Q_OBJECT
public:
    ShellView();

    static QColor shellBackground();

    // Restores the remembered frame (the default size on first launch or when
    // the remembered one is below the minimum) and applies the shell's look;
    // called once, before the window is first shown.
    void prepareFrame();

    // Asked when the user closes the window: true keeps the process running
    // with the window hidden (the tray brings it back).
    void setKeepRunningOnClose(std::function<bool()> ask) { m_keepRunningOnClose = std::move(ask); }

    // Ends the event loop with `exitCode` once the window has drawn one frame
    // without its content: the scene graph lets go of a picture's texture only
    // in a later frame, so ending while pictures show would leave theirs
    // behind. A window that is not shown ends the loop at once.
    void quitAfterLastFrame(int exitCode = 0);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void applyDefaultWindowSize();
    void rememberFrame();
    void rememberFrameIfPending();

    std::function<bool()> m_keepRunningOnClose;
    // A resize by hand changes the size many times a second; the frame is
    // written once it rests (each write syncs the settings file to disk).
    QTimer m_frameWrite;
    bool m_quitting = false;
};
