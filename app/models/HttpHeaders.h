#pragma once

#include "models/OrderedMap.h"

#include <QList>
#include <QString>

#include <utility>

// Request headers in the order they were set. Setting a name that is already
// present (written exactly the same) replaces its value in place, so built-in
// headers can be overridden by the user's own without changing their order.
class HttpHeaders
{
public:
    using Entry = std::pair<QString, QString>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Entry> entries);

    // Settings keep headers as an ordered text map; the order carries over both ways.
    static HttpHeaders fromTextMap(const TextMap &map);
    TextMap toTextMap() const;

    void set(const QString &name, const QString &value);
    void remove(const QString &name);
    bool contains(const QString &name) const;
    // Exact-name lookup; empty when absent.
    QString value(const QString &name) const;
    // Case-insensitive lookup, as servers read headers.
    QString valueIgnoringCase(const QString &name) const;

    const QList<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }

    bool operator==(const HttpHeaders &other) const = default;

private:
    QList<Entry> m_entries;
};
