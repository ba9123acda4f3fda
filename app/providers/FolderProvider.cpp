/*
 * Keeps the folder list in memory in step with the database and passes changes on to the
 * home-screen data and home sync. Creating, updating and deleting write to the database first and
 * touch the list only when that succeeded, while reordering changes the list first and saves
 * afterwards. Loading replaces the list with the stored one and merges folders of the same name on
 * the way.
 */
#include "providers/FolderProvider.h"

#include "models/ChatConversation.h"
#include "services/homesync/HomeSyncMerge.h"
#include "services/homesync/HomeSyncService.h"
#include "services/widgets/WidgetDataService.h"
#include "utils/UniqueTimeId.h"

#include <QDateTime>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFolders, "parvel.folders")

FolderProvider::FolderProvider(QObject *parent) : FolderProvider(HomeSyncService::instance(), parent) {}

FolderProvider::FolderProvider(HomeSyncService &homeSync, QObject *parent) : QObject(parent), m_homeSync(homeSync) {}

QCoro::Task<void> FolderProvider::loadFolders(bool silent)
{
    if (!silent) {
        m_isLoading = true;
        notifyListeners();
    }
    try {
        const QList<ChatFolder> previous = m_folders;
        m_folders = co_await m_db.getAllFolders();
        // A merge rewrites and deletes rows, so the list just read is out of date and is read
        // again.
        if (co_await _mergeDuplicateNamedFolders()) m_folders = co_await m_db.getAllFolders();
        if (silent && _sameFolderList(previous, m_folders)) co_return;
        if (!silent) m_isLoading = false;
        notifyListeners();
        _syncWidget();
    } catch (const std::exception &error) {
        qCWarning(lcFolders) << "Loading folders failed:" << error.what();
        if (!silent) m_isLoading = false;
        notifyListeners();
    }
}

// Compares place by place, so two swapped folders count as a change. Fields other than id and name
// count only through a different updatedAt, to the millisecond.
bool FolderProvider::_sameFolderList(const QList<ChatFolder> &a, const QList<ChatFolder> &b)
{
    if (&a == &b) return true;
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].name != b[i].name ||
            a[i].updatedAt.millisecondsSinceEpoch() != b[i].updatedAt.millisecondsSinceEpoch())
            return false;
    }
    return true;
}

// Lets HomeSyncMerge decide which folders collapse, then writes the result to the database.
// Returns true only if something was merged; m_folders itself is not changed, so the caller has to
// reload.
QCoro::Task<bool> FolderProvider::_mergeDuplicateNamedFolders()
{
    if (m_folders.size() < 2) co_return false;
    const QList<ChatConversation> conversations = co_await m_db.getAllConversations();
    QList<HomeSyncConversation> entries;
    entries.reserve(conversations.size());
    for (const ChatConversation &conversation : conversations)
        entries.append(HomeSyncConversation{conversation, {}});

    const HomeSyncMerge::CollapsedFolders merged = HomeSyncMerge::collapseNamedFolders(m_folders, entries);
    if (merged.mergedInto.isEmpty()) co_return false;

    for (const ChatFolder &folder : merged.folders) {
        // Only folders that the merge altered, by time or by number of conversations, are written.
        auto loaded =
            std::find_if(m_folders.cbegin(), m_folders.cend(), [&](const ChatFolder &f) { return f.id == folder.id; });
        if (loaded == m_folders.cend() ||
            loaded->updatedAt.microsecondsSinceEpoch() != folder.updatedAt.microsecondsSinceEpoch() ||
            loaded->conversationIds.size() != folder.conversationIds.size())
            co_await m_db.updateFolder(folder);
    }
    for (const auto &[from, to] : merged.mergedInto) {
        // The conversations move to the surviving folder before the row of the old one goes, so
        // none is left pointing at a deleted folder.
        co_await m_db.reassignConversationsToFolder(from, to);
        co_await m_db.deleteFolderRow(from);
        m_homeSync.rememberDeletedFolder(from); // not waited for
    }
    // Conversations are matched by position, which relies on the merge keeping the order of
    // `entries`.
    for (qsizetype i = 0; i < merged.conversations.size() && i < conversations.size(); ++i) {
        if (merged.conversations[i].conversation.folderId != conversations[i].folderId)
            co_await m_db.updateConversation(merged.conversations[i].conversation);
    }
    co_return true;
}

QCoro::Task<ChatFolder> FolderProvider::createFolder(QString name, std::optional<QString> color)
{
    // Names are compared trimmed and in lower case, so " Work " finds an existing "work" and no
    // second folder is made. A new folder keeps the name as typed.
    const QString key = name.trimmed().toLower();
    for (const ChatFolder &folder : std::as_const(m_folders)) {
        if (folder.name.trimmed().toLower() == key) co_return folder;
    }
    const Timestamp now = Timestamp::now();
    const ChatFolder folder{
        .id = uniqueTimeIdAt(now.millisecondsSinceEpoch()),
        .name = name,
        .color = color,
        .createdAt = now,
        .updatedAt = now,
        .conversationIds = {},
        .sortOrder = int(m_folders.size()),
    };
    try {
        co_await m_db.insertFolder(folder);
    } catch (...) {
        notifyListeners();
        throw;
    }
    m_folders.append(folder);
    notifyListeners();
    _syncWidget();
    m_homeSync.schedule();
    co_return folder;
}

QCoro::Task<void> FolderProvider::updateFolder(ChatFolder folder)
{
    // The change time is set here, whatever the caller's copy carried.
    const ChatFolder stamped = folder.copyWith({.updatedAt = Timestamp::now()});
    try {
        co_await m_db.updateFolder(stamped);
    } catch (...) {
        notifyListeners();
        throw;
    }
    for (ChatFolder &existing : m_folders) {
        if (existing.id == stamped.id) {
            existing = stamped;
            notifyListeners();
            _syncWidget();
            break;
        }
    }
    m_homeSync.schedule();
}

QCoro::Task<void> FolderProvider::deleteFolder(QString folderId)
{
    try {
        co_await m_db.deleteFolder(folderId);
    } catch (...) {
        notifyListeners();
        throw;
    }
    m_folders.removeIf([&](const ChatFolder &f) { return f.id == folderId; });
    notifyListeners();
    _syncWidget();
    m_homeSync.rememberDeletedFolder(folderId); // not waited for
}

// Moves a folder and renumbers sortOrder from 0 without gaps. An oldIndex outside the list is
// ignored.
QCoro::Task<void> FolderProvider::reorderFolders(int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= m_folders.size()) co_return;
    const ChatFolder moved = m_folders.takeAt(oldIndex);
    // Taking the item out shifts everything behind it down by one. In A, B, C, D, moving 1 to 3
    // takes out B and inserts it at 2, giving A, C, B, D; moving 3 to 1 needs no correction and
    // gives A, D, B, C.
    int target = oldIndex < newIndex ? newIndex - 1 : newIndex;
    target = std::clamp(target, 0, int(m_folders.size()));
    m_folders.insert(target, moved);
    for (int i = 0; i < m_folders.size(); ++i)
        m_folders[i].sortOrder = i;
    notifyListeners();
    try {
        co_await m_db.updateFolderSortOrders(m_folders);
        m_homeSync.schedule();
    } catch (const std::exception &error) {
        qCWarning(lcFolders) << "Saving the folder order failed:" << error.what();
        notifyListeners();
    }
}

void FolderProvider::_syncWidget()
{
    WidgetDataService::updateTopFolders(m_folders);
}
