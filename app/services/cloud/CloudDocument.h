#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <utility>

// One document of the cloud document store: its id in the collection and its
// fields.
struct CloudDocument {
    QString id;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
};

// One condition of a query on a top-level field: equal to the value, one of
// the values of a list (`in`), or a list field that holds the value.
struct CloudFilter {
    enum class Op { equal, in, arrayContains };
    QString field;
    Op op = Op::equal;
    nlohmann::ordered_json value;
};

// A read of a collection (a path such as "themes" or "users/<uid>/backups"):
// documents whose fields pass every filter, ordered by one field (then by id),
// at most `limit` of them, starting after the cursor document when one is
// given. Documents without the order field are left out, as the hosted store
// does.
struct CloudQuery {
    QString collection;
    QList<std::pair<QString, nlohmann::ordered_json>> whereEqual{};
    std::optional<QString> orderBy{};
    bool descending = false;
    std::optional<int> limit{};
    QList<CloudFilter> filters{};
    // The last document of the previous page, as the query delivered it.
    std::optional<CloudDocument> startAfter{};
};

// One write of a batch or transaction. `set` replaces the document (or, with
// `merge`, writes only the given fields); `update` writes the given fields of
// an existing document ("not-found" otherwise); `remove` deletes it. An empty
// id of a set lets the store choose one. Field values may be the markers of
// CloudFieldValue.
struct CloudBatchWrite {
    enum class Kind { set, update, remove };
    QString collection;
    QString id{};
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    bool merge = false;
    Kind kind = Kind::set;
};

// A document version seen by a transaction's read (0: it did not exist).
struct CloudReadVersion {
    QString collection;
    QString id;
    qint64 version = 0;
};

// A failure of the cloud back-end, with the store's code ("not-found",
// "permission-denied", "unavailable", ...).
class CloudError : public std::runtime_error
{
public:
    CloudError(QString code, const QString &message)
        : std::runtime_error(QStringLiteral("[%1] %2").arg(code, message).toStdString()), m_code(std::move(code))
    {
    }
    const QString &code() const { return m_code; }

private:
    QString m_code;
};

// The store's timestamp type: in a document it is the object
// {"$cloudTimestamp": milliseconds since the epoch}, so it never reads as a
// plain number.
namespace CloudTimestamp
{
inline nlohmann::ordered_json make(qint64 msecsSinceEpoch)
{
    return nlohmann::ordered_json{{"$cloudTimestamp", msecsSinceEpoch}};
}
inline bool is(const nlohmann::ordered_json &value)
{
    if (!value.is_object() || value.size() != 1) return false;
    const auto it = value.find("$cloudTimestamp");
    return it != value.end() && it->is_number_integer();
}
// The milliseconds of a timestamp value; none for any other value.
inline std::optional<qint64> millis(const nlohmann::ordered_json &value)
{
    if (!is(value)) return std::nullopt;
    return value.at("$cloudTimestamp").get<qint64>();
}
} // namespace CloudTimestamp

// Markers written as field values; the store turns them into values when it
// writes the document.
namespace CloudFieldValue
{
inline nlohmann::ordered_json marker(const char *kind)
{
    return nlohmann::ordered_json{{"$cloudFieldValue", kind}};
}
inline std::string markerKind(const nlohmann::ordered_json &value)
{
    if (!value.is_object()) return {};
    const auto it = value.find("$cloudFieldValue");
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// The store's own current time, as a CloudTimestamp.
inline nlohmann::ordered_json serverTimestamp()
{
    return marker("serverTimestamp");
}
inline bool isServerTimestamp(const nlohmann::ordered_json &value)
{
    return value.is_object() && value.size() == 1 && markerKind(value) == "serverTimestamp";
}
// The field's number plus `by` (a missing or non-numeric field counts 0).
inline nlohmann::ordered_json increment(qint64 by)
{
    nlohmann::ordered_json value = marker("increment");
    value["by"] = by;
    return value;
}
// The field's list with each element added unless present, or removed.
inline nlohmann::ordered_json arrayUnion(nlohmann::ordered_json elements)
{
    nlohmann::ordered_json value = marker("arrayUnion");
    value["elements"] = std::move(elements);
    return value;
}
inline nlohmann::ordered_json arrayRemove(nlohmann::ordered_json elements)
{
    nlohmann::ordered_json value = marker("arrayRemove");
    value["elements"] = std::move(elements);
    return value;
}
// Removes the field (in a merge or an update).
inline nlohmann::ordered_json deleteField()
{
    return marker("delete");
}
} // namespace CloudFieldValue
