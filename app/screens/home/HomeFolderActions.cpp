/*
 * Carries out folder work by passing it to the folder and chat providers and reporting back to the
 * list through the callbacks in m_list. The methods are coroutines that take their arguments by
 * value, because they go on running after the caller has returned. This object may be destroyed
 * while one is suspended, so a QPointer to it is taken before the first co_await and checked
 * before members are used again. The three moving methods share moveConversations().
 */
#include "screens/home/HomeFolderActions.h"

#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "providers/FolderProvider.h"
#include "providers/chat/ChatProvider.h"

#include <QLoggingCategory>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcHomeScreen)

namespace
{

QString folderFailureText(const char *what, const std::exception &error)
{
    // The prefix is a plain literal, while what() is read as UTF-8 so that file names or system
    // messages with accents survive.
    return QString::fromLatin1(what) + QString::fromUtf8(error.what());
}

} // namespace

QCoro::Task<bool> HomeFolderActions::createFolder(QString name, QString colorText)
{
    if (!m_folders) co_return false;
    QPointer<HomeFolderActions> self(this);
    try {
        co_await m_folders->createFolder(name, noneIfEmpty(colorText));
        // The result tells whether the folder was stored, so it is true even if this object went
        // away meanwhile.
        co_return true;
    } catch (const std::exception &error) {
        // Storage failures are the user's to see, not a crash report.
        qCWarning(lcHomeScreen) << "Creating a folder failed:" << error.what();
        if (self) m_list.showMessage(folderFailureText("Could not create the folder: ", error));
        co_return false;
    }
}

// An id that matches no folder ends the loop with nothing saved and no message.
QCoro::Task<> HomeFolderActions::editFolder(QString folderId, QString name, QString colorText)
{
    if (!m_folders) co_return;
    QPointer<HomeFolderActions> self(this);
    for (const ChatFolder &folder : m_folders->folders()) {
        if (folder.id != folderId) continue;
        ChatFolder edited = folder.copyWith({.name = name});
        // Assigned directly, so that "" becomes no colour and removes the one the folder had.
        edited.color = noneIfEmpty(colorText);
        try {
            co_await m_folders->updateFolder(edited);
        } catch (const std::exception &error) {
            qCWarning(lcHomeScreen) << "Saving a folder failed:" << error.what();
            if (self) m_list.showMessage(folderFailureText("Could not save the folder: ", error));
        }
        // Leaving here keeps the loop from stepping on after the suspension, when the provider's
        // folders may have changed.
        co_return;
    }
}

QCoro::Task<bool> HomeFolderActions::deleteFolder(QString folderId)
{
    if (!m_folders) co_return false;
    QPointer<HomeFolderActions> self(this);
    try {
        co_await m_folders->deleteFolder(folderId);
    } catch (const std::exception &error) {
        qCWarning(lcHomeScreen) << "Deleting a folder failed:" << error.what();
        if (self) m_list.showMessage(folderFailureText("Could not delete the folder: ", error));
        co_return false;
    }
    // The folder is already deleted, so the answer stays true; only the refresh of the list is
    // skipped.
    if (!self) co_return true;
    // The engine's records still carry the deleted folder id until they are read again.
    if (m_chat) m_chat->loadConversations(true);
    m_list.folderDeleted(folderId);
    co_return true;
}

void HomeFolderActions::reorderFolders(int oldIndex, int newIndex)
{
    if (m_folders) m_folders->reorderFolders(oldIndex, newIndex);
}

// Stores the moves one after another, skipping ids without a conversation. After the first
// co_await it uses only its parameters and locals, so it can finish without this object.
QCoro::Task<> HomeFolderActions::moveConversations(QStringList ids, std::optional<QString> folderId)
{
    // m_chat is a reference reached through this object, so a local copy is what can still be
    // checked after a suspension.
    QPointer<ChatProvider> chat(m_chat);
    for (const QString &id : std::as_const(ids)) {
        if (!chat) co_return;
        const std::optional<ChatConversation> conversation = chat->conversationById(id);
        if (!conversation) continue;
        // No folder id alone would not tell "leave it" from "take it out", hence the flag: "f1"
        // gives clearFolderId false, none gives true. The move also counts as an update of the
        // conversation.
        ChatConversation moved = conversation->copyWith(
            {.updatedAt = chat->now(), .folderId = folderId, .clearFolderId = !folderId.has_value()});
        // The engine reports its own failures; the next id is still moved.
        co_await chat->updateConversation(moved);
    }
}

QCoro::Task<> HomeFolderActions::moveToFolder(QStringList ids, std::optional<QString> folderId)
{
    QPointer<HomeFolderActions> self(this);
    co_await moveConversations(ids, folderId);
    if (self) m_list.moveFinished();
}

QCoro::Task<> HomeFolderActions::moveSelected(std::optional<QString> folderId)
{
    QPointer<HomeFolderActions> self(this);
    // Copied, because selectedIds refers to the list's own selection, which can change while the
    // moves are awaited.
    const QStringList ids = m_list.selectedIds;
    co_await moveConversations(ids, folderId);
    if (!self) co_return;
    m_list.endSelection();
    m_list.moveFinished();
}

QCoro::Task<> HomeFolderActions::createFolderThenMove(QStringList ids, QString name, QString colorText)
{
    if (!m_folders) co_return;
    // Settled before the folder is created, so a selection changed during that wait does not alter
    // what is moved.
    const QStringList chosen = ids.isEmpty() ? m_list.selectedIds : ids;
    QPointer<HomeFolderActions> self(this);
    std::optional<ChatFolder> folder;
    try {
        folder = co_await m_folders->createFolder(name, noneIfEmpty(colorText));
    } catch (const std::exception &error) {
        qCWarning(lcHomeScreen) << "Creating a folder failed:" << error.what();
        if (self) m_list.showMessage(folderFailureText("Could not create the folder: ", error));
    }
    if (!self) co_return;
    if (folder) co_await moveConversations(chosen, folder->id);
    if (self) m_list.endSelection();
}

QCoro::Task<> HomeFolderActions::deleteSelected()
{
    QPointer<HomeFolderActions> self(this);
    QPointer<ChatProvider> chat(m_chat);
    const QStringList ids = m_list.selectedIds;
    // Decided before anything is deleted: with "b" shown and "a", "b" selected, the pane lets go
    // of "b" first and is filled again only after both deletions.
    const bool shownGoes = m_list.shownId && ids.contains(*m_list.shownId);
    if (shownGoes) m_list.closeShown();
    for (const QString &id : ids) {
        if (!chat) break;
        co_await chat->deleteConversation(id);
    }
    if (!self) co_return;
    m_list.endSelection();
    if (shownGoes) m_list.fillDetailPane();
}
