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

// A one-time read of a collection: documents whose fields equal the given
// values, ordered by one field, at most `limit` of them. Documents without the
// order field are left out, as the hosted store does.
struct CloudQuery {
    QString collection;
    QList<std::pair<QString, nlohmann::ordered_json>> whereEqual{};
    std::optional<QString> orderBy{};
    bool descending = false;
    std::optional<int> limit{};
};

// One set of a batch: the document's fields replace it (or, with `merge`,
// only the given fields are written); an empty id lets the store choose one.
struct CloudBatchWrite {
    QString collection;
    QString id{};
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    bool merge = false;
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

namespace CloudFieldValue
{
// Written as a field value, the store puts its own current time there
// (milliseconds since the epoch).
inline nlohmann::ordered_json serverTimestamp()
{
    return nlohmann::ordered_json{{"$cloudFieldValue", "serverTimestamp"}};
}
inline bool isServerTimestamp(const nlohmann::ordered_json &value)
{
    return value.is_object() && value.size() == 1 &&
           value.value("$cloudFieldValue", std::string()) == "serverTimestamp";
}
} // namespace CloudFieldValue
