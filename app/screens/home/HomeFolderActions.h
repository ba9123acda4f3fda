#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class ChatProvider;
class FolderProvider;

// The home list's folder work: creating, editing, reordering and deleting
// folders, and moving or deleting conversations one at a time or as the
// selection. Storage failures reach the user as a message, not a crash report.
class HomeFolderActions : public QObject
{
public:
    // What the list lends and what it does when folder work changes it.
    struct List {
        const QStringList &selectedIds;
        // The conversation shown beside the list.
        const std::optional<QString> &shownId;
        std::function<void(const QString &text)> showMessage;
        // A bulk action is done: the selection ends.
        std::function<void()> endSelection;
        // The shown conversation is being deleted: the pane lets go of it...
        std::function<void()> closeShown;
        // ...and is filled again once it is gone.
        std::function<void()> fillDetailPane;
        // The folder is gone: the list leaves it, and its dialog may close.
        std::function<void(const QString &folderId)> folderDeleted;
        // A move to a folder (or out of all folders) has been stored.
        std::function<void()> moveFinished;
    };

    HomeFolderActions(const QPointer<FolderProvider> &folders, const QPointer<ChatProvider> &chat, List list)
        : m_folders(folders), m_chat(chat), m_list(std::move(list))
    {
    }

    // A folder id or colour as the screen gives it: "" for none.
    static std::optional<QString> noneIfEmpty(const QString &text)
    {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }

    QCoro::Task<bool> createFolder(QString name, QString colorText);
    QCoro::Task<> editFolder(QString folderId, QString name, QString colorText);
    QCoro::Task<bool> deleteFolder(QString folderId);
    void reorderFolders(int oldIndex, int newIndex);
    // Into the folder, or out of every folder for none.
    QCoro::Task<> moveToFolder(QStringList ids, std::optional<QString> folderId);
    QCoro::Task<> moveSelected(std::optional<QString> folderId);
    // `ids` empty: the selection.
    QCoro::Task<> createFolderThenMove(QStringList ids, QString name, QString colorText);
    QCoro::Task<> deleteSelected();

private:
    QCoro::Task<> moveConversations(QStringList ids, std::optional<QString> folderId);

    const QPointer<FolderProvider> &m_folders;
    const QPointer<ChatProvider> &m_chat;
    List m_list;
};
