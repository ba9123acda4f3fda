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
    if (tab < Chats || tab > Nerds || tab == m_tab) return;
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

bool DesktopShellModel::openScreen(const QString &screen)
{
    if (screen == QLatin1String("settings"))
        switchTab(Settings);
    else if (screen == QLatin1String("chats"))
        switchTab(Chats);
    else if (screen == QLatin1String("goToModels"))
        openSettingsSection(QStringLiteral("models.selection"));
    else if (screen == QLatin1String("transcription"))
        openSettingsSection(QStringLiteral("transcription"));
    else if (screen == QLatin1String("modelParameters"))
        openSettingsSection(QStringLiteral("models.parameters"));
    else if (screen == QLatin1String("personas")) {
        // The persona list in settings, with the editor for a new prompt open.
        openSettingsSection(QStringLiteral("models.personas"));
        if (!m_openPersonaEditor) {
            m_openPersonaEditor = true;
            Q_EMIT settingsPageChanged();
        }
    } else if (screen.startsWith(QLatin1String("persona")))
        switchTab(Personas);
    else
        return false;
    return true;
}

void DesktopShellModel::openSettingsSection(const QString &sectionId)
{
    m_openPersonaEditor = false;
    m_settingsSection = sectionId;
    ++m_settingsOpenCount;
    Q_EMIT settingsPageChanged();
    if (m_tab != Settings) {
        m_tab = Settings;
        Q_EMIT tabChanged();
    }
}
