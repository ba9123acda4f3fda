#pragma once

#include "services/ollama/OllamaCatalogEntry.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>

// The Ollama pull sheet's list: the built-in catalogue of popular Ollama
// models, narrowed by the sheet's search text.
class OllamaCatalogModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

public:
    enum Role { TagRole = Qt::UserRole + 1, TitleRole, DescriptionRole, CategoryRole, SizeLabelRole };

    explicit OllamaCatalogModel(QObject *parent = nullptr);

    // The built-in catalogue, in the order the sheet lists it.
    static const QList<OllamaCatalogEntry> &builtInCatalog();

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    const QList<OllamaCatalogEntry> &visible() const { return m_visible; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void queryChanged();

private:
    QString m_query;
    QList<OllamaCatalogEntry> m_visible;
};
