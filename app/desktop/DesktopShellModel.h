#pragma once

#include "screens/AppScreen.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The desktop shell's state: the selected tab and the settings section to open.
class DesktopShellModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QString settingsSection READ settingsSection NOTIFY settingsPageChanged)
    Q_PROPERTY(int settingsOpenCount READ settingsOpenCount NOTIFY settingsPageChanged)
    Q_PROPERTY(QString settingsPageKey READ settingsPageKey NOTIFY settingsPageChanged)
    // The persona list opens with the editor for a new prompt ("New Persona").
    Q_PROPERTY(bool openPersonaEditor READ openPersonaEditor NOTIFY settingsPageChanged)
    // The appearance page scrolls its full-width replies switch into view.
    Q_PROPERTY(bool focusFullWidth READ focusFullWidth NOTIFY settingsPageChanged)
    Q_PROPERTY(bool hostPageOpen READ hostPageOpen NOTIFY hostPageChanged)
public:
    enum DesktopTab { Chats, Personas, Settings, Arena, Nerds };
    Q_ENUM(DesktopTab)

    explicit DesktopShellModel(QObject *parent = nullptr);

    int tab() const { return m_tab; }
    QString settingsSection() const { return m_settingsSection; }
    int settingsOpenCount() const { return m_settingsOpenCount; }
    bool openPersonaEditor() const { return m_openPersonaEditor; }
    bool focusFullWidth() const { return m_focusFullWidth; }
    // The settings page's identity: a new one rebuilds the page at the section.
    QString settingsPageKey() const;

    Q_INVOKABLE void switchTab(int tab);
    Q_INVOKABLE void handleFooterAction(const QString &action);
    Q_INVOKABLE void openSettingsSection(const QString &sectionId);
    // A screen another screen asked for that has its place in the shell (a tab
    // or a settings page): shows it and answers true; false for the others
    // (the home screen opens those as pages of its own).
    Q_INVOKABLE bool openScreen(AppScreen::Screen screen);

    // The home host screen shown as a page of its own over the tabs.
    bool hostPageOpen() const { return m_hostPageOpen; }
    Q_INVOKABLE void closeHostPage();

Q_SIGNALS:
    void tabChanged();
    void settingsPageChanged();
    void hostPageChanged();

private:
    void openSection(const QString &sectionId, AppScreen::Screen screen);

    int m_tab = Chats;
    QString m_settingsSection;
    int m_settingsOpenCount = 0;
    bool m_openPersonaEditor = false;
    bool m_focusFullWidth = false;
    bool m_hostPageOpen = false;
};
