#pragma once

#include "models/AppLifecycleState.h"

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class AppBootstrap;

// The root's home: loads settings and theme after the first frame, pulls sync
// changes every five minutes while active, follows the app's life cycle, and
// switches from the splash to the adaptive root. Owned by the app root, whose
// state holders it reads.
class AppInitializer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the app root: read AppBootstrap.initializer")
    Q_PROPERTY(bool showSplash READ showSplash NOTIFY showSplashChanged)
    Q_PROPERTY(bool settingsLoaded READ settingsLoaded NOTIFY settingsLoadedChanged)
    Q_PROPERTY(bool showWelcomeWizard READ showWelcomeWizard NOTIFY showWelcomeWizardChanged)
    Q_PROPERTY(bool welcomeWizardDue READ welcomeWizardDue NOTIFY welcomeWizardDueChanged)
public:
    static constexpr int kSyncIntervalMs = 300 * 1000;

    explicit AppInitializer(AppBootstrap &root, QObject *parent = nullptr);
    ~AppInitializer() override;

    bool showSplash() const { return m_showSplash; }
    bool settingsLoaded() const { return m_settingsLoaded; }
    // The first-run wizard covers the app: decided once, when the splash has ended
    // and the settings are loaded, from whether onboarding was completed.
    bool showWelcomeWizard() const { return m_showWelcomeWizard; }
    Q_INVOKABLE void welcomeWizardClosed();
    // From the moment the settings say this is a first run until its wizard is
    // done: the shell the wizard will cover is not built meanwhile.
    bool welcomeWizardDue() const
    {
        return m_showWelcomeWizard || (m_settingsLoaded && m_firstRun && !m_welcomeDecided);
    }
    bool syncTimerActive() const { return m_syncTimer.isActive(); }
    bool wasBackgrounded() const { return m_wasBackgrounded; }

    // After the first frame: settings, home sync, theme.
    Q_INVOKABLE void start();
    Q_INVOKABLE void onSplashFinished();
    void didChangeAppLifecycleState(AppLifecycleState state);
    // The window was hidden (to the tray) or minimised: a desktop reports that
    // as merely inactive, but the app is out of sight as a hidden one is.
    Q_INVOKABLE void windowHidden();
    void performSyncDown();
    int syncDownCount() const { return m_syncDownCount; }
    // Whether the chat engine is producing a reply (sync then keeps still).
    bool isGenerationInFlight() const;

Q_SIGNALS:
    void showSplashChanged();
    void settingsLoadedChanged();
    void showWelcomeWizardChanged();
    void welcomeWizardDueChanged();

private:
    struct Steps;
    friend struct Steps;

    void startSyncTimer();
    // Writes replies still streaming and the pending settings save.
    void saveForBackground();
    void settingsArrived(const QString &themeId);
    void decideWelcomeWizard();

    AppBootstrap &m_root;
    bool m_showSplash = true;
    bool m_settingsLoaded = false;
    bool m_wasBackgrounded = false;
    bool m_started = false;
    bool m_welcomeDecided = false;
    bool m_showWelcomeWizard = false;
    bool m_firstRun = false;
    int m_syncDownCount = 0;
    QTimer m_syncTimer;
};
