/*
 * Decides from a server address whether the account token may go there, and strips integration
 * entries that carry an authorization header; both functions work on their arguments alone and
 * keep no state.
 */
#include "utils/AccountTokenTransport.h"

#include "utils/ServerReachability.h"

#include <QUrl>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace AccountTokenTransport
{

bool mayCarry(const QString &serverUrl)
{
    const QString trimmed = serverUrl.trimmed();
    if (trimmed.isEmpty()) return false;
    // A bare "localhost:8080" skips this block, as QUrl would take "localhost" for its scheme; it
    // is judged by host alone, like an address with any scheme but https or wss.
    if (trimmed.contains(QLatin1String("://"))) {
        const QString scheme = QUrl(trimmed).scheme().toLower();
        if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return true;
    }
    return classifyHost(trimmed) == HostScope::loopback;
}

json withoutAuthorizedEntries(const json &integrations)
{
    // Input that is not an array, null included, yields an empty array.
    json kept = json::array();
    if (!integrations.is_array()) return kept;
    for (const json &entry : integrations) {
        bool authorized = false;
        if (entry.is_object()) {
            const auto headers = entry.find("headers");
            if (headers != entry.end() && headers->is_object()) {
                for (const auto &[name, value] : headers->items()) {
                    if (QString::fromStdString(name).compare(QLatin1String("authorization"), Qt::CaseInsensitive) ==
                        0) {
                        authorized = true;
                    }
                }
            }
        }
        if (!authorized) kept.push_back(entry);
    }
    return kept;
}

} // namespace AccountTokenTransport
