#pragma once

// Typed readers and writers shared by the records' JSON forms. Include this from
// .cpp files only: it pulls in the whole of nlohmann/json.
//
// Readers take the enclosing object and a key. "Optional" readers give nothing
// for a missing key or null; every reader throws JsonFormatError naming the key
// when a present value has the wrong JSON type.

#include "utils/JsonFormatError.h"
#include "utils/NumberRange.h"
#include "utils/Timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Json
{

using Value = nlohmann::ordered_json;

// Throws JsonFormatError (empty path) unless the value is an object.
void requireObject(const Value &value, const char *what);
// One shared empty object, for a reader given no map.
const Value &emptyObject();
// The value under key; nullptr when the key is missing or holds null.
const Value *find(const Value &object, const char *key);
// The value under key; throws when the key is missing (null is returned as is).
const Value &require(const Value &object, const char *key);

// Name of a value's JSON type for error messages ("string", "number", ...).
std::string typeName(const Value &value);
[[noreturn]] void fail(const char *key, const std::string &reason);
[[noreturn]] void fail(const QString &path, const QString &reason);
[[noreturn]] void failType(const char *key, const char *expected, const Value &found);

QString toQString(const Value &stringValue);
// Any value as text: a string as it is, anything else (null too) as compact JSON.
// Never throws: bytes that are not UTF-8 are replaced.
QString textForm(const Value &value);
// As textForm, but null is the empty text.
QString textOf(const Value &value);
Value fromQString(const QString &text);
Value fromOptional(const std::optional<QString> &text);
Value fromStringList(const QStringList &list);
Value fromOptional(const std::optional<QStringList> &list);
Value fromOptional(const std::optional<double> &number);
Value fromOptional(const std::optional<qint64> &number);
Value fromOptional(const std::optional<int> &number);
Value fromDateTime(const Timestamp &time);

QString string(const Value &object, const char *key);
std::optional<QString> optString(const Value &object, const char *key);
Timestamp dateTime(const Value &object, const char *key);
std::optional<Timestamp> optDateTime(const Value &object, const char *key);
QStringList stringList(const Value &object, const char *key);
std::optional<QStringList> optStringList(const Value &object, const char *key);
// Any JSON number, an integer made real.
std::optional<double> optDouble(const Value &object, const char *key);
// Any JSON number, a fraction cut toward zero; throws when out of range.
qint64 int64(const Value &object, const char *key);
std::optional<qint64> optInt64(const Value &object, const char *key);
std::optional<int> optInt(const Value &object, const char *key);
std::optional<bool> optBool(const Value &object, const char *key);

// A number cut toward zero, nothing when it does not fit (never throws).
std::optional<qint64> truncatedNumber(const Value &number);

// Any JSON number (either flavour of nlohmann's value) as Int, cut toward zero;
// nothing for other values or when it does not fit.
template <std::integral Int, typename BasicJson> std::optional<Int> integerOf(const BasicJson &number)
{
    if (number.is_number_unsigned()) return checkedInteger<Int>(number.template get<std::uint64_t>());
    if (number.is_number_integer()) return checkedInteger<Int>(number.template get<std::int64_t>());
    if (number.is_number_float()) return checkedInteger<Int>(number.template get<double>());
    return std::nullopt;
}

// Runs read(), reporting a failure under the given path segment ("stats", "[2]").
template <typename Read> auto nested(std::string_view segment, Read &&read) -> decltype(read())
{
    try {
        return read();
    } catch (const JsonFormatError &error) {
        throw error.within(segment);
    }
}

// An optional array of objects, each element read by readElement(const Value &).
template <typename T, typename ReadElement>
std::optional<QList<T>> optObjectList(const Value &object, const char *key, ReadElement &&readElement)
{
    const Value *array = find(object, key);
    if (!array) return std::nullopt;
    if (!array->is_array()) failType(key, "an array", *array);
    QList<T> list;
    list.reserve(qsizetype(array->size()));
    for (std::size_t i = 0; i < array->size(); ++i) {
        nested(key, [&] {
            return nested("[" + std::to_string(i) + "]", [&] {
                list.append(readElement((*array)[i]));
                return 0;
            });
        });
    }
    return list;
}

// An optional object read by read(const Value &); a present non-object fails.
template <typename Read>
auto optObject(const Value &object, const char *key, Read &&read) -> std::optional<decltype(read(object))>
{
    const Value *value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_object()) failType(key, "an object or null", *value);
    return nested(key, [&] { return read(*value); });
}

template <typename T, typename Write> Value fromOptionalList(const std::optional<QList<T>> &list, Write &&write)
{
    if (!list) return nullptr;
    Value array = Value::array();
    for (const T &element : *list)
        array.push_back(write(element));
    return array;
}

} // namespace Json
