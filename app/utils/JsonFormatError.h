#pragma once

#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>

// The one failure of every JSON reader of a record: a missing key or a value of
// the wrong type. It names the key path from the outermost object read, such as
// "alternatives[0].timestamp", so the log line says exactly what was wrong.
class JsonFormatError : public std::runtime_error
{
public:
    JsonFormatError(std::string path, std::string reason);
    // The same for readers written against Qt texts, and for literals.
    JsonFormatError(const QString &path, const QString &reason);
    JsonFormatError(const char *path, const char *reason);

    // Dotted key path with [n] for list elements; empty for the value itself.
    const std::string &path() const { return m_path; }
    const std::string &reason() const { return m_reason; }

    // The same failure seen from the enclosing value: key "stats" or index "[2]".
    JsonFormatError within(std::string_view segment) const;

private:
    std::string m_path;
    std::string m_reason;
};
