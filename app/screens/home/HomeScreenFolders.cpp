// The folder operations of the home screen: the folders view's rows, opening a
// folder, creating, editing, reordering and deleting folders, and moving or
// deleting conversations one at a time or as a selection.
#include "models/ChatFolder.h"
#include "models/HomeConversationFilter.h"
#include "providers/FolderProvider.h"
#include "providers/chat/ChatProvider.h"
#include "screens/home/HomeFolderRows.h"
#include "screens/home/HomeScreenModel.h"
#include "services/composer/ImagePickerHelper.h"

#include <QColor>
#include <QLoggingCategory>
#include <QUrl>

#include <cmath>
#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcHomeScreen)

namespace
{

// The exception's text is read as UTF-8, so non-ASCII names in it stay intact; the fixed part is
// read as Latin-1 and brings its own closing colon and space.
QString folderFailureText(const char *what, const std::exception &error)
{
    return QString::fromLatin1(what) + QString::fromUtf8(error.what());
}

} // namespace

void HomeScreenModel::showAllConversations()
{
    setState([&] {
        m_showFoldersView = false;
        // Tested before the reset below: without an open folder there is none to leave, and the
        // selection is kept.
        if (m_openFolderId) clearSelection();
        m_openFolderId.reset();
    });
}

void HomeScreenModel::openFolder(const QString &folderId)
{
    setState([&] {
        m_showFoldersView = false;
        // Reopening the folder that is already open keeps the selection; another folder ends it,
        // since the selected ids belong to the list being left.
        if (m_openFolderId != folderId) clearSelection();
        m_openFolderId = folderId;
    });
}

void HomeScreenModel::createFolder(const QString &name, const QString &colorText)
{
    createFolderAsync(name, colorText);
}

// The texts are taken by value because the coroutine can outlive the call in createFolder, which
// does not wait for it. An empty colour text means no colour. The result is false when there is no
// provider or it threw.
QCoro::Task<bool> HomeScreenModel::createFolderAsync(QString name, QString colorText)
{
    if (!m_folders) co_return false;
    // The home screen can be destroyed while the provider works, so its members are touched after
    // the await only if this pointer still holds.
    QPointer<HomeScreenModel> self(this);
    try {
        co_await m_folders->createFolder(name, colorText.isEmpty() ? std::nullopt : std::optional<QString>(colorText));
        co_return true;
    } catch (const std::exception &error) {
        // Storage failures are the user's to see, not a crash report.
        qCWarning(lcHomeScreen) << "Creating a folder failed:" << error.what();
        if (self) showMessage(folderFailureText("Could not create the folder: ", error));
        co_return false;
    }
}

void HomeScreenModel::editFolder(const QString &folderId, const QString &name, const QString &colorText)
{
    editFolderAsync(folderId, name, colorText);
}

QCoro::Task<> HomeScreenModel::editFolderAsync(QString folderId, QString name, QString colorText)
{
    if (!m_folders) co_return;
    QPointer<HomeScreenModel> self(this);
    for (const ChatFolder &folder : m_folders->folders()) {
        if (folder.id != folderId) continue;
        ChatFolder edited = folder.copyWith({.name = name});
        // Assigned directly, so an empty text takes an existing colour away.
        edited.color = colorText.isEmpty() ? std::nullopt : std::optional<QString>(colorText);
        try {
            co_await m_folders->updateFolder(edited);
        } catch (const std::exception &error) {
            qCWarning(lcHomeScreen) << "Saving a folder failed:" << error.what();
            if (self) showMessage(folderFailureText("Could not save the folder: ", error));
        }
        // Leaving here matters: the update may change the list being walked, so the loop must not
        // go on after the await.
        co_return;
    }
}

void HomeScreenModel::deleteFolder(const QString &folderId)
{
    deleteFolderAsync(folderId);
}

QCoro::Task<bool> HomeScreenModel::deleteFolderAsync(QString folderId)
{
    if (!m_folders) co_return false;
    QPointer<HomeScreenModel> self(this);
    try {
        co_await m_folders->deleteFolder(folderId);
    } catch (const std::exception &error) {
        qCWarning(lcHomeScreen) << "Deleting a folder failed:" << error.what();
        if (self) showMessage(folderFailureText("Could not delete the folder: ", error));
        co_return false;
    }
    // The deletion has succeeded by now, so the answer is true even if the home screen is gone.
    if (!self) co_return true;
    // The engine's records still carry the deleted folder id until they are read again.
    if (m_chat) m_chat->loadConversations(true);
    setState([&] {
        if (m_openFolderId) clearSelection();
        m_openFolderId.reset();
    });
    // Sent after the reset, so a listener already finds no folder open.
    Q_EMIT folderDeleted(folderId);
    co_return true;
}

void HomeScreenModel::reorderFolders(int oldIndex, int newIndex)
{
    if (m_folders) m_folders->reorderFolders(oldIndex, newIndex);
}

// Moves one conversation after another, each read afresh just before its own change, and skips
// unknown ids. After an await it uses only the guarded chat pointer and its own parameters, so it
// does not need the home screen to finish.
QCoro::Task<> HomeScreenModel::moveConversationsToFolder(QStringList ids, std::optional<QString> folderId)
{
    QPointer<ChatProvider> chat(m_chat);
    for (const QString &id : std::as_const(ids)) {
        if (!chat) co_return;
        const std::optional<ChatConversation> conversation = chat->conversationById(id);
        if (!conversation) continue;
        // A folderId of "f1" gives clearFolderId false and files the conversation there; no
        // folderId gives true and takes it out of its folder.
        ChatConversation moved = conversation->copyWith(
            {.updatedAt = chat->now(), .folderId = folderId, .clearFolderId = !folderId.has_value()});
        // The engine reports its own failures; the next id is still moved.
        co_await chat->updateConversation(moved);
    }
}

void HomeScreenModel::moveToFolder(const QStringList &ids, const QString &folderId)
{
    // Empty text stands for "no folder" and becomes nullopt.
    moveThenReport(ids, folderId.isEmpty() ? std::nullopt : std::optional<QString>(folderId));
}

QCoro::Task<> HomeScreenModel::moveThenReport(QStringList ids, std::optional<QString> folderId)
{
    QPointer<HomeScreenModel> self(this);
    co_await moveConversationsToFolder(ids, folderId);
    if (self) Q_EMIT moveFinished();
}

void HomeScreenModel::moveSelectedToFolder(const QString &folderId)
{
    moveSelectedAsync(folderId.isEmpty() ? std::nullopt : std::optional<QString>(folderId));
}

QCoro::Task<> HomeScreenModel::moveSelectedAsync(std::optional<QString> folderId)
{
    QPointer<HomeScreenModel> self(this);
    // Copied first: taps during the moves can change the selection, and the move keeps to the ids
    // chosen at the start.
    const QStringList ids = m_selectedIds;
    co_await moveConversationsToFolder(ids, folderId);
    if (!self) co_return;
    setState([&] { clearSelection(); });
    Q_EMIT moveFinished();
}

void HomeScreenModel::createFolderThenMove(const QStringList &ids, const QString &name, const QString &colorText)
{
    // The selection is read now, before the folder is created, so later taps do not alter what is
    // moved.
    createFolderThenMoveAsync(ids.isEmpty() ? m_selectedIds : ids, name, colorText);
}

QCoro::Task<> HomeScreenModel::createFolderThenMoveAsync(QStringList ids, QString name, QString colorText)
{
    if (!m_folders) co_return;
    QPointer<HomeScreenModel> self(this);
    // Stays empty when creating fails; then nothing is moved, yet the selection still ends below.
    std::optional<ChatFolder> folder;
    try {
        folder = co_await m_folders->createFolder(name, colorText.isEmpty() ? std::nullopt
                                                                            : std::optional<QString>(colorText));
    } catch (const std::exception &error) {
        qCWarning(lcHomeScreen) << "Creating a folder failed:" << error.what();
        if (self) showMessage(folderFailureText("Could not create the folder: ", error));
    }
    if (!self) co_return;
    if (folder) co_await moveConversationsToFolder(ids, folder->id);
    if (self) setState([&] { clearSelection(); });
}

void HomeScreenModel::deleteSelected()
{
    deleteSelectedAsync();
}

QCoro::Task<> HomeScreenModel::deleteSelectedAsync()
{
    QPointer<HomeScreenModel> self(this);
    QPointer<ChatProvider> chat(m_chat);
    const QStringList ids = m_selectedIds;
    // Worked out, and the pane emptied, before the first deletion, so the pane does not go on
    // showing a conversation that is being deleted.
    const bool detailGone = m_detailConversationId && ids.contains(*m_detailConversationId);
    if (detailGone) setState([&] { m_detailConversationId.reset(); });
    for (const QString &id : ids) {
        // Leaves the loop rather than the coroutine, so the selection still ends if the chat
        // provider disappears midway.
        if (!chat) break;
        co_await chat->deleteConversation(id);
    }
    if (!self) co_return;
    setState([&] { clearSelection(); });
    if (detailGone) ensureDetailPaneFilled();
}
