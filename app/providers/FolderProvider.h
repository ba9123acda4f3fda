#pragma once

#include "models/ChatFolder.h"
#include "services/storage/DatabaseService.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

class HomeSyncService;

// The folders of the home screen while the app runs: kept in the user's order,
// written through the database, merged when two carry the same name, and handed
// to home sync and the home-screen data.
class FolderProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    explicit FolderProvider(QObject *parent = nullptr);
    // With the home sync service to tell (tests pass their own).
    FolderProvider(HomeSyncService &homeSync, QObject *parent = nullptr);

    const QList<ChatFolder> &folders() const { return m_folders; }
    bool isLoading() const { return m_isLoading; }
    int count() const { return int(m_folders.size()); }

    // Reloads the list (merging same-named folders). A silent load shows no
    // progress and notifies only when the list changed. Never fails.
    QCoro::Task<void> loadFolders(bool silent = false);
    // The existing folder of that name (trimmed, any case), or a new one at the end.
    QCoro::Task<ChatFolder> createFolder(QString name, std::optional<QString> color = std::nullopt);
    QCoro::Task<void> updateFolder(ChatFolder folder);
    QCoro::Task<void> deleteFolder(QString folderId);
    // Indices of a drag-and-drop list: newIndex counts the dragged item in place.
    QCoro::Task<void> reorderFolders(int oldIndex, int newIndex);

    void notifyListeners() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> _mergeDuplicateNamedFolders();
    static bool _sameFolderList(const QList<ChatFolder> &a, const QList<ChatFolder> &b);
    void _syncWidget();

    DatabaseService m_db;
    HomeSyncService &m_homeSync;
    QList<ChatFolder> m_folders;
    bool m_isLoading = false;
};
