#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

// The preferences store: a small key-value store of texts, flags, numbers and
// text lists, kept as one JSON document and written whole, atomically, after
// every change (a crash never leaves half a file). Reads come from memory.
//
// Setters throw std::runtime_error when the document cannot be written; the
// value then stays in memory for this run.
class Preferences
{
public:
    // The application's store (the preferences file of AppPaths), loaded on first use.
    static Preferences &instance();

    // A store over the given file, loaded at once. A file that is not a JSON
    // object is moved aside (".corrupt" appended) and the store starts empty.
    explicit Preferences(QString filePath);
    ~Preferences();
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    const QString &filePath() const { return m_path; }

    bool contains(const QString &key) const;
    QStringList keys() const;

    // Each getter gives nothing when the key is missing or holds another type.
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);

    // Re-reads the file (after another process or a restore changed it).
    void reload();

private:
    void set(const QString &key, nlohmann::ordered_json value);
    void write();

    QString m_path;
    std::unique_ptr<nlohmann::ordered_json> m_values;
};
