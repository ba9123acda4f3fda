/*
 * Holds the home screen's state and turns it into the conversation and folder rows the view shows.
 * User actions change the members inside setState, which announces the change and rebuilds both
 * lists; changes in the chat and folder providers lead to the same rebuilds. The providers have to
 * be set before start(), which loads folders, then conversations, then applies the saved view and
 * begins listening for links. Starting chats, links, folder actions and header entries are handed
 * to member parts that report back through callbacks. Coroutines here check a QPointer to the
 * model after waiting, since it may be destroyed meanwhile.
 */
#include "screens/home/HomeScreenModel.h"

#include "l10n/AppLocalizations.h"
#include "models/AppSettings.h"
#include "models/HomeConversationFilter.h"
#include "models/SystemPrompt.h"
#include "providers/FolderProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/ScreenServices.h"
#include "screens/home/HomeConversationRows.h"
#include "screens/home/HomeFolderRows.h"
#include "screens/home/HomeRowBuilder.h"
#include "screens/personas/PersonaChatRequests.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/storage/Preferences.h"
#include "utils/NetworkPreflightError.h"
#include "widgets/AdaptiveLayout.h"

#include <QColor>
#include <QLoggingCategory>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <exception>

Q_LOGGING_CATEGORY(lcHomeScreen, "parvel.home")

namespace
{

// Read on start-up and on a change of services, written by togglePersonasSection; a different text
// would lose the state users have saved.
const QString kPersonasExpandedKey = QStringLiteral("personas_section_expanded");

// The screens the parts ask for go out as the home screen's own requests.
std::function<void(AppScreen::Screen, const QString &)> screenRequestsOf(HomeScreenModel *home)
{
    // Keeps a plain pointer, so the callback must not run after the home model is gone; the parts
    // that receive it are members of that model.
    return
        [home](AppScreen::Screen screen, const QString &argument) { Q_EMIT home->screenRequested(screen, argument); };
}

} // namespace

// The parts are members, built in the order the class declares them and destroyed in reverse.
// m_links receives m_chatStart, so m_chatStart should stay declared before it; that order also
// makes the links end first on destruction, as the destructor relies on. Changes the parts ask for
// go through setState, so they reach the view like a user's own action.
HomeScreenModel::HomeScreenModel(QObject *parent)
    : QObject(parent), m_rows(new HomeConversationRows(this)), m_folderRows(new HomeFolderRows(this)),
      m_clock([] { return QDateTime::currentDateTime(); }),
      m_chatStart(m_settings, m_chat, m_services,
                  {.embedded = m_embedded,
                   .openFolderId = m_openFolderId,
                   .shownId = m_detailConversationId,
                   .isTwoColumn = [this] { return isTwoColumn(); },
                   .openNewChatBeside = [this] { return openNewChatInSplitView(false); },
                   .showGroupSetupBeside =
                       [this] {
                           // One setState for all five changes, so the view never sees the setup
                           // pane open with the old tab or an old selection.
                           setState([&] {
                               m_groupSetupInDetail = true;
                               m_tab = Groups;
                               m_showFoldersView = false;
                               m_detailExpanded = false;
                               clearSelection();
                           });
                       },
                   .showMessage = [this](const QString &text) { showMessage(text); },
                   .creatingChanged = [this] { Q_EMIT stateChanged(); },
                   .connectingChanged = [this] { Q_EMIT connectingChanged(); },
                   .readinessDialog = [this](const QString &kind,
                                             const QString &text) { Q_EMIT readinessDialogRequested(kind, text); },
                   .modelSheet = [this] { Q_EMIT selectModelSheetRequested(); },
                   .setupHelp = [this](const QVariantMap &help) { Q_EMIT setupHelpRequested(help); },
                   .screen = screenRequestsOf(this),
                   .newChatPage = [this](const QString &folderId) { Q_EMIT newChatPageRequested(folderId); }}),
      m_links(m_chat, m_settings, m_folders, m_chatStart,
              {.embedded = m_embedded,
               .openChat = [this](const QString &id) { openChat(id); },
               .showFolder =
                   [this](const QString &folderId) {
                       setState([&] {
                           // Compared before the new id is stored; showing the folder that is
                           // already open keeps the selection.
                           if (m_openFolderId != folderId) clearSelection();
                           m_showFoldersView = true;
                           m_openFolderId = folderId;
                       });
                   },
               .screen = screenRequestsOf(this),
               .askToConfirm = [this](const QString &kind,
                                      const QString &detail) { Q_EMIT deepLinkConfirmRequested(kind, detail); }}),
      m_folderActions(m_folders, m_chat,
                      {.selectedIds = m_selectedIds,
                       .shownId = m_detailConversationId,
                       .showMessage = [this](const QString &text) { showMessage(text); },
                       .endSelection = [this] { setState([&] { clearSelection(); }); },
                       .closeShown = [this] { setState([&] { m_detailConversationId.reset(); }); },
                       .fillDetailPane = [this] { ensureDetailPaneFilled(); },
                       .folderDeleted =
                           [this](const QString &folderId) {
                               setState([&] {
                                   if (m_openFolderId) clearSelection();
                                   m_openFolderId.reset();
                               });
                               Q_EMIT folderDeleted(folderId);
                           },
                       .moveFinished = [this] { Q_EMIT moveFinished(); }}),
      m_entries({.embedded = m_embedded,
                 .screen = screenRequestsOf(this),
                 .onboarding = [this] { Q_EMIT onboardingRequested(); },
                 .accountChanged = [this] { Q_EMIT accountChanged(); }})
{
    // The home screen holds the chats, so it serves the persona screens' "chat with this persona".
    PersonaChatRequests::instance().serveAsyncWith(this, [this](const QString &personaId, const QString &firstMessage) {
        // Personas started from other screens take the same path as those started here; the
        // destructor has to withdraw this, as the lambda uses the model directly.
        return startPersonaChatAsync(personaId, firstMessage);
    });
    // The rows' fallback titles and subtitles come from the catalogue.
    connect(&AppLocalizations::instance(), &AppLocalizations::languageChanged, this, &HomeScreenModel::rebuild);
}

ChatProvider *HomeScreenModel::chatProvider() const
{
    return m_chat;
}

SettingsProvider *HomeScreenModel::settingsProvider() const
{
    return m_settings;
}

HomeScreenModel::~HomeScreenModel()
{
    // Withdrawn while the model is still whole, so no persona request can reach it during or after
    // its destruction.
    PersonaChatRequests::instance().stopServing(this);
    // The parts go next: the links stop listening, then a start waiting for
    // the model sheet ends, opening nothing.
}

// Swaps the services while the screen may be running; null is allowed and simply leaves the
// optional features without a source. What hangs on the old services, the link listener and the
// download connection, is released before the pointer changes.
void HomeScreenModel::setServices(ScreenServices *services)
{
    if (m_services == services) return;
    // Read before stop() ends the listening; it decides whether the new services are listened to
    // below.
    const bool wasListening = m_links.listening();
    m_links.stop();
    disconnect(m_localModelsConnection);
    m_services = services;
    // The floating button hides while an on-device back-end waits for its model.
    if (m_services && m_services->localModels)
        m_localModelsConnection = connect(m_services->localModels, &LocalModelDownloadService::changed, this,
                                          &HomeScreenModel::personasChanged);
    if (wasListening) m_links.listen(m_services ? m_services->deepLinks : nullptr);
    // Before start() this is skipped, because startAsync reads the same preference itself.
    if (m_started && m_services && m_services->preferences)
        m_personasExpanded = m_services->preferences->getBool(kPersonasExpandedKey).value_or(false);
    Q_EMIT providersChanged();
    Q_EMIT personasChanged();
}

// ---------------------------------------------------------------------------
// Collaborators

void HomeScreenModel::setChatProvider(ChatProvider *provider)
{
    // Setting the same provider again must change nothing, or its signals would be connected twice
    // and each change would rebuild the lists twice.
    if (m_chat == provider) return;
    if (m_chat) disconnect(m_chat, nullptr, this, nullptr);
    m_chat = provider;
    if (m_chat) {
        // The folder rows are built from the conversations too, so a chat change refreshes both
        // lists.
        connect(m_chat, &ChatProvider::changed, this, [this] {
            rebuild();
            rebuildFolders();
        });
        connect(m_chat, &ChatProvider::errorChanged, this, &HomeScreenModel::errorChanged);
    }
    Q_EMIT providersChanged();
    rebuild();
}

void HomeScreenModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    Q_EMIT providersChanged();
    rebuild();
}

// Null is accepted: the folder rows then become empty, and the coroutines that need a provider end
// early.
void HomeScreenModel::setFolderProvider(FolderProvider *provider)
{
    if (m_folders == provider) return;
    if (m_folders) disconnect(m_folders, nullptr, this, nullptr);
    m_folders = provider;
    if (m_folders) connect(m_folders, &FolderProvider::changed, this, &HomeScreenModel::rebuildFolders);
    Q_EMIT providersChanged();
    rebuildFolders();
}

QObject *HomeScreenModel::folderProviderObject() const
{
    return m_folders.data();
}

void HomeScreenModel::setFolderProviderObject(QObject *provider)
{
    // An object of another type casts to null and so removes the current provider.
    setFolderProvider(qobject_cast<FolderProvider *>(provider));
}

void HomeScreenModel::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    // The rows are built from the clock's time, so a new clock can change them even when no
    // conversation did.
    rebuild();
}

// ---------------------------------------------------------------------------
// Layout

void HomeScreenModel::setEmbedded(bool embedded)
{
    if (m_embedded == embedded) return;
    m_embedded = embedded;
    Q_EMIT layoutChanged();
    rebuild();
}

void HomeScreenModel::setWindowWidth(double width)
{
    if (qFuzzyCompare(m_width, width)) return;
    // Taken before the width changes. The rows depend on the size only through the number of
    // columns, so they are rebuilt when that flips and not on each pixel of a resize.
    const bool wasTwo = isTwoColumn();
    m_width = width;
    Q_EMIT layoutChanged();
    if (wasTwo != isTwoColumn()) rebuild();
}

void HomeScreenModel::setWindowHeight(double height)
{
    if (qFuzzyCompare(m_height, height)) return;
    const bool wasTwo = isTwoColumn();
    m_height = height;
    Q_EMIT layoutChanged();
    if (wasTwo != isTwoColumn()) rebuild();
}

bool HomeScreenModel::isTwoColumn() const
{
    // Embedded in the desktop shell the screen has two columns at any size; otherwise width and
    // height decide together, which is why both setters compare the result before and after.
    return m_embedded || AdaptiveLayout::prefersMasterDetailLayout(m_width, m_height);
}

bool HomeScreenModel::phoneLandscape() const
{
    return !m_embedded && AdaptiveLayout::isPhoneLandscapeSplit(m_width, m_height);
}

double HomeScreenModel::masterPaneWidth() const
{
    // The limits belong to the wider step: 779 gives 260, 780 gives 300, 899 gives 300 and 900
    // gives 360.
    if (m_width < 780) return 260;
    if (m_width < 900) return 300;
    return 360;
}

bool HomeScreenModel::compactHeader() const
{
    // With two columns a window 850 wide has a 300 pane and so a compact header; at 900 the pane
    // is 360 and the header is full, unless the phone landscape split applies.
    return !m_embedded && (phoneLandscape() || (isTwoColumn() && masterPaneWidth() <= 300));
}

// ---------------------------------------------------------------------------
// Derived values

bool HomeScreenModel::isLoading() const
{
    return m_chat && m_chat->isLoading();
}
bool HomeScreenModel::foldersLoading() const
{
    return m_folders && m_folders->isLoading();
}
int HomeScreenModel::folderCount() const
{
    return m_folders ? m_folders->count() : 0;
}

int HomeScreenModel::unfiledCount() const
{
    return m_chat ? folderConversationCount(m_chat->listedConversations(), std::nullopt) : 0;
}

QString HomeScreenModel::openFolderName() const
{
    // Besides the plain cases without a folder, the check for an empty list is needed because
    // first() below must not be called on one.
    if (m_showFoldersView || !m_openFolderId || !m_folders || m_folders->folders().isEmpty()) return {};
    for (const ChatFolder &folder : m_folders->folders())
        if (folder.id == *m_openFolderId) return folder.name;
    // An id that matches no folder falls back to the first one: with folders A and B and an
    // unknown id, the name is A.
    return m_folders->folders().first().name;
}

QString HomeScreenModel::errorText() const
{
    if (!m_chat || !m_chat->error()) return {};
    const QString &error = *m_chat->error();
    // Preflight failures have their own banner elsewhere; the home screen on its own leaves them out.
    if (!m_embedded && !phoneLandscape() && NetworkPreflightError::matches(error)) return {};
    return error;
}

// Derives the list in three steps: filter by folder, tab and query, turn the result into rows with
// their marks, then hand the rows to the list model. Without a chat provider it empties the list,
// and still announces it so that the view follows.
void HomeScreenModel::rebuild()
{
    if (!m_chat) {
        m_visible.clear();
        m_rows->setRows({});
        Q_EMIT listChanged();
        return;
    }
    // Kept as a member because selectAll works on exactly the conversations listed here.
    m_visible = filterHomeConversations(m_chat->listedConversations(), m_openFolderId, m_tab == Groups, m_searchQuery);
    // The shown conversation is marked only with two columns; with one column there is no pane
    // beside the list, even if an id is still remembered.
    const HomeRowMarks marks{.opening = m_openingConversationId,
                             .selectionMode = m_selectionMode,
                             .selectedIds = m_selectedIds,
                             .shownBeside = isTwoColumn() ? m_detailConversationId : std::nullopt};
    const QList<HomeListRow> rows = m_rowBuilder.conversationRows(
        m_visible, *m_chat, m_settings ? &m_settings->settings() : nullptr, marks, m_clock());
    // Another tab, folder or query shows a different list; live changes to the
    // same list stay in-place updates.
    const QString identity =
        QString::number(m_tab) + QChar(0x1f) + m_openFolderId.value_or(QString()) + QChar(0x1f) + m_searchQuery;
    // The separators keep different lists apart: folder "ab" with query "c" and folder "a" with
    // query "bc" would otherwise give the same text. The comparison has to come before the new
    // identity is stored.
    m_rows->setRows(rows, identity != m_listIdentity);
    m_listIdentity = identity;
    Q_EMIT listChanged();
}

// Without a chat provider the folders are still listed, built from an empty set of conversations.
void HomeScreenModel::rebuildFolders()
{
    if (m_folders)
        m_folderRows->setRows(HomeRowBuilder::folderRows(
            m_folders->folders(), m_chat ? m_chat->listedConversations() : QList<ChatConversation>{}, m_openFolderId));
    else
        m_folderRows->setRows({});
    Q_EMIT foldersChanged();
}

// Runs the change at once, then announces it, then rebuilds both lists. Members that belong
// together should change in one call, so that no listener sees half of the change. During
// stateChanged the rows are still the old ones; code that needs the new rows has to wait for
// listChanged or foldersChanged.
void HomeScreenModel::setState(const std::function<void()> &change)
{
    change();
    Q_EMIT stateChanged();
    rebuild();
    rebuildFolders();
}

// Sends no signal and rebuilds nothing, so it is meant to be called inside setState.
void HomeScreenModel::clearSelection()
{
    m_selectedIds.clear();
    m_selectionMode = false;
}

// An empty text means there is no message, which is how dismissMessage takes one away.
void HomeScreenModel::showMessage(const QString &text)
{
    m_message = text;
    Q_EMIT messageChanged();
}

void HomeScreenModel::dismissMessage()
{
    showMessage(QString());
}

void HomeScreenModel::dismissError()
{
    if (m_chat) m_chat->clearError();
}

// ---------------------------------------------------------------------------
// Start-up

void HomeScreenModel::start()
{
    // A call that comes before all three providers are set leaves m_started false, so start() can
    // be called again later.
    if (m_started || !m_chat || !m_settings || !m_folders) return;
    // Set before the loading begins, so a second call during it does not load twice or connect the
    // settings twice.
    m_started = true;
    m_entries.useCloudAccountId();
    startAsync();
}

QCoro::Task<> HomeScreenModel::startAsync()
{
    QPointer<HomeScreenModel> self(this);
    if (m_services && m_services->preferences)
        m_personasExpanded = m_services->preferences->getBool(kPersonasExpandedKey).value_or(false);
    Q_EMIT stateChanged();
    co_await m_folders->loadFolders();
    // The order of the tests matters: m_chat belongs to the model, so it may be read only once
    // self is known to hold.
    if (!self || !m_chat) co_return;
    co_await m_chat->loadConversations();
    if (!self || !m_settings) co_return;
    // Connected after both loads and only once per model, as start() lets a single run through.
    connect(m_settings, &SettingsProvider::changed, this, &HomeScreenModel::onSettingsChanged);
    // The settings were loaded before the home screen shows, so the saved view applies now.
    onSettingsChanged();
    // Listening begins after the conversations are loaded, because a link to a chat finds its
    // conversation by id and would find nothing earlier.
    m_links.listen(m_services ? m_services->deepLinks : nullptr);
    ensureDetailPaneFilled();
}

void HomeScreenModel::onSettingsChanged()
{
    // The saved view is applied a single time. Opening a search or a folder leaves the folders
    // view without saving that, so applying the setting on each change would bring the view back
    // while the user is elsewhere.
    if (!m_viewPreferenceLoaded && m_settings) {
        m_viewPreferenceLoaded = true;
        m_showFoldersView = m_settings->settings().showFoldersView;
        Q_EMIT stateChanged();
    }
    Q_EMIT personasChanged();
    rebuild();
}

// ---------------------------------------------------------------------------
// Header

void HomeScreenModel::setTab(int tab)
{
    // Any other number is ignored, so m_tab holds one of the two known tabs after a call.
    if (tab != Chats && tab != Groups) return;
    if (m_tab == tab) return;
    setState([&] {
        m_tab = tab;
        clearSelection();
    });
}

void HomeScreenModel::backFromFolder()
{
    setState([&] {
        m_openFolderId.reset();
        // The way back leads to the folders view, not to the list of all conversations as in
        // showAllConversations.
        m_showFoldersView = true;
        clearSelection();
    });
}

void HomeScreenModel::setSearchText(const QString &text)
{
    // Stored in lower case, so changing "abc" to "ABC" counts as the same query and keeps the
    // selection.
    const QString query = text.toLower();
    if (query == m_searchQuery) return;
    setState([&] {
        m_searchQuery = query;
        clearSelection();
    });
}

void HomeScreenModel::toggleSearch()
{
    // Opening the search leaves the folders view, since the query filters conversations. Closing
    // it drops the query.
    setState([&] {
        m_isSearching = !m_isSearching;
        if (m_isSearching) {
            m_showFoldersView = false;
        } else {
            // Checked before the query is cleared: an empty query filtered nothing, so closing the
            // search then leaves the list, and with it the selection, as it was.
            if (!m_searchQuery.isEmpty()) clearSelection();
            m_searchQuery.clear();
        }
    });
}

void HomeScreenModel::openSearch()
{
    if (!m_isSearching) toggleSearch();
}

void HomeScreenModel::toggleFoldersView()
{
    setState([&] {
        m_showFoldersView = !m_showFoldersView;
        // Only showing the folders ends search and selection, as both belong to the conversation
        // list that is being left.
        if (m_showFoldersView) {
            m_isSearching = false;
            m_searchQuery.clear();
            clearSelection();
        }
    });
    // This is the one place here that saves the view. The save may come back through
    // onSettingsChanged, which by then no longer applies the setting, so the view does not switch
    // again.
    if (m_settings) {
        AppSettings next = m_settings->settings();
        next.showFoldersView = m_showFoldersView;
        m_settings->updateSettings(next);
    }
}

void HomeScreenModel::startSelection()
{
    // Starts with nothing chosen; the mode then ends when toggleSelection removes the last id or
    // when the selection is cleared.
    setState([&] { m_selectionMode = true; });
}

void HomeScreenModel::cancelSelection()
{
    setState([&] { clearSelection(); });
}

void HomeScreenModel::selectAll()
{
    QStringList visibleIds;
    visibleIds.reserve(m_visible.size());
    for (const ChatConversation &c : std::as_const(m_visible))
        visibleIds.append(c.id);
    // The same members, not merely the same number, mean "all selected".
    const bool allSelected = QSet<QString>(m_selectedIds.cbegin(), m_selectedIds.cend()) ==
                             QSet<QString>(visibleIds.cbegin(), visibleIds.cend());
    // With a and b listed, a selection of b and a is complete and gets emptied, while a and x,
    // also two, becomes a and b. The selection mode stays on in both cases.
    setState([&] { m_selectedIds = allSelected ? QStringList() : visibleIds; });
}

// ---------------------------------------------------------------------------
// Folders

void HomeScreenModel::showAllConversations()
{
    setState([&] {
        m_showFoldersView = false;
        if (m_openFolderId) clearSelection();
        m_openFolderId.reset();
    });
}

void HomeScreenModel::openFolder(const QString &folderId)
{
    setState([&] {
        m_showFoldersView = false;
        if (m_openFolderId != folderId) clearSelection();
        m_openFolderId = folderId;
    });
}

// ---------------------------------------------------------------------------
// List

void HomeScreenModel::tapRow(const QString &id)
{
    if (m_selectionMode)
        toggleSelection(id);
    else
        openChat(id);
}

void HomeScreenModel::longPressRow(const QString &id)
{
    setState([&] {
        m_selectionMode = true;
        // An id already chosen is not added again; a second copy would survive the single removal
        // in toggleSelection.
        if (!m_selectedIds.contains(id)) m_selectedIds.append(id);
    });
}

void HomeScreenModel::toggleSelection(const QString &id)
{
    setState([&] {
        // removeOne tells whether the id was chosen, so one call serves as both test and removal.
        if (m_selectedIds.removeOne(id)) {
            if (m_selectedIds.isEmpty()) m_selectionMode = false;
        } else {
            m_selectedIds.append(id);
        }
    });
}

void HomeScreenModel::openChat(const QString &id)
{
    openChatAsync(id);
}

// Marks the row as opening, then takes one of two ways. With one column the chat page is asked for
// and later reports its end through chatPageClosed; with two columns the conversation is selected
// here and chatPageClosed is called directly. An unknown id does nothing.
QCoro::Task<> HomeScreenModel::openChatAsync(QString id)
{
    if (!m_chat || !m_chat->conversationById(id)) co_return;
    QPointer<HomeScreenModel> self(this);
    setState([&] { m_openingConversationId = id; });
    if (!isTwoColumn()) {
        // The pushed chat page opens the conversation itself; the spinner stays until it closes.
        Q_EMIT chatPageRequested(id);
        co_return;
    }
    // The pane changes before the selection is awaited, so the click shows at once and not only
    // after loading.
    setState([&] {
        m_detailConversationId = id;
        m_detailExpanded = false;
        m_groupSetupInDetail = false;
    });
    if (m_chat->currentConversationId() != id) co_await m_chat->selectConversation(id);
    if (!self) co_return;
    // If a is opened and then b before a is ready, the mark is on b; the end of a finds another id
    // and leaves it, and the end of b clears it.
    chatPageClosed(id);
}

void HomeScreenModel::chatPageClosed(const QString &id)
{
    // A later opening of another conversation is never cleared by an earlier one's end.
    if (m_openingConversationId != id) return;
    setState([&] { m_openingConversationId.reset(); });
}

QString HomeScreenModel::storedTitle(const QString &id) const
{
    if (!m_chat) return {};
    const std::optional<ChatConversation> c = m_chat->conversationById(id);
    return c ? c->title : QString();
}

void HomeScreenModel::renameConversation(const QString &id, const QString &newTitle)
{
    const QString title = newTitle.trimmed();
    // A title of blanks only is empty after trimming and is dropped, so a conversation keeps its
    // old name; an unchanged title causes no save.
    if (!m_chat || title.isEmpty() || title == storedTitle(id)) return;
    m_chat->titles().updateConversationTitle(id, title);
}

void HomeScreenModel::deleteConversation(const QString &id)
{
    deleteConversationAsync(id);
}

QCoro::Task<> HomeScreenModel::deleteConversationAsync(QString id)
{
    if (!m_chat) co_return;
    QPointer<HomeScreenModel> self(this);
    // Remembered before the reset below, because it is needed again after the deletion to decide
    // whether the pane must be filled.
    const bool wasShown = m_detailConversationId == id;
    if (wasShown) setState([&] { m_detailConversationId.reset(); });
    // Taken out of the selection as well, so that a later action on the selection does not include
    // the deleted conversation.
    m_selectedIds.removeOne(id);
    co_await m_chat->deleteConversation(id);
    if (!self) co_return;
    if (wasShown) ensureDetailPaneFilled();
}

// Closes one thing per call, the group setup first and then the conversation. Closing the
// conversation does not leave the pane empty: the call below opens a new chat in its place.
void HomeScreenModel::handleCloseShortcut()
{
    if (!isTwoColumn()) return;
    if (m_groupSetupInDetail) {
        setState([&] { m_groupSetupInDetail = false; });
    } else if (m_detailConversationId) {
        setState([&] {
            m_detailConversationId.reset();
            m_detailExpanded = false;
        });
        ensureDetailPaneFilled();
    }
}

void HomeScreenModel::toggleDetailExpanded()
{
    setState([&] { m_detailExpanded = !m_detailExpanded; });
}

void HomeScreenModel::detailOpenedConversation(const QString &id)
{
    // The test for the same id avoids a needless rebuild when the pane reports what is already
    // shown.
    if (id.isEmpty() || m_detailConversationId == id) return;
    setState([&] { m_detailConversationId = id; });
}

void HomeScreenModel::ensureDetailPaneFilled()
{
    QPointer<HomeScreenModel> self(this);
    // After the current event, as a build would: the layout may still change.
    QTimer::singleShot(0, this, [self] {
        if (self) self->ensureDetailPaneFilledAsync();
    });
}

QCoro::Task<> HomeScreenModel::ensureDetailPaneFilledAsync()
{
    // A new chat is created only when the pane is really empty and the conversations are loaded.
    // The conditions are tested here rather than when the call was queued, as any of them may have
    // changed in between.
    if (!isTwoColumn() || m_groupSetupInDetail || m_detailConversationId || m_fillingDetailPane || !m_chat ||
        m_chat->isLoading() || !m_started)
        co_return;
    QPointer<HomeScreenModel> self(this);
    // Creating a chat takes time while the pane still counts as empty, so without this flag a
    // second call would create another one. It is taken back after success and after a caught
    // failure alike, or the pane would never be filled again.
    m_fillingDetailPane = true;
    try {
        co_await openNewChatInSplitView(false);
    } catch (const std::exception &error) {
        // A failed new chat leaves the pane empty with a message, not an error report.
        qCWarning(lcHomeScreen) << "Opening a new chat beside the list failed:" << error.what();
        if (self) showMessage(QStringLiteral("Could not open a new chat: ") + QString::fromUtf8(error.what()));
    }
    if (self) m_fillingDetailPane = false;
}

// Creates a chat in the open folder with the selected system prompt, then shows it in the pane. It
// does not catch exceptions, so they reach the caller that awaits it.
QCoro::Task<> HomeScreenModel::openNewChatInSplitView(bool launchCamera)
{
    Q_UNUSED(launchCamera) // the camera has no Linux counterpart
    if (!m_chat) co_return;
    QPointer<HomeScreenModel> self(this);
    ChatNewConversationArgs args;
    args.folderId = m_openFolderId;
    if (m_settings) args.systemPromptId = m_settings->settings().selectedSystemPromptId;
    co_await m_chat->createNewConversation(args);
    // Both the model and the provider may have gone during the await. The new id is read from the
    // provider's current conversation, so without one the pane is left as it was.
    if (!self || !m_chat || !m_chat->currentConversation()) co_return;
    const QString id = m_chat->currentConversation()->id;
    setState([&] {
        m_detailConversationId = id;
        m_detailExpanded = false;
        m_showFoldersView = false;
        m_groupSetupInDetail = false;
    });
}

// ---------------------------------------------------------------------------
// Group chat setup

void HomeScreenModel::closeGroupSetup()
{
    // Has to come before the filling, which does nothing while the setup is open. A conversation
    // still held by the pane is simply shown again, with no new chat.
    setState([&] { m_groupSetupInDetail = false; });
    ensureDetailPaneFilled();
}

// ---------------------------------------------------------------------------
// Personas row

QVariantList HomeScreenModel::personas() const
{
    QVariantList out;
    if (!m_settings) return out;
    // A list that was never saved counts as empty, and saved prompts that are not personas are
    // left out. The keys "color" and "avatarUrl" exist only when there is a value, so the view has
    // to cope without them.
    for (const SystemPrompt &p : m_settings->settings().savedSystemPrompts.value_or(QList<SystemPrompt>{})) {
        if (!p.isPersona()) continue;
        QVariantMap entry{{QStringLiteral("id"), p.id}, {QStringLiteral("name"), p.name}};
        // The stored number is read as alpha, red, green, blue: 0xFF336699 becomes "#ff336699".
        if (p.color) entry.insert(QStringLiteral("color"), QColor::fromRgba(QRgb(*p.color)).name(QColor::HexArgb));
        if (p.avatarPath) {
            // A path that cannot be resolved leaves the entry without an avatar rather than with a
            // broken link.
            if (const std::optional<QString> resolved = ImagePickerHelper::resolveImagePathSync(*p.avatarPath))
                entry.insert(QStringLiteral("avatarUrl"), QUrl::fromLocalFile(*resolved).toString());
        }
        out.append(entry);
    }
    return out;
}

void HomeScreenModel::togglePersonasSection()
{
    // The row changes before the save is tried, so a missing or failing store costs only the
    // memory of the state, not the toggle itself.
    setState([&] { m_personasExpanded = !m_personasExpanded; });
    if (!m_services || !m_services->preferences) return;
    try {
        m_services->preferences->setBool(kPersonasExpandedKey, m_personasExpanded);
    } catch (const std::exception &error) {
        qCWarning(lcHomeScreen) << "Saving the personas row state failed:" << error.what();
    }
}
