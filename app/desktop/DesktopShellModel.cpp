#include "desktop/DesktopShellModel.h"

#include "desktop/DesktopTrayService.h"
#include "desktop/MacosMenuService.h"

DesktopShellModel::DesktopShellModel(QObject *parent) : QObject(parent)
{
    // The application menu's and the tray's settings items open the settings tab.
    connect(&MacosMenuService::instance(), &MacosMenuService::openSettingsRequested, this,
            [this] { switchTab(Settings); });
    connect(&DesktopTrayService::instance(), &DesktopTrayService::openSettingsRequested, this,
            [this] { switchTab(Settings); });
    // The tray's "Share with Phone…" opens the home host screen as a page of its own.
    connect(&DesktopTrayService::instance(), &DesktopTrayService::openHostRequested, this, [this] {
        if (m_hostPageOpen) return;
        m_hostPageOpen = true;
        Q_EMIT hostPageChanged();
    });
}

void DesktopShellModel::closeHostPage()
{
    if (!m_hostPageOpen) return;
    m_hostPageOpen = false;
    Q_EMIT hostPageChanged();
}

QString DesktopShellModel::settingsPageKey() const
{
    return QStringLiteral("settings-") + QString::number(m_settingsOpenCount) + QLatin1Char('-') +
           (m_settingsSection.isNull() ? QStringLiteral("null") : m_settingsSection);
}

void DesktopShellModel::switchTab(int tab)
{
    if (tab < Chats || tab > Nerds) return;
    // The host page lies over every tab: choosing one puts it away.
    closeHostPage();
    if (tab == m_tab) return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

void DesktopShellModel::handleFooterAction(const QString &action)
{
    if (action == QLatin1String("account"))
        openSettingsSection(QStringLiteral("account"));
    else if (action == QLatin1String("support"))
        openSettingsSection(QStringLiteral("support.featureRequests"));
}

bool DesktopShellModel::openScreen(AppScreen::Screen screen)
{
    if (screen == AppScreen::Chats) {
        switchTab(Chats);
        return true;
    }
    const std::optional<QString> section = AppScreen::settingsSection(screen);
    if (!section) return false;
    if (section->isEmpty()) {
        // The settings as they were left.
        switchTab(Settings);
        return true;
    }
    // What the page does first goes with it: the page is made once, with its flags.
    openSection(*section, screen);
    return true;
}

void DesktopShellModel::openSettingsSection(const QString &sectionId)
{
    openSection(sectionId, AppScreen::Settings);
}

void DesktopShellModel::openSection(const QString &sectionId, AppScreen::Screen screen)
{
    closeHostPage();
    m_openPersonaEditor = screen == AppScreen::NewPersona;
    m_focusFullWidth = screen == AppScreen::AppearanceFullWidth;
    m_settingsSection = sectionId;
    ++m_settingsOpenCount;
    Q_EMIT settingsPageChanged();
    if (m_tab != Settings) {
        m_tab = Settings;
        Q_EMIT tabChanged();
    }
}
