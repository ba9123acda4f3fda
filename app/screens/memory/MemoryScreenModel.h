#pragma once

#include "models/MemoryScope.h"
#include "services/memory/MemoryService.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class PersonaMemoryService;
class SettingsProvider;

Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The Memories page: every stored memory, filtered by category, scope and a
// search in C++, with the three memory switches, the orphan repair, the
// editing operations and the bulk actions. The rows follow the store: a change
// there (a chat's extraction, a tool, sync, this page) updates only the rows it
// touches, and a filter change removes and inserts rows, so a list never
// resets while the user types a search.
class MemoryScreenModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool memoryEnabled READ memoryEnabled WRITE setMemoryEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool personaMemoryEnabled READ personaMemoryEnabled WRITE setPersonaMemoryEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool onDeviceExtractionEnabled READ onDeviceExtractionEnabled WRITE setOnDeviceExtractionEnabled NOTIFY
                   stateChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY stateChanged)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY stateChanged)
    Q_PROPERTY(QString scopeFilter READ scopeFilter WRITE setScopeFilter NOTIFY stateChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY stateChanged)
    Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY stateChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY stateChanged)
    Q_PROPERTY(int orphanCount READ orphanCount NOTIFY stateChanged)
    Q_PROPERTY(bool hasActiveFilter READ hasActiveFilter NOTIFY stateChanged)
    // {key, label, icon, colorKey, count, current} per chip shown.
    Q_PROPERTY(QVariantList scopeChips READ scopeChips NOTIFY stateChanged)
    Q_PROPERTY(QVariantList categoryChips READ categoryChips NOTIFY stateChanged)
    // {key, label, icon, colorKey} of the seven categories.
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    // {id, name} of every saved system prompt.
    Q_PROPERTY(QVariantList personas READ personas NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY stateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ContentRole,
        CategoryRole,
        CategoryLabelRole,
        CategoryIconRole,
        CategoryColorRole,
        ScopeRole,
        PersonaIdRole,
        AgeRole,
        VisibilityTextRole,
        VisibilityIconRole,
        VisibilityColorRole,
        OrphanedRole,
        SelectedRole,
    };

    explicit MemoryScreenModel(QObject *parent = nullptr);
    ~MemoryScreenModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);

    bool loading() const { return m_loading; }
    bool memoryEnabled() const;
    void setMemoryEnabled(bool value);
    bool personaMemoryEnabled() const;
    void setPersonaMemoryEnabled(bool value);
    bool onDeviceExtractionEnabled() const;
    void setOnDeviceExtractionEnabled(bool value);
    int totalCount() const;
    QString category() const { return m_category; }
    void setCategory(const QString &key);
    QString scopeFilter() const { return m_scopeFilter; }
    void setScopeFilter(const QString &filter);
    QString query() const { return m_query; }
    // Stored trimmed; the rows change as the text does.
    void setQuery(const QString &text);
    bool selectionMode() const { return m_selectionMode; }
    int selectedCount() const { return int(m_selected.size()); }
    int orphanCount() const;
    bool hasActiveFilter() const;
    QVariantList scopeChips() const;
    QVariantList categoryChips() const;
    QVariantList categories() const;
    QVariantList personas() const;
    QString title() const;
    QString emptyIcon() const;
    QString emptyTitle() const;
    QString emptyText() const;
    bool busy() const { return m_busy > 0; }

    Q_INVOKABLE void enterSelection(const QString &id = QString());
    Q_INVOKABLE void toggleSelected(const QString &id);
    Q_INVOKABLE void exitSelection();
    // Selects exactly the orphaned memories of the whole store.
    Q_INVOKABLE void selectOrphans();
    Q_INVOKABLE bool isSelected(const QString &id) const { return m_selected.contains(id); }
    Q_INVOKABLE QStringList selectedIds() const { return m_selected; }

    // "Everyone" for none, the persona's name, else the generic persona label.
    Q_INVOKABLE QString personaName(const QString &personaId) const;
    // "Everyone", or the scope label, " · " and the persona's name.
    Q_INVOKABLE QString visibilityLabel(const QString &scope, const QString &personaId) const;
    Q_INVOKABLE QString scopeLabel(const QString &scope) const;
    Q_INVOKABLE QString scopeIcon(const QString &scope) const;
    Q_INVOKABLE QString scopeColorKey(const QString &scope) const;
    Q_INVOKABLE QString categoryLabel(const QString &key) const;
    Q_INVOKABLE QString firstPersonaId() const;
    // The add dialog's start: {category, scope, personaId}.
    Q_INVOKABLE QVariantMap newNoteDefaults() const;
    // The content of a stored memory (empty when it is gone).
    Q_INVOKABLE QString contentOf(const QString &id) const;

    // Each waits for the store and answers with finished(operation, ok, message):
    // a failed add or edit leaves its dialog open with its text.
    Q_INVOKABLE void addMemory(const QString &text, const QString &category, const QString &scope,
                               const QString &personaId);
    Q_INVOKABLE void editMemory(const QString &id, const QString &text, const QString &category, const QString &scope,
                                const QString &personaId);
    Q_INVOKABLE void changeScope(const QString &id, const QString &scope, const QString &personaId);
    Q_INVOKABLE void deleteMemory(const QString &id);
    // On the selection, in selection order; a failed write does not stop the rest.
    Q_INVOKABLE void bulkChangeScope(const QString &scope, const QString &personaId);
    Q_INVOKABLE void bulkMoveCategory(const QString &category);
    Q_INVOKABLE void bulkDelete();
    Q_INVOKABLE void makeOrphansGlobal();

    // "3d ago" and the like, from whole units cut towards zero.
    static QString timeAgo(const QDateTime &time, const QDateTime &now);

Q_SIGNALS:
    void settingsProviderChanged();
    void stateChanged();
    // `operation`: "add", "edit", "scope", "delete", "bulkScope", "bulkCategory", "bulkDelete", "orphans".
    void finished(const QString &operation, bool ok, const QString &message);

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _runAdd(QString text, QString category, MemoryScope scope, std::optional<QString> personaId);
    QCoro::Task<void> _runEdit(QString operation, QString id, MemoryItemChange change);
    QCoro::Task<void> _runDelete(QString id);
    QCoro::Task<void> _runBulk(QString operation, QStringList ids, std::optional<MemoryItemChange> change,
                               QString doneMessage);
    void _onStoreChanged();
    // Brings the rows to the filter's result with removes and inserts only.
    void _refilter();
    // The list and the counts of the chips from one copy of the store.
    void _refilter(const QList<MemoryItem> &all);
    // A row, also while _refilter is between its old and its new list.
    const MemoryItem &_rowAt(qsizetype row) const;
    bool _passes(const MemoryItem &item) const;
    bool _isOrphaned(const MemoryItem &item) const;
    QSet<QString> _knownPersonaIds() const;

    QPointer<SettingsProvider> m_settings;
    MemoryService &m_store;
    PersonaMemoryService &m_personas;
    QList<MemoryItem> m_rows;
    // While _refilter runs: the old rows not yet passed (from m_mergePos on).
    QList<MemoryItem> m_mergeOld;
    qsizetype m_mergePos = 0;
    bool m_merging = false;
    QSet<QString> m_known; // persona ids, read at each refilter
    // Counts of the store as of the last refilter: reading them copies nothing.
    int m_totalCount = 0;
    int m_orphanCount = 0;
    QHash<QString, int> m_scopeCounts;
    QHash<QString, int> m_categoryCounts;
    bool m_loading = true;
    QString m_category = QStringLiteral("all");
    QString m_scopeFilter = QStringLiteral("all");
    QString m_query;
    bool m_selectionMode = false;
    QStringList m_selected;
    int m_busy = 0;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
