/*
 * Turns JSON values into Qt and standard types and back, throwing JsonFormatError with the
 * offending key when a value does not fit. Required readers fetch through require() and optional
 * ones through find(), and both kinds then share one parse helper where the conversion has several
 * steps. The fromOptional writers give null for an absent value, which find() reads back as
 * absent. Nothing here changes shared state, so the calls need no particular order.
 */
#include "JsonSupport.h"

#include <cmath>
#include <limits>

namespace Json
{

void requireObject(const Value &value, const char *what)
{
    // No key is known at this point, so the path starts empty; a caller running inside nested()
    // gets its segment put on the error there.
    if (!value.is_object())
        throw JsonFormatError({}, std::string(what) + " must be a JSON object, got " + typeName(value));
}

const Value &emptyObject()
{
    static const Value empty = Value::object();
    return empty;
}

const Value *find(const Value &object, const char *key)
{
    // On a value that is not an object, nlohmann's find gives end(), so such a value reads as
    // having no keys instead of failing. Callers that must tell the two apart use requireObject()
    // first.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Value &require(const Value &object, const char *key)
{
    // Null passes through here, so a required string holding null fails later as "expected a
    // string, got null", not as a missing key.
    const auto it = object.find(key);
    if (it == object.end()) fail(key, "missing required key");
    return *it;
}

std::string typeName(const Value &value)
{
    return value.type_name();
}

void fail(const char *key, const std::string &reason)
{
    throw JsonFormatError(key, reason);
}

void fail(const QString &path, const QString &reason)
{
    throw JsonFormatError(path.toStdString(), reason.toStdString());
}

void failType(const char *key, const char *expected, const Value &found)
{
    fail(key, std::string("expected ") + expected + ", got " + typeName(found));
}

QString toQString(const Value &stringValue)
{
    // get_ref throws nlohmann's own type_error for a non-string, which nested() would not catch,
    // so callers test is_string() first.
    return QString::fromStdString(stringValue.get_ref<const std::string &>());
}

QString textForm(const Value &value)
{
    if (value.is_string()) return toQString(value);
    // The indent of -1 keeps the output on one line. The default strict handler would throw on
    // bytes that are not UTF-8.
    return QString::fromStdString(value.dump(-1, ' ', false, Value::error_handler_t::replace));
}

QString textOf(const Value &value)
{
    return value.is_null() ? QString() : textForm(value);
}

Value fromQString(const QString &text)
{
    return text.toStdString();
}

Value fromOptional(const std::optional<QString> &text)
{
    return text ? fromQString(*text) : Value(nullptr);
}

Value fromStringList(const QStringList &list)
{
    Value array = Value::array();
    for (const QString &text : list)
        array.push_back(text.toStdString());
    return array;
}

Value fromOptional(const std::optional<QStringList> &list)
{
    // An empty list becomes [] and an absent one null, so optStringList() can still tell them
    // apart.
    return list ? fromStringList(*list) : Value(nullptr);
}

Value fromOptional(const std::optional<double> &number)
{
    return number ? Value(*number) : Value(nullptr);
}

Value fromOptional(const std::optional<qint64> &number)
{
    return number ? Value(std::int64_t(*number)) : Value(nullptr);
}

Value fromOptional(const std::optional<int> &number)
{
    return number ? Value(*number) : Value(nullptr);
}

Value fromDateTime(const Timestamp &time)
{
    return time.toIso8601().toStdString();
}

QString string(const Value &object, const char *key)
{
    const Value &value = require(object, key);
    if (!value.is_string()) failType(key, "a string", value);
    return toQString(value);
}

std::optional<QString> optString(const Value &object, const char *key)
{
    const Value *value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) failType(key, "a string or null", *value);
    return toQString(*value);
}

namespace
{

Timestamp parseDateTime(const char *key, const Value &value)
{
    if (!value.is_string()) failType(key, "a date-time string", value);
    const std::optional<Timestamp> time = Timestamp::fromIso8601(toQString(value));
    if (!time)
        fail(key,
             "not an ISO-8601 date-time between the years -271821 and 275760: \"" + value.get<std::string>() + "\"");
    return *time;
}

QStringList parseStringList(const char *key, const Value &value)
{
    if (!value.is_array()) failType(key, "an array of strings", value);
    QStringList list;
    list.reserve(qsizetype(value.size()));
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The index goes into the path: for key "tags" holding ["a", 7], the error is at "tags[1]"
        // with "expected a string, got number".
        if (!value[i].is_string())
            throw JsonFormatError(std::string(key) + "[" + std::to_string(i) + "]",
                                  "expected a string, got " + typeName(value[i]));
        list.append(toQString(value[i]));
    }
    return list;
}

qint64 parseInt64(const char *key, const Value &value)
{
    // truncatedNumber() gives nothing both for a non-number and for one that does not fit; testing
    // the type first keeps the two messages distinct. A value of -2.9 gives -2, while 1e300 is out
    // of range.
    if (!value.is_number()) failType(key, "a number", value);
    const std::optional<qint64> number = truncatedNumber(value);
    if (!number) fail(key, "number out of range: " + value.dump());
    return *number;
}

} // namespace

Timestamp dateTime(const Value &object, const char *key)
{
    return parseDateTime(key, require(object, key));
}

std::optional<Timestamp> optDateTime(const Value &object, const char *key)
{
    const Value *value = find(object, key);
    // Only a missing key or null gives nothing; a present but malformed date-time still throws.
    return value ? std::optional(parseDateTime(key, *value)) : std::nullopt;
}

QStringList stringList(const Value &object, const char *key)
{
    return parseStringList(key, require(object, key));
}

std::optional<QStringList> optStringList(const Value &object, const char *key)
{
    const Value *value = find(object, key);
    return value ? std::optional(parseStringList(key, *value)) : std::nullopt;
}

std::optional<double> optDouble(const Value &object, const char *key)
{
    const Value *value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) failType(key, "a number or null", *value);
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    return value->get<double>();
}

qint64 int64(const Value &object, const char *key)
{
    return parseInt64(key, require(object, key));
}

std::optional<qint64> optInt64(const Value &object, const char *key)
{
    const Value *value = find(object, key);
    return value ? std::optional(parseInt64(key, *value)) : std::nullopt;
}

std::optional<int> optInt(const Value &object, const char *key)
{
    const std::optional<qint64> number = optInt64(object, key);
    if (!number) return std::nullopt;
    // The value was read as 64 bits, so it must be checked again before narrowing: 3000000000
    // passes optInt64() but fails here, where a plain cast would change it.
    if (*number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        fail(key, "number out of range: " + std::to_string(*number));
    return int(*number);
}

std::optional<bool> optBool(const Value &object, const char *key)
{
    const Value *value = find(object, key);
    if (!value) return std::nullopt;
    // Numbers are not taken as booleans, so 0 and 1 fail here.
    if (!value->is_boolean()) failType(key, "a boolean or null", *value);
    return value->get<bool>();
}

std::optional<qint64> truncatedNumber(const Value &number)
{
    // integerOf() tests for unsigned first, as is_number_integer() holds for unsigned values too;
    // 18446744073709551615 is thus range-checked as it stands instead of turning into -1.
    return integerOf<qint64>(number);
}

} // namespace Json
