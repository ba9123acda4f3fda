#pragma once

#include "services/cloud/CloudDocument.h"

#include <QList>

// How a query reads a collection, the same on every store: filters by exact
// JSON equality, ordering by one field and then by id, the start-after cursor
// and the limit.
namespace CloudQueryEval
{

// Whether the document passes every filter of the query (equality ones too).
bool matches(const CloudQuery &query, const nlohmann::ordered_json &document);
// Orders, skips up to and including the cursor, and cuts to the limit.
QList<CloudDocument> arrange(const CloudQuery &query, QList<CloudDocument> documents);
// A field name that can travel inside a query text: [A-Za-z0-9_]+.
bool isPlainFieldName(const QString &field);
// "invalid-argument" for a collection path that is not one ("a", "a/b/c", ...)
// or a document id that is empty or holds a "/".
void checkCollectionPath(const QString &collection);
void checkDocumentId(const QString &id);

} // namespace CloudQueryEval
