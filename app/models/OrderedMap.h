#pragma once

#include <QList>
#include <QString>
#include <utility>

// A small map from text that keeps the order in which keys were first inserted.
// The settings document writes maps in that order (header maps keep the user's
// order), and the maps involved hold a handful of entries, so a linear scan is fine.
template <typename V> class OrderedMap
{
public:
    using Entry = std::pair<QString, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const auto &e : entries)
            insert(e.first, e.second);
    }

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString &key) const { return indexOf(key) >= 0; }

    const V *find(const QString &key) const
    {
        qsizetype i = indexOf(key);
        return i < 0 ? nullptr : &m_entries[i].second;
    }
    V value(const QString &key, const V &fallback = V()) const
    {
        const V *v = find(key);
        return v ? *v : fallback;
    }

    // Replaces the value in place when the key exists, else appends.
    void insert(const QString &key, V value)
    {
        qsizetype i = indexOf(key);
        if (i >= 0)
            m_entries[i].second = std::move(value);
        else
            m_entries.append({key, std::move(value)});
    }
    bool remove(const QString &key)
    {
        qsizetype i = indexOf(key);
        if (i < 0) return false;
        m_entries.removeAt(i);
        return true;
    }
    QList<QString> keys() const
    {
        QList<QString> out;
        out.reserve(m_entries.size());
        for (const auto &e : m_entries)
            out.append(e.first);
        return out;
    }

    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

    friend bool operator==(const OrderedMap &a, const OrderedMap &b) { return a.m_entries == b.m_entries; }

private:
    qsizetype indexOf(const QString &key) const
    {
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].first == key) return i;
        return -1;
    }

    QList<Entry> m_entries;
};

using TextMap = OrderedMap<QString>;
