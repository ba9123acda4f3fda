/*
 * Judges from an error's text whether the connection to the server failed. The JSON overload has
 * ErrorText turn the error into a string and passes it to the text overload, which lower-cases it,
 * tries a list of fixed phrases and then a pattern for a failed host lookup. No result is kept
 * between calls, so the answer depends on the text alone.
 */
#include "utils/ServerUnreachableError.h"

#include "utils/ErrorText.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

bool ServerUnreachableError::matches(const nlohmann::ordered_json &error)
{
    return matches(ErrorText::of(error));
}

bool ServerUnreachableError::matches(const QString &text)
{
    const QString t = text.toLower();
    // An error without text gives nothing to judge by, so it does not count as a connection
    // failure.
    if (t.isEmpty()) {
        return false;
    }
    // Keep new entries in lower case, because the text they are compared with has been
    // lower-cased.
    if (ErrorText::containsAny(t, {
                                      "socketexception",
                                      "clientexception",
                                      "handshakeexception",
                                      "bad file descriptor",
                                      "connection refused",
                                      "connection reset",
                                      "connection abort",
                                      "connection closed",
                                      "software caused connection abort",
                                      "network is unreachable",
                                      "failed host lookup",
                                      "os error: broken pipe",
                                      "errno = 9",
                                      "errno = 54",
                                      "errno = 61",
                                      "errno = 64",
                                      "errno = 103",
                                      "errno = 111",
                                      "host is down",
                                      "ehostdown",
                                      // The texts Qt Network and our own clients produce for the same failures.
                                      "network unreachable",
                                      "remote host closed",
                                      "connection timed out",
                                      "socket operation timed out",
                                      "ssl handshake failed",
                                      "temporary network failure",
                                      "network access is disabled",
                                      "proxy connection refused",
                                      "host unreachable",
                                  })) {
        return true;
    }
    // Qt: "Host <name> not found" (lookup failure).
    static const QRegularExpression hostNotFound(QStringLiteral("\\bhost\\b(\\s+\\S+)?\\s+not found"));
    // The optional group allows one word between "host" and "not found": both "host myserver not
    // found" and "host not found" match, while two words in between do not. The pattern is not
    // anchored, so the phrase may stand inside a longer message.
    return hostNotFound.match(t).hasMatch();
}
