#pragma once

#include "models/PickableModel.h"
#include "widgets/AdaptiveLayout.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The entries a model browser lays out, one per list line: a family header,
// one model row, or one line of catalogue cards.
class ModelBrowserEntries : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Entries belong to a ModelBrowserModel")
public:
    enum Kind { HeaderEntry, ModelEntry, CardLineEntry, GridLabelEntry };
    Q_ENUM(Kind)
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        FamilyRole,
        TitleRole,
        SubtitleRole,
        ExpandedRole,
        ItemRole,  // ModelEntry: the model as a map (ModelBrowserModel::rowMap)
        CardsRole, // CardLineEntry: the line's models as maps
        LogoRole,  // HeaderEntry: "icon:<name>", "monogram:<letter>" or "" for none
    };

    struct Entry {
        Kind kind = ModelEntry;
        QString key{};
        QString family{};
        QString title{};
        QString subtitle{};
        bool expanded = false;
        QVariantMap item{};
        QVariantList cards{};
        QString logo{};
        bool operator==(const Entry &other) const = default;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the entries: same keys in the same order change in place,
    // anything else is one reset.
    void setEntries(QList<Entry> entries);
    const QList<Entry> &entries() const { return m_entries; }

private:
    QList<Entry> m_entries;
};

// The state and rules of the model browser screen: the search query and the
// filter segment over the caller's models and pinned models, grouping by
// family, the card grid's columns and what each row and card shows.
//
// Callers (the local models page, model management) hand their rows over with
// setModels()/setPinned() and react to the `tapped` signal; the screen itself
// changes nothing.
class ModelBrowserModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString selectedFilter READ selectedFilter WRITE setSelectedFilter NOTIFY layoutChanged)
    Q_PROPERTY(bool groupByFamily READ groupByFamily WRITE setGroupByFamily NOTIFY layoutChanged)
    Q_PROPERTY(bool singleColumn READ singleColumn WRITE setSingleColumn NOTIFY layoutChanged)
    Q_PROPERTY(QStringList familyOrder READ familyOrder WRITE setFamilyOrder NOTIFY layoutChanged)
    // The width the list has; decides tablet-class layout and the card columns.
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool gridForm READ gridForm NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(double cardWidth READ cardWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY layoutChanged)
    Q_PROPERTY(int modelCount READ modelCount NOTIFY layoutChanged)
    Q_PROPERTY(ModelBrowserEntries *entries READ entries CONSTANT)

public:
    static constexpr double kTabletWidth = AdaptiveLayout::kTabletClassWidth;
    static constexpr double kCardHeight = 188;
    static constexpr double kCardSpacing = 14;

    explicit ModelBrowserModel(QObject *parent = nullptr);

    void setModels(QList<PickableModel> models);
    void setPinned(QList<PickableModel> pinned);
    const QList<PickableModel> &models() const { return m_models.models; }

    QString query() const { return m_query; }
    void setQuery(const QString &text);
    QString selectedFilter() const { return m_selectedFilter; }
    void setSelectedFilter(const QString &value);
    bool groupByFamily() const { return m_groupByFamily; }
    void setGroupByFamily(bool on);
    bool singleColumn() const { return m_singleColumn; }
    void setSingleColumn(bool on);
    QStringList familyOrder() const { return m_familyOrder; }
    void setFamilyOrder(const QStringList &order);
    double availableWidth() const { return m_width; }
    void setAvailableWidth(double width);

    // How a caller names its groups: a title for a group key, a subtitle for
    // the key and the group's size, and a leading logo (as LogoRole). Without
    // them a section shows the key and its formats with their size span.
    struct GroupPresentation {
        std::function<QString(const QString &key)> title;
        std::function<QString(const QString &key, int count)> subtitle;
        std::function<QString(const QString &key)> logo;
    };
    void setGroupPresentation(GroupPresentation presentation);

    bool gridForm() const;
    int columns() const { return columnsFor(m_width); }
    double cardWidth() const { return cardWidthFor(m_width); }
    bool isEmpty() const { return m_visible.isEmpty() && m_visiblePinned.isEmpty(); }
    int modelCount() const { return int(m_visible.size()); }
    ModelBrowserEntries *entries() { return &m_entries; }

    // The models of `list` that pass the filter segment and the query, in order.
    QList<PickableModel> _filtered(const QList<PickableModel> &list) const;
    const QList<PickableModel> &_visible() const { return m_visible; }
    const QList<PickableModel> &_visiblePinned() const { return m_visiblePinned; }

    static int columnsFor(double width);
    static double cardWidthFor(double width);
    static bool needsLoading(const PickableModel &model);
    // "3 formats · 1.2 GB – 4.8 GB" for the sorted members of one family.
    static QString groupSubtitle(const QList<PickableModel> &members);
    // Everything a row, card or details sheet shows of one model.
    static QVariantMap rowMap(const PickableModel &model);

    // Opens or closes a family's section of the grouped list.
    Q_INVOKABLE void toggleGroup(const QString &family);
    // The model behind an id shown now (for the caller's tap handler); an empty map when unknown.
    Q_INVOKABLE QVariantMap modelMap(const QString &id) const;
    Q_INVOKABLE void tap(const QString &id);

Q_SIGNALS:
    void queryChanged();
    void layoutChanged();
    // A row or card was tapped; callers look the row up by id.
    void tapped(const QString &id);

private:
    // One caller list with what each row shows and its searchable text, made
    // once per setModels/setPinned so a keystroke only filters.
    struct Prepared {
        QList<PickableModel> models;
        QList<QVariantMap> maps;
        QStringList haystacks;
        void set(QList<PickableModel> list);
    };
    QList<qsizetype> filteredIndices(const Prepared &list) const;
    void rebuild();
    QList<ModelBrowserEntries::Entry> groupedEntries();
    void appendCardLines(QList<ModelBrowserEntries::Entry> &out, const QList<qsizetype> &rows,
                         const QString &keyPrefix) const;

    Prepared m_models;
    Prepared m_pinned;
    QList<qsizetype> m_visibleRows;
    QList<qsizetype> m_visiblePinnedRows;
    QList<PickableModel> m_visible;
    QList<PickableModel> m_visiblePinned;
    QString m_query;
    QString m_selectedFilter = QStringLiteral("all");
    bool m_groupByFamily = false;
    bool m_singleColumn = false;
    QStringList m_familyOrder;
    double m_width = 0;
    QHash<QString, bool> m_expanded; // per family, for the life of the page
    GroupPresentation m_presentation;
    ModelBrowserEntries m_entries;
};
