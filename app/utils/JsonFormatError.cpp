/*
 * Builds the message of a JSON read failure from path and reason; within rebuilds it with an outer
 * segment in front.
 */
#include "JsonFormatError.h"

namespace
{

std::string describe(const std::string &path, const std::string &reason)
{
    if (path.empty()) return "Invalid JSON: " + reason;
    return "Invalid JSON at \"" + path + "\": " + reason;
}

} // namespace

// The base is initialised before the members, so describe reads both strings before they are moved
// from.
JsonFormatError::JsonFormatError(std::string path, std::string reason)
    : std::runtime_error(describe(path, reason)), m_path(std::move(path)), m_reason(std::move(reason))
{
}

JsonFormatError::JsonFormatError(const QString &path, const QString &reason)
    : JsonFormatError(path.toStdString(), reason.toStdString())
{
}

JsonFormatError::JsonFormatError(const char *path, const char *reason)
    : JsonFormatError(std::string(path), std::string(reason))
{
}

JsonFormatError JsonFormatError::within(std::string_view segment) const
{
    std::string joined(segment);
    if (!m_path.empty()) {
        // An index joins without a dot: "alternatives" around "[0].timestamp" gives
        // "alternatives[0].timestamp", while "stats" around "count" gives "stats.count".
        if (m_path.front() != '[') joined += '.';
        joined += m_path;
    }
    return JsonFormatError(std::move(joined), m_reason);
}
