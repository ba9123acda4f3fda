/*
 * Evaluates a CloudQuery in memory, in two stages. A Matcher tests each document against the
 * filters and for the presence of the order field; arrange then sorts the documents, drops those
 * up to the cursor and cuts the rest to the limit. The order matters: the comparison behind
 * arrange reads the order field with at(), which throws when it is missing, so documents without
 * it have to be filtered out first. The name checks at the end stand apart and vet paths and ids.
 */
#include "services/cloud/CloudQueryEval.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

using json = nlohmann::ordered_json;

namespace
{

bool conditionPasses(CloudFilter::Op op, const json &wanted, const json &value)
{
    switch (op) {
    case CloudFilter::Op::equal:
        return value == wanted;
    case CloudFilter::Op::in:
        return wanted.is_array() && std::find(wanted.begin(), wanted.end(), value) != wanted.end();
    case CloudFilter::Op::arrayContains:
        return value.is_array() && std::find(value.begin(), value.end(), wanted) != value.end();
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
        // Descending flips the result: 1 against 2 gives -1 ascending and 1 descending. Equal
        // values fall through to the id, which sorts ascending in both directions.
        if (x != y) return (x < y) != query.descending ? -1 : 1;
    }
    return a.id < b.id ? -1 : (a.id == b.id ? 0 : 1);
}

} // namespace

namespace CloudQueryEval
{

bool matches(const CloudQuery &query, const json &document)
{
    return Matcher(query)(document);
}

Matcher::Matcher(const CloudQuery &query)
{
    // The conditions hold pointers into the query's own values, not copies, so the query must not
    // be changed while the matcher is in use.
    for (const auto &[field, value] : query.whereEqual)
        m_conditions.push_back(Condition{fieldIndex(field), CloudFilter::Op::equal, &value});
    for (const CloudFilter &filter : query.filters)
        m_conditions.push_back(Condition{fieldIndex(filter.field), filter.op, &filter.value});
    if (query.orderBy) m_orderField = fieldIndex(*query.orderBy);
}

std::size_t Matcher::fieldIndex(const QString &name)
{
    const std::string key = name.toStdString();
    const auto known = std::find(m_fields.begin(), m_fields.end(), key);
    if (known != m_fields.end()) return std::size_t(known - m_fields.begin());
    m_fields.push_back(key);
    return m_fields.size() - 1;
}

bool Matcher::matchesValues(const std::vector<const json *> &values) const
{
    for (const Condition &condition : m_conditions) {
        const json *value = values[condition.field];
        if (!value || !conditionPasses(condition.op, *condition.value, *value)) return false;
    }
    // Documents without the order field are left out.
    return !m_orderField || values[*m_orderField];
}

bool Matcher::operator()(const json &document) const
{
    std::vector<const json *> values(m_fields.size(), nullptr);
    if (document.is_object()) {
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            const auto it = document.find(m_fields[i]);
            if (it != document.end()) values[i] = &*it;
        }
    }
    return matchesValues(values);
}

QList<CloudDocument> arrange(const CloudQuery &query, QList<CloudDocument> documents)
{
    std::sort(documents.begin(), documents.end(),
              [&](const CloudDocument &a, const CloudDocument &b) { return compareForQuery(query, a, b) < 0; });
    if (query.startAfter) {
        const CloudDocument &cursor = *query.startAfter;
        // A cursor without the order field has no place in the order; it is ignored and the list
        // starts from its beginning.
        const bool cursorUsable = !query.orderBy || cursor.data.contains(query.orderBy->toStdString());
        if (cursorUsable) {
            // The cut goes by sort position, not by looking for the cursor's id, so paging still
            // works when that document is no longer in the list.
            const auto first = std::find_if(documents.begin(), documents.end(), [&](const CloudDocument &doc) {
                return compareForQuery(query, cursor, doc) < 0;
            });
            documents.erase(documents.begin(), first);
        }
    }
    // A negative limit is taken as 0 and gives an empty list.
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
    // Collection paths have an odd number of parts: "themes" has 1 and "users/u1/backups" has 3,
    // while "users/u1" has 2 and names a document. The empty-part test also catches the empty
    // string and doubled slashes.
    if (parts.size() % 2 == 0 || parts.contains(QString()) || !isStorableName(collection))
        throw CloudError(QStringLiteral("invalid-argument"),
                         QStringLiteral("not a collection path: ") + collection.left(64));
}

void checkDocumentId(const QString &id)
{
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || !isStorableName(id))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a document id: ") + id.left(64));
}

bool isStorableName(const QString &name)
{
    // A NUL would cut the name short in the database (so "a\0b" would be "a").
    return !name.contains(QChar(u'\0')) && name.toUtf8().size() <= kMaxNameBytes;
}

} // namespace CloudQueryEval
