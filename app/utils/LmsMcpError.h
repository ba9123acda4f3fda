/*
 * Declares a stateless set of static checks and text helpers over a decoded JSON error: the
 * predicates sort the failure into kinds, while the rest return user text, plugin ids or a server
 * name. Only the forward-declaring json header is included, so a source file that builds or reads
 * an ordered_json must include nlohmann/json.hpp itself.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// LM Studio's plugin and MCP failures during a chat with integrations.
class LmsMcpError
{
public:
    static bool matches(const nlohmann::ordered_json &error);
    // errorType may be omitted here alone; the other functions that take it need an explicit
    // std::nullopt when no type is known.
    static bool isUnrecognizedPlugin(const nlohmann::ordered_json &error,
                                     const std::optional<QString> &errorType = std::nullopt);
    static bool isEphemeralConnection(const nlohmann::ordered_json &error, const std::optional<QString> &errorType);
    static bool isProToolFailure(const nlohmann::ordered_json &error);
    static bool isPerRequestMcpsBlocked(const nlohmann::ordered_json &error);
    static bool shouldWaitForChatEnd(const nlohmann::ordered_json &error, const std::optional<QString> &errorType);
    static QString userMessage(const nlohmann::ordered_json &error, const std::optional<QString> &errorType,
                               bool serverIsLmStudio);
    static QString unrecognizedUserMessageFor(const nlohmann::ordered_json &error, bool serverIsLmStudio);
    static QString streamingStatus(const QString &userText);
    static std::optional<QString> remoteServerName(const nlohmann::ordered_json &error);
    static QStringList pluginIds(const nlohmann::ordered_json &error);
    static QString displayName(const QString &pluginId);

    static std::optional<QString> _typeOf(const nlohmann::ordered_json &error, const std::optional<QString> &errorType);
};
