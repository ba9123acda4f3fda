#include "models/HttpHeaders.h"

HttpHeaders::HttpHeaders(std::initializer_list<Entry> entries)
{
    for (const Entry &e : entries) {
        set(e.first, e.second);
    }
}

void HttpHeaders::set(const QString &name, const QString &value)
{
    for (Entry &e : m_entries) {
        if (e.first == name) {
            e.second = value;
            return;
        }
    }
    m_entries.append({name, value});
}

void HttpHeaders::remove(const QString &name)
{
    m_entries.removeIf([&](const Entry &e) { return e.first == name; });
}

bool HttpHeaders::contains(const QString &name) const
{
    for (const Entry &e : m_entries) {
        if (e.first == name) {
            return true;
        }
    }
    return false;
}

QString HttpHeaders::value(const QString &name) const
{
    for (const Entry &e : m_entries) {
        if (e.first == name) {
            return e.second;
        }
    }
    return {};
}

QString HttpHeaders::valueIgnoringCase(const QString &name) const
{
    for (const Entry &e : m_entries) {
        if (e.first.compare(name, Qt::CaseInsensitive) == 0) {
            return e.second;
        }
    }
    return {};
}

HttpHeaders HttpHeaders::fromTextMap(const TextMap &map)
{
    HttpHeaders headers;
    for (const auto &[name, value] : map)
        headers.set(name, value);
    return headers;
}

TextMap HttpHeaders::toTextMap() const
{
    TextMap map;
    for (const auto &[name, value] : m_entries)
        map.insert(name, value);
    return map;
}
