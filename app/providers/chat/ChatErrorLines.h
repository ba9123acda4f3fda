#pragma once

#include "models/AppSettings.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class OpenChat;
class ReplySession;

// Turning a failure into the chat's error text and detail. Errors arrive as
// JSON values: text, a map, or null. The text goes to the reply's own error
// line when one is given, else to the open chat's.
class ChatErrorLines
{
public:
    explicit ChatErrorLines(OpenChat &open) : m_open(open) {}

    static QString errorText(const QString &raw);
    // How a failure of the model on this machine begins ("…: " and the engine's words follow).
    static constexpr const char *kOnDeviceFailurePrefix = "On-device inference failed";
    bool setContextOverflowError(const nlohmann::ordered_json &error, ReplySession *reply = nullptr);
    bool setHostInferenceError(const nlohmann::ordered_json &error, ReplySession *reply = nullptr);
    bool setSetupGuidanceError(const nlohmann::ordered_json &error, const AppSettings &settings,
                               const std::optional<QString> &modelId = std::nullopt, ReplySession *reply = nullptr);
    // LM Studio's plugin and MCP failures, on its own chat API only.
    bool applyLmsPluginError(const QString &text, const AppSettings &settings,
                             const std::optional<QString> &errorType = std::nullopt, ReplySession *reply = nullptr);
    static QString serverUnreachableMessage(const AppSettings &settings);
    // Total decoded bytes of the newest user images, when they are large enough to be the likely cause.
    std::optional<qint64> largeUserImageBytes() const;

private:
    // The image URLs of the newest user message that has images.
    std::optional<QStringList> latestUserImageUrls() const;

    OpenChat &m_open;
};
