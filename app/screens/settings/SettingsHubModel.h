#pragma once

#include "screens/settings/SettingsNavRows.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class SettingsProvider;

// The settings hub: which navigation id is selected, which groups are open, and
// what the detail pane shows for the selection (a screen from the page map, or
// the settings list scrolled to a section).
class SettingsHubModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(QString initialNavId READ initialNavId WRITE setInitialNavId NOTIFY selectionChanged)
    Q_PROPERTY(SettingsNavRows *navRows READ navRows CONSTANT)
    Q_PROPERTY(QString selectedNavId READ selectedNavId NOTIFY selectionChanged)
    Q_PROPERTY(Page page READ page NOTIFY selectionChanged)
    Q_PROPERTY(QString sectionKey READ sectionKey NOTIFY selectionChanged)
    // The navigation's title of the selection ("" when the navigation does not name it).
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectionChanged)
    Q_PROPERTY(bool advanced READ advanced WRITE setAdvanced NOTIFY advancedChanged)
    // The header's account button is drawn filled while someone is signed in.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The list of the detail pane: {key, title, entries: [{id, title, available}]} per group.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY advancedChanged)
    Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")
public:
    // The screens the detail pane can show; NoPage is the settings list.
    enum class Page {
        NoPage,
        AppLockSettings,
        Account,
        ServerModelManagement,
        ModelParameters,
        SystemPrompts,
        Analytics,
        Memory,
        CloudBackup,
        ToolSettings,
        ImageGenerationSettings,
        AppearanceSettings,
        DesktopHost,
        TranscriptionSettings,
        VoiceSettings,
        RemoteAccess,
        PrivacyPolicy,
        TermsOfService,
        FeatureRequests,
        Changelog,
    };
    Q_ENUM(Page)

    explicit SettingsHubModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    QString initialNavId() const { return m_initialNavId; }
    void setInitialNavId(const QString &id);
    SettingsNavRows *navRows() { return &m_rows; }
    // None is read as "server".
    QString selectedNavId() const { return m_selected.isEmpty() ? QStringLiteral("server") : m_selected; }
    Page page() const { return pageForNavId(selectedNavId()); }
    QString sectionKey() const { return m_sectionKey; }
    QString selectedTitle() const;
    bool advanced() const;
    void setAdvanced(bool value);
    // A current user that is not a guest (anonymous without a linked provider).
    bool signedIn() const;

    // The page map: the screen shown in the detail pane for an id, or NoPage
    // when the pane shows the list. Only screens this build has are listed.
    static Page pageForNavId(const QString &id);
    QVariantList sections() const;

    Q_INVOKABLE void tapGroupHeader(const QString &groupId);
    Q_INVOKABLE void toggleGroup(const QString &groupId);
    Q_INVOKABLE void tapEntry(const QString &entryId);
    Q_INVOKABLE void selectNavId(const QString &id, bool asScreen);
    // Back from a screen opened over the list (a narrow window shows one or the
    // other): the list again, scrolled to that screen's section.
    Q_INVOKABLE void closePage();
    const QSet<QString> &expandedGroups() const { return m_expanded; }

Q_SIGNALS:
    void settingsProviderChanged();
    void selectionChanged();
    void advancedChanged();
    void signedInChanged();
    // A navigation action ("server.add": the add-server sheet).
    void actionRequested(const QString &id);

private:
    void rebuildTree();
    void refreshRows();

    QPointer<SettingsProvider> m_settings;
    SettingsNavRows m_rows;
    QString m_initialNavId;
    QString m_selected;
    QString m_sectionKey;
    QSet<QString> m_expanded;
    bool m_lastAdvanced = false;
};
