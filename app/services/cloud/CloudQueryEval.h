#pragma once

#include "services/cloud/CloudDocument.h"

#include <QList>

#include <string>
#include <vector>

// How a query reads a collection, the same on every store: filters by exact
// JSON equality, ordering by one field and then by id, the start-after cursor
// and the limit.
namespace CloudQueryEval
{

// Whether the document passes every filter of the query (equality ones too).
bool matches(const CloudQuery &query, const nlohmann::ordered_json &document);

// The same test prepared once for many documents: the field names the query
// looks at (each once, in the order the conditions name them, the order field
// last) and the conditions on them. The query must outlive the matcher.
class Matcher
{
public:
    explicit Matcher(const CloudQuery &query);
    const std::vector<std::string> &fields() const { return m_fields; }
    // `values[i]` is the document's value of fields()[i], null where the
    // document lacks the field.
    bool matchesValues(const std::vector<const nlohmann::ordered_json *> &values) const;
    bool operator()(const nlohmann::ordered_json &document) const;

private:
    struct Condition {
        std::size_t field;
        CloudFilter::Op op;
        const nlohmann::ordered_json *value;
    };
    std::size_t fieldIndex(const QString &name);

    std::vector<std::string> m_fields;
    std::vector<Condition> m_conditions;
    std::optional<std::size_t> m_orderField;
};
// Orders, skips up to and including the cursor, and cuts to the limit.
QList<CloudDocument> arrange(const CloudQuery &query, QList<CloudDocument> documents);
// A field name that can travel inside a query text: [A-Za-z0-9_]+.
bool isPlainFieldName(const QString &field);
// Longest collection path or document id, in UTF-8 bytes.
constexpr qsizetype kMaxNameBytes = 1500;
// "invalid-argument" for a collection path that is not one ("a", "a/b/c", ...)
// or a document id that is empty or holds a "/"; for either when it holds a
// NUL or is longer than kMaxNameBytes.
void checkCollectionPath(const QString &collection);
void checkDocumentId(const QString &id);
// No NUL and at most kMaxNameBytes.
bool isStorableName(const QString &name);

} // namespace CloudQueryEval
