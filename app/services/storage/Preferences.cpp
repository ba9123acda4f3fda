/*
 * Keeps the preferences as one JSON object in memory, loaded at construction, and saves the whole
 * object whenever a setter or a removal changes it. Getters look only at memory and give nothing
 * when the key is missing or holds another JSON type, so callers choose their own defaults.
 * Setters all pass through set(), and a save that fails throws out of them as std::runtime_error.
 */
#include "services/storage/Preferences.h"

#include "services/storage/AppPaths.h"
#include "utils/JsonInput.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcPreferences, "parvel.preferences")

using OrderedJson = nlohmann::ordered_json;

// The store is built, and its file read, on the first call; later calls return the same object.
Preferences &Preferences::instance()
{
    static Preferences store(AppPaths::preferencesFile());
    return store;
}

Preferences::Preferences(QString filePath)
    : m_path(std::move(filePath)), m_values(std::make_unique<OrderedJson>(OrderedJson::object()))
{
    reload();
}

// Defined here, where the JSON type is complete, as the unique_ptr needs in order to delete it.
Preferences::~Preferences() = default;

// Starts from an empty object, so a file that is missing, can't be opened or doesn't parse leaves
// no values from before the call.
void Preferences::reload()
{
    *m_values = OrderedJson::object();
    QFile file(m_path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPreferences) << "Cannot read preferences:" << file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    OrderedJson parsed = JsonInput::parse<OrderedJson>(bytes.constData(), bytes.constData() + bytes.size(), false);
    // Valid JSON of another kind, such as [1], also counts as damaged, since the members below
    // need an object.
    if (parsed.is_object()) {
        *m_values = std::move(parsed);
        return;
    }
    // Keep the damaged file for inspection rather than overwriting it at the next change.
    const QString aside = m_path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QFile::rename(m_path, aside);
    qCWarning(lcPreferences) << "Preferences file was not readable; moved to" << aside;
}

bool Preferences::contains(const QString &key) const
{
    return m_values->contains(key.toStdString());
}

// Keys come in the order they were added, not sorted, because ordered_json keeps insertion order.
QStringList Preferences::keys() const
{
    QStringList list;
    for (auto it = m_values->begin(); it != m_values->end(); ++it)
        list.append(QString::fromStdString(it.key()));
    return list;
}

namespace
{

// Finds without inserting; null when the key is missing. The pointer leads into the values
// themselves, so use it before any key is added or removed.
const OrderedJson *lookup(const OrderedJson &values, const QString &key)
{
    auto it = values.find(key.toStdString());
    return it == values.end() ? nullptr : &*it;
}

} // namespace

std::optional<QString> Preferences::getString(const QString &key) const
{
    const OrderedJson *v = lookup(*m_values, key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<bool> Preferences::getBool(const QString &key) const
{
    const OrderedJson *v = lookup(*m_values, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> Preferences::getInt(const QString &key) const
{
    const OrderedJson *v = lookup(*m_values, key);
    // A number stored with a fraction part, even 3.0, is not an integer here and gives nothing.
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<qint64>();
}

std::optional<double> Preferences::getDouble(const QString &key) const
{
    const OrderedJson *v = lookup(*m_values, key);
    // Accepts integers too: a stored 3 reads as 3.0.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<QStringList> Preferences::getStringList(const QString &key) const
{
    const OrderedJson *v = lookup(*m_values, key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList list;
    for (const OrderedJson &item : *v) {
        // One item of another type voids the whole list: ["a", 1] gives nothing rather than ["a"],
        // while [] gives an empty list.
        if (!item.is_string()) return std::nullopt;
        list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

void Preferences::setString(const QString &key, const QString &value)
{
    set(key, value.toStdString());
}

void Preferences::setBool(const QString &key, bool value)
{
    set(key, value);
}

void Preferences::setInt(const QString &key, qint64 value)
{
    set(key, value);
}

void Preferences::setDouble(const QString &key, double value)
{
    set(key, value);
}

void Preferences::setStringList(const QString &key, const QStringList &value)
{
    // Made an array explicitly: a default JSON value is null, so an empty list would otherwise not
    // be read back as a list.
    OrderedJson array = OrderedJson::array();
    for (const QString &item : value)
        array.push_back(item.toStdString());
    set(key, std::move(array));
}

void Preferences::remove(const QString &key)
{
    // Removing a key that isn't there leaves the file untouched.
    if (m_values->erase(key.toStdString()) > 0) write();
}

void Preferences::set(const QString &key, OrderedJson value)
{
    const std::string k = key.toStdString();
    auto it = m_values->find(k);
    // An equal value stops here, which spares rewriting the whole file.
    if (it != m_values->end() && *it == value) return;
    (*m_values)[k] = std::move(value);
    write();
}

void Preferences::write()
{
    // QSaveFile writes to a temporary file and replaces the real one only on commit, so a failed
    // save leaves the earlier file whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write preferences: " + file.errorString().toStdString());
    const std::string text = m_values->dump(1, '\t');
    file.write(text.data(), qint64(text.size()));
    // Also catches a failed write() above: QSaveFile remembers the error and refuses to commit.
    if (!file.commit()) throw std::runtime_error("cannot write preferences: " + file.errorString().toStdString());
    // Others must not read what the store holds.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
