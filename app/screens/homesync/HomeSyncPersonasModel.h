/*
 * Describes a flat list model whose rows join what this device and the home host know about a
 * persona. Views read the rows through the roles and change them only by setSelected, while load
 * and save start the longer work. Three flags share the stateChanged signal and tell a screen how
 * far that work has come.
 */
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

class HomeSyncService;
class MemoryService;

// The persona picker of home sync: the personas of this device and of the home
// host, each with a tick that says whether it travels.
class HomeSyncPersonasModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool reachError READ reachError NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
public:
    enum Role {
        // Starting one above Qt::UserRole keeps clear of Qt's own roles. A new role also needs an
        // entry in roleNames and a case in data.
        IdRole = Qt::UserRole + 1,
        NameRole,
        PlaceRole,
        MemoriesRole,
        SelectedRole,
        ColorRole,
        HasColorRole,
        AvatarPathRole,
    };

    // loadNow sets at least one of the two place flags on each row; both set means the id was
    // found on both sides.
    struct Row {
        QString id;
        QString name;
        bool onThisDevice = false;
        bool onHome = false;
        int memoryCount = 0;
        bool selected = false;
        std::optional<qint64> color;
        std::optional<QString> avatarPath;
    };

    explicit HomeSyncPersonasModel(QObject *parent = nullptr);
    // The pointer is kept without ownership, so the service must outlive its use here; null
    // selects the shared instance.
    void setService(HomeSyncService *service) { m_service = service; }
    void setMemoryService(MemoryService *memory) { m_memory = memory; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool loading() const { return m_loading; }
    bool reachError() const { return m_reachError; }
    bool saving() const { return m_saving; }
    const QList<Row> &rows() const { return m_rows; }
    // "On both devices", "On this Mac · 2 memories", ...
    static QString placeText(const Row &row);
    static QString memoriesText(const Row &row);

    Q_INVOKABLE void load();
    Q_INVOKABLE void setSelected(int row, bool selected);
    Q_INVOKABLE void save();
    // The awaitable forms of load and save, for callers that need to know when the work has ended.
    QCoro::Task<void> loadNow();
    QCoro::Task<void> saveNow();

Q_SIGNALS:
    void stateChanged();
    void toast(const QString &message, const QString &icon);
    // Saved and synced: the screen closes.
    void finished();

private:
    HomeSyncService &service() const;
    MemoryService &memory() const;
    HomeSyncService *m_service = nullptr;
    MemoryService *m_memory = nullptr;
    QList<Row> m_rows;
    // Starts true so that an unfilled list reads as loading rather than empty; saveNow refuses to
    // run while it is set.
    bool m_loading = true;
    bool m_reachError = false;
    bool m_saving = false;
};
