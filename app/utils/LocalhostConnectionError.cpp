/*
 * Recognises from its wording an error about a failed connection to a loopback address. The JSON
 * overload of matches reduces the error to text and hands it to the text overload, which holds all
 * the rules.
 */
#include "utils/LocalhostConnectionError.h"

#include "utils/ErrorText.h"

#include <QUrl>

#include <nlohmann/json.hpp>

bool LocalhostConnectionError::isLoopbackHost(const std::optional<QString> &input)
{
    if (!input) {
        return false;
    }
    QString host = input->toLower().trimmed();
    // "[::1]" has five characters, so the middle three, "::1", remain for the comparison.
    if (host.startsWith(u'[') && host.endsWith(u']') && host.size() >= 2) {
        host = host.mid(1, host.size() - 2);
    }
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host == QLatin1String("0.0.0.0") || host == QLatin1String("::");
}

bool LocalhostConnectionError::matches(const nlohmann::ordered_json &error, const std::optional<QString> &serverUrl)
{
    return matches(ErrorText::of(error), serverUrl);
}

bool LocalhostConnectionError::matches(const QString &text, const std::optional<QString> &serverUrl)
{
    const QString t = text.toLower();
    // These phrases settle the matter alone, with no loopback check. They are written in lower
    // case because the text was lower-cased, and both apostrophe forms are listed.
    if (ErrorText::containsAny(t, {"can't connect to localhost", "cannot connect to localhost",
                                   "use your computer's ip", "use your computer\u2019s ip"})) {
        return true;
    }
    const bool namesLoopback = ErrorText::containsAny(t, {"localhost", "127.0.0.1", "::1"}) ||
                               (serverUrl && isLoopbackHost(QUrl(serverUrl->trimmed()).host()));
    if (!namesLoopback) {
        return false;
    }
    return ErrorText::containsAny(t, {"connection refused", "socketexception", "os error: connection refused",
                                      "errno = 61", "errno = 111", "connection failed", "failed to connect",
                                      "timed out", "timeout", "network is unreachable",
                                      // Qt's wording
                                      "network unreachable"});
}
