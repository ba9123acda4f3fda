/*
 * Builds the sentences for a failed network preflight and turns them back into a NetworkIssue when
 * they return as text. The patterns in parse repeat the wording of the three builders, so a change
 * on one side needs the same change on the other, or messages built here are no longer recognised.
 * The JSON overloads take their text from ErrorText::of and then share the QString path.
 */
#include "utils/NetworkPreflightError.h"

#include "utils/ErrorText.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

QString NetworkPreflightError::offlineMessage()
{
    return QStringLiteral("You're offline. Connect to Wi-Fi or mobile data and try again.");
}

QString NetworkPreflightError::needsWifiMessage(const QString &backendName, const QString &host)
{
    return QStringLiteral("You're on mobile data. ") + backendName + QStringLiteral(" on your computer (") + host +
           QStringLiteral(
               ") is only reachable on the same Wi-Fi network as your computer. Connect to that Wi-Fi, or turn "
               "on Remote Access to use it from anywhere.");
}

QString NetworkPreflightError::lostWifiMessage(const QString &backendName)
{
    return QStringLiteral("Lost connection to ") + backendName + QStringLiteral(" \u2014 your phone left the Wi-Fi.");
}

std::optional<NetworkIssue> NetworkPreflightError::parse(const nlohmann::ordered_json &error)
{
    return parse(ErrorText::of(error));
}

std::optional<NetworkIssue> NetworkPreflightError::parse(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // A substring test, so the sentence is found with other text around it.
    if (text.contains(offlineMessage())) {
        return NetworkIssue::offline();
    }
    // Accepts a plain or a U+2011 hyphen and either network phrase. "Foo on your computer (pc1)"
    // gives the name Foo and the host pc1; the host may be empty, the name may not.
    static const QRegularExpression needsWifi(
        QStringLiteral("You're on mobile data\\. (.+?) on your computer \\((.*?)\\) is only reachable on "
                       "(?:your home Wi[-\u2011]Fi|the same Wi[-\u2011]Fi network as your computer)\\."));
    if (const auto m = needsWifi.match(text); m.hasMatch()) {
        return NetworkIssue{NetworkIssueKind::needsWifi, m.captured(1), m.captured(2)};
    }
    static const QRegularExpression lostWifi(
        QStringLiteral("Lost connection to (.+?) \u2014 your phone left the Wi[-\u2011]Fi\\."));
    if (const auto m = lostWifi.match(text); m.hasMatch()) {
        return NetworkIssue{NetworkIssueKind::lostWifi, m.captured(1), QString()};
    }
    return std::nullopt;
}

bool NetworkPreflightError::matches(const nlohmann::ordered_json &error)
{
    return matches(ErrorText::of(error));
}

bool NetworkPreflightError::matches(const QString &text)
{
    // Wider than parse: a text with just the "Network check:" marker matches but yields no issue,
    // so true here does not promise a value from parse.
    return parse(text).has_value() || text.contains(QLatin1String("Network check:"));
}
