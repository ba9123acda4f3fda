#pragma once

#include <QQuickView>

class AppDelegate;

// The one main window: embeds the QML engine that runs the App.
class MainShellWindow : public QQuickView
{
    Q_OBJECT
public:
    explicit MainShellWindow(AppDelegate *delegate);

    static QColor shellBackground();

    // Loads the App and applies size and look; called once after construction.
    void awakeFromNib();

    // The root item of the App once the engine has created it, else nullptr.
    QObject *engineRoot() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void applyDefaultWindowSize();
    void applySeamlessTitleBar();
    void rememberFrame();

    AppDelegate *m_delegate;
};
