#pragma once

#include <QObject>
#include <QPointer>

class AppDelegate;
class QQmlEngine;
class QQuickItem;
class ShellView;

// The host's side of the main window: loads the App's root into the shell
// window the launcher already shows, sized to the window, and answers the
// delegate's window calls.
class MainShellWindow : public QObject
{
    Q_OBJECT
public:
    MainShellWindow(ShellView &view, QQmlEngine &engine, AppDelegate *delegate);
    ~MainShellWindow() override;

    // Loads the App into the window and registers the window's channels;
    // called once after construction.
    void awakeFromNib();

    // The root item of the App once the engine has created it, else nullptr.
    QObject *engineRoot() const;
    QQmlEngine *engine() const { return &m_engine; }
    ShellView &view() const { return m_view; }

    void show();
    void raise();
    void requestActivate();

protected:
    // Ctrl+Q quits from anywhere in the window, as the tray's Quit does.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitRoot();

    ShellView &m_view;
    QQmlEngine &m_engine;
    AppDelegate *m_delegate;
    QPointer<QQuickItem> m_root;
};
