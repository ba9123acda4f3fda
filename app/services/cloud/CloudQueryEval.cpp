#include "services/cloud/CloudQueryEval.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

using json = nlohmann::ordered_json;

namespace
{

bool filterPasses(const CloudFilter &filter, const json &document)
{
    const auto it = document.find(filter.field.toStdString());
    if (it == document.end()) return false;
    switch (filter.op) {
    case CloudFilter::Op::equal:
        return *it == filter.value;
    case CloudFilter::Op::in:
        return filter.value.is_array() &&
               std::find(filter.value.begin(), filter.value.end(), *it) != filter.value.end();
    case CloudFilter::Op::arrayContains:
        return it->is_array() && std::find(it->begin(), it->end(), filter.value) != it->end();
    }
    return false;
}

// Negative, zero or positive as a sorts before, with or after b.
int compareForQuery(const CloudQuery &query, const CloudDocument &a, const CloudDocument &b)
{
    if (query.orderBy) {
        const std::string field = query.orderBy->toStdString();
        const json &x = a.data.at(field);
        const json &y = b.data.at(field);
        if (x != y) return (x < y) != query.descending ? -1 : 1;
    }
    return a.id < b.id ? -1 : (a.id == b.id ? 0 : 1);
}

} // namespace

namespace CloudQueryEval
{

bool matches(const CloudQuery &query, const json &document)
{
    for (const auto &[field, value] : query.whereEqual) {
        const auto it = document.find(field.toStdString());
        if (it == document.end() || *it != value) return false;
    }
    if (!std::all_of(query.filters.cbegin(), query.filters.cend(),
                     [&](const CloudFilter &filter) { return filterPasses(filter, document); }))
        return false;
    return !query.orderBy || document.contains(query.orderBy->toStdString());
}

QList<CloudDocument> arrange(const CloudQuery &query, QList<CloudDocument> documents)
{
    std::sort(documents.begin(), documents.end(),
              [&](const CloudDocument &a, const CloudDocument &b) { return compareForQuery(query, a, b) < 0; });
    if (query.startAfter) {
        const CloudDocument &cursor = *query.startAfter;
        const bool cursorUsable = !query.orderBy || cursor.data.contains(query.orderBy->toStdString());
        if (cursorUsable) {
            const auto first = std::find_if(documents.begin(), documents.end(), [&](const CloudDocument &doc) {
                return compareForQuery(query, cursor, doc) < 0;
            });
            documents.erase(documents.begin(), first);
        }
    }
    if (query.limit && documents.size() > *query.limit) documents.resize(std::max(0, *query.limit));
    return documents;
}

bool isPlainFieldName(const QString &field)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    return plain.match(field).hasMatch();
}

void checkCollectionPath(const QString &collection)
{
    const QStringList parts = collection.split(QLatin1Char('/'));
    if (parts.size() % 2 == 0 || parts.contains(QString()))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a collection path: ") + collection);
}

void checkDocumentId(const QString &id)
{
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a document id: ") + id);
}

} // namespace CloudQueryEval
