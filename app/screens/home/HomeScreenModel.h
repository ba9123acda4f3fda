#pragma once

#include "models/ChatConversation.h"
#include "screens/AppScreen.h"
#include "screens/ScreenServices.h"
#include "screens/home/HomeChatStart.h"
#include "screens/home/HomeDeepLinks.h"
#include "screens/home/HomeEntries.h"
#include "screens/home/HomeFolderActions.h"
#include "screens/home/HomeRowBuilder.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class ChatProvider;
class FolderProvider;
class SettingsProvider;

// The home screen's state: tab, search, open folder, folders view, selection,
// the chat shown beside the list, and the list's own actions. Folder work,
// starting a chat, links and the header's entries are parts it owns and hands
// what they use; its properties and invokables forward to them. The QML
// screen only lays it out.
class HomeScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY providersChanged)
    Q_PROPERTY(
        SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY providersChanged)
    Q_PROPERTY(QObject *folderProvider READ folderProviderObject WRITE setFolderProviderObject NOTIFY providersChanged)
    Q_PROPERTY(ScreenServices *services READ services WRITE setServices NOTIFY providersChanged)
    Q_PROPERTY(bool embedded READ embedded WRITE setEmbedded NOTIFY layoutChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool isTwoColumn READ isTwoColumn NOTIFY layoutChanged)
    Q_PROPERTY(bool phoneLandscape READ phoneLandscape NOTIFY layoutChanged)
    Q_PROPERTY(double masterPaneWidth READ masterPaneWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool compactHeader READ compactHeader NOTIFY layoutChanged)

    Q_PROPERTY(int tab READ tab NOTIFY stateChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY stateChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY stateChanged)
    Q_PROPERTY(bool showFoldersView READ showFoldersView NOTIFY stateChanged)
    Q_PROPERTY(QString openFolderId READ openFolderIdText NOTIFY stateChanged)
    Q_PROPERTY(QString openFolderName READ openFolderName NOTIFY stateChanged)
    Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY stateChanged)
    Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY stateChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY stateChanged)
    Q_PROPERTY(QString detailConversationId READ detailConversationIdText NOTIFY stateChanged)
    Q_PROPERTY(bool detailExpanded READ detailExpanded NOTIFY stateChanged)
    Q_PROPERTY(bool groupSetupInDetail READ groupSetupInDetail NOTIFY stateChanged)
    Q_PROPERTY(QString openingConversationId READ openingConversationIdText NOTIFY stateChanged)
    Q_PROPERTY(bool personasExpanded READ personasExpanded NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY listChanged)
    Q_PROPERTY(bool foldersLoading READ foldersLoading NOTIFY foldersChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY listChanged)
    Q_PROPERTY(int unfiledCount READ unfiledCount NOTIFY foldersChanged)
    Q_PROPERTY(int folderCount READ folderCount NOTIFY foldersChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)
    Q_PROPERTY(bool onDeviceNeedsModel READ onDeviceNeedsModel NOTIFY personasChanged)
    Q_PROPERTY(bool creatingChat READ creatingChat NOTIFY stateChanged)
    Q_PROPERTY(bool canOpenArena READ canOpenArena NOTIFY layoutChanged)
    Q_PROPERTY(bool canRunOnboarding READ canRunOnboarding NOTIFY accountChanged)
    Q_PROPERTY(QVariantList personas READ personas NOTIFY personasChanged)
    Q_PROPERTY(HomeConversationRows *conversations READ conversations CONSTANT)
    Q_PROPERTY(HomeFolderRows *folders READ folders CONSTANT)
    Q_MOC_INCLUDE("providers/chat/ChatProvider.h")
    Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")
    Q_MOC_INCLUDE("screens/home/HomeConversationRows.h")
    Q_MOC_INCLUDE("screens/home/HomeFolderRows.h")

public:
    enum HomeListTab { Chats, Groups };
    Q_ENUM(HomeListTab)

    explicit HomeScreenModel(QObject *parent = nullptr);
    ~HomeScreenModel() override;

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *provider);
    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    void setFolderProvider(FolderProvider *provider);
    QObject *folderProviderObject() const;
    void setFolderProviderObject(QObject *provider);
    // The app root's services (the preferences, the on-device model store, the links).
    ScreenServices *services() const { return m_services; }
    void setServices(ScreenServices *services);

    bool embedded() const { return m_embedded; }
    void setEmbedded(bool embedded);
    double windowWidth() const { return m_width; }
    void setWindowWidth(double width);
    double windowHeight() const { return m_height; }
    void setWindowHeight(double height);
    bool isTwoColumn() const;
    bool phoneLandscape() const;
    double masterPaneWidth() const;
    bool compactHeader() const;

    int tab() const { return m_tab; }
    QString searchQuery() const { return m_searchQuery; }
    bool isSearching() const { return m_isSearching; }
    bool showFoldersView() const { return m_showFoldersView; }
    const std::optional<QString> &openFolderId() const { return m_openFolderId; }
    QString openFolderIdText() const { return m_openFolderId.value_or(QString()); }
    QString openFolderName() const;
    bool selectionMode() const { return m_selectionMode; }
    QStringList selectedIds() const { return m_selectedIds; }
    int selectedCount() const { return int(m_selectedIds.size()); }
    const std::optional<QString> &detailConversationId() const { return m_detailConversationId; }
    QString detailConversationIdText() const { return m_detailConversationId.value_or(QString()); }
    bool detailExpanded() const { return m_detailExpanded; }
    bool groupSetupInDetail() const { return m_groupSetupInDetail; }
    QString openingConversationIdText() const { return m_openingConversationId.value_or(QString()); }
    bool personasExpanded() const { return m_personasExpanded; }
    bool isLoading() const;
    bool foldersLoading() const;
    int visibleCount() const { return int(m_visible.size()); }
    int unfiledCount() const;
    int folderCount() const;
    QString errorText() const;
    QString message() const { return m_message; }
    bool connecting() const { return m_chatStart.connecting(); }
    bool creatingChat() const { return m_chatStart.creatingChat(); }
    // An on-device back-end is chosen but no on-device model is ready: the
    // empty home offers the download.
    bool onDeviceNeedsModel() const { return m_chatStart.onDeviceNeedsModel(); }
    QVariantList personas() const;
    HomeConversationRows *conversations() const { return m_rows; }
    HomeFolderRows *folders() const { return m_folderRows; }

    // The clock of "now" for the rows' times (tests freeze it).
    void setClock(std::function<QDateTime()> clock);

    // ---- Start-up ----
    // Loads the folders, then the conversations, then applies the saved view.
    Q_INVOKABLE void start();
    QCoro::Task<> startAsync();

    // ---- Header ----
    Q_INVOKABLE void setTab(int tab);
    Q_INVOKABLE void backFromFolder();
    Q_INVOKABLE void setSearchText(const QString &text);
    Q_INVOKABLE void toggleSearch();
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void toggleFoldersView();
    Q_INVOKABLE void startSelection();
    Q_INVOKABLE void cancelSelection();
    Q_INVOKABLE void selectAll();

    // ---- List ----
    Q_INVOKABLE void tapRow(const QString &id);
    Q_INVOKABLE void longPressRow(const QString &id);
    Q_INVOKABLE void toggleSelection(const QString &id);
    Q_INVOKABLE void openChat(const QString &id);
    QCoro::Task<> openChatAsync(QString id);
    // The one-column chat page for `id` was closed.
    Q_INVOKABLE void chatPageClosed(const QString &id);
    // A rename dialog's result; empty, blank and unchanged titles are not stored.
    Q_INVOKABLE void renameConversation(const QString &id, const QString &newTitle);
    Q_INVOKABLE QString storedTitle(const QString &id) const;
    Q_INVOKABLE void deleteConversation(const QString &id);
    QCoro::Task<> deleteConversationAsync(QString id);
    Q_INVOKABLE void handleCloseShortcut();
    Q_INVOKABLE void toggleDetailExpanded();
    Q_INVOKABLE void detailOpenedConversation(const QString &id);
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void dismissMessage();
    // Opens an empty draft chat in the detail pane when the two-column layout shows none.
    Q_INVOKABLE void ensureDetailPaneFilled();
    QCoro::Task<> ensureDetailPaneFilledAsync();
    QCoro::Task<> openNewChatInSplitView(bool launchCamera = false);

    // ---- Folders ----
    Q_INVOKABLE void showAllConversations();
    Q_INVOKABLE void openFolder(const QString &folderId);
    Q_INVOKABLE void createFolder(const QString &name, const QString &colorText)
    {
        m_folderActions.createFolder(name, colorText);
    }
    Q_INVOKABLE void editFolder(const QString &folderId, const QString &name, const QString &colorText)
    {
        m_folderActions.editFolder(folderId, name, colorText);
    }
    Q_INVOKABLE void deleteFolder(const QString &folderId) { m_folderActions.deleteFolder(folderId); }
    Q_INVOKABLE void reorderFolders(int oldIndex, int newIndex) { m_folderActions.reorderFolders(oldIndex, newIndex); }
    // Moves the conversations into the folder, or out of every folder for "".
    Q_INVOKABLE void moveToFolder(const QStringList &ids, const QString &folderId)
    {
        m_folderActions.moveToFolder(ids, HomeFolderActions::noneIfEmpty(folderId));
    }
    Q_INVOKABLE void moveSelectedToFolder(const QString &folderId)
    {
        moveSelectedAsync(HomeFolderActions::noneIfEmpty(folderId));
    }
    // `ids` empty: the selection.
    Q_INVOKABLE void createFolderThenMove(const QStringList &ids, const QString &name, const QString &colorText)
    {
        m_folderActions.createFolderThenMove(ids, name, colorText);
    }
    Q_INVOKABLE void deleteSelected() { m_folderActions.deleteSelected(); }
    QCoro::Task<> moveSelectedAsync(std::optional<QString> folderId) { return m_folderActions.moveSelected(folderId); }
    QCoro::Task<bool> createFolderAsync(QString name, QString colorText)
    {
        return m_folderActions.createFolder(name, colorText);
    }
    QCoro::Task<bool> deleteFolderAsync(QString folderId) { return m_folderActions.deleteFolder(folderId); }
    QCoro::Task<> deleteSelectedAsync() { return m_folderActions.deleteSelected(); }

    // ---- New chat and provider readiness ----
    Q_INVOKABLE void newChat() { m_chatStart.newChat(); }
    Q_INVOKABLE void newGroupChat() { m_chatStart.newGroupChat(); }
    QCoro::Task<> newChatAsync() { return m_chatStart.newChat(); }
    // True when the active back-end can answer; otherwise asks for the
    // dialog that explains why and gives false.
    QCoro::Task<bool> ensureProviderReady() { return m_chatStart.ensureProviderReady(); }
    // The model sheet a start asked for was closed, with a pick or without.
    Q_INVOKABLE void modelSheetClosed(bool picked) { m_chatStart.modelSheetClosed(picked); }
    void showProviderNotReadyDialog() { m_chatStart.showProviderNotReadyDialog(); }
    // How long the quick connection check waits for the model list.
    void setConnectionCheckTimeout(int ms) { m_chatStart.setConnectionCheckTimeout(ms); }
    // A screen owned elsewhere (settings, personas, on-device models...).
    Q_INVOKABLE void openScreen(AppScreen::Screen screen) { Q_EMIT screenRequested(screen, QString()); }
    Q_INVOKABLE void closeGroupSetup();
    // Selects the persona (with its preferred back-end and model) and opens a
    // new chat with it; a first message is sent there as the user's first turn.
    QCoro::Task<> startPersonaChatAsync(QString personaId, QString firstMessage = QString())
    {
        return m_chatStart.startPersonaChat(personaId, firstMessage);
    }
    // The first message waiting for the new chat `conversationId` (for "" the
    // new chat page), handed over once.
    Q_INVOKABLE QString takeFirstMessage(const QString &conversationId)
    {
        return m_chatStart.takeFirstMessage(conversationId);
    }

    // ---- Arena and onboarding entries ----
    // The arena is offered on the home screen alone, not inside the desktop shell.
    bool canOpenArena() const { return m_entries.canOpenArena(); }
    Q_INVOKABLE void openArena() { m_entries.openArena(); }
    // Replaying the welcome wizard is for admin accounts only.
    bool canRunOnboarding() const { return m_entries.canRunOnboarding(); }
    Q_INVOKABLE void runOnboarding() { m_entries.runOnboarding(); }
    // The signed-in account's id, none when nobody is signed in.
    void setAccountIdSource(std::function<std::optional<QString>()> source)
    {
        m_entries.setAccountIdSource(std::move(source));
    }

    // ---- App actions from links ----
    Q_INVOKABLE void handleDeepLinkAction(int action, const QString &argument, bool hasArgument)
    {
        m_links.handle(action, argument, hasArgument);
    }
    // The user's answer to deepLinkConfirmRequested.
    Q_INVOKABLE void confirmDeepLink(bool accepted) { m_links.confirm(accepted); }

    // ---- Personas row ----
    Q_INVOKABLE void togglePersonasSection();
    Q_INVOKABLE void openPersona(const QString &id) { Q_EMIT screenRequested(AppScreen::PersonaProfile, id); }

Q_SIGNALS:
    void providersChanged();
    void layoutChanged();
    void stateChanged();
    void listChanged();
    void foldersChanged();
    void errorChanged();
    void messageChanged();
    // One-column layout: the chat page for the conversation is to be pushed.
    void chatPageRequested(const QString &conversationId);
    // A folder dialog or delete confirmation may close (its work finished).
    void folderDeleted(const QString &folderId);
    // A move to a folder (or out of all folders) has been stored.
    void moveFinished();
    // One-column layout: a new chat page (in the open folder, or none for "").
    void newChatPageRequested(const QString &folderId);
    // A readiness dialog: "getStarted", "chooseProvider", "connectionFailed",
    // "waitingForMac" or "onDeviceDownload"; `text` is the
    // message of "connectionFailed" (shown as plain text).
    void readinessDialogRequested(const QString &kind, const QString &text);
    // A start needs a model: the "Select model" sheet, answered with modelSheetClosed.
    void selectModelSheetRequested();
    // The help for an unreachable desktop host or LM Studio server (SetupHelpContent's map).
    void setupHelpRequested(const QVariantMap &help);
    // A screen of the list, with what it needs (the persona of a profile, a shortcut's link).
    void screenRequested(AppScreen::Screen screen, const QString &argument);
    // The welcome wizard is shown again over the home screen.
    void onboardingRequested();
    void accountChanged();
    void connectingChanged();
    void personasChanged();
    // A link that would change the persona or provider, or run an action,
    // waits for the user: `kind` is "persona" or "shortcut", `detail` what it names.
    void deepLinkConfirmRequested(const QString &kind, const QString &detail);

private:
    void rebuild();
    void rebuildFolders();
    void setState(const std::function<void()> &change);
    // The selection holds only visible conversations: a change of the tab,
    // folder or search that hides rows clears it.
    void clearSelection();
    void showMessage(const QString &text);
    void onSettingsChanged();

    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    QPointer<FolderProvider> m_folders;
    QPointer<ScreenServices> m_services;
    QMetaObject::Connection m_localModelsConnection;
    HomeConversationRows *m_rows;
    HomeFolderRows *m_folderRows;
    std::function<QDateTime()> m_clock;
    HomeRowBuilder m_rowBuilder;

    bool m_embedded = false;
    double m_width = 1200;
    double m_height = 800;

    QString m_searchQuery;
    // Tab, folder and query of the last list built: another one is a new list.
    QString m_listIdentity;
    std::optional<QString> m_openFolderId;
    std::optional<QString> m_detailConversationId;
    bool m_isSearching = false;
    bool m_showFoldersView = false;
    bool m_viewPreferenceLoaded = false;
    bool m_detailExpanded = false;
    bool m_personasExpanded = false;
    bool m_fillingDetailPane = false;
    bool m_selectionMode = false;
    QStringList m_selectedIds;
    std::optional<QString> m_openingConversationId;
    int m_tab = Chats;
    bool m_groupSetupInDetail = false;
    bool m_started = false;
    QString m_message;

    QList<ChatConversation> m_visible;

    // The parts come last: they hold references to the fields above and are
    // destroyed first, so a part that is still alive finds its screen alive.
    // Their waiting work checks a QPointer to its part after every wait; no
    // parent, or they would outlive the fields.
    HomeChatStart m_chatStart;
    HomeDeepLinks m_links;
    HomeFolderActions m_folderActions;
    HomeEntries m_entries;
};
