#pragma once

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "models/CloudApiProvider.h"
#include "models/FileAttachment.h"
#include "utils/Timestamp.h"

#include <QList>
#include <QString>

#include <exception>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The chat engine's rules that need no engine (pure functions): the ids of
// live rows, the attachment block, model names, the settings' routing and
// session stamps, empty drafts, and the store's unique-key errors.
namespace ChatRules
{
QString attachmentBlock(const QList<FileAttachment> &attachments);
QString formatAssistantWithReasoning(const QString &answer, const std::optional<QString> &reasoning,
                                     bool showReasoning);
bool hasUsableModelSelection(const AppSettings &settings);
// The chat runs on this app's own desktop host (a phone or another machine asking it).
bool isHomeHost(const AppSettings &settings);
bool isContextNoise(const ChatMessage &message);
QString normalizeModelId(const QString &modelId);
std::optional<CloudApiProvider> resolveCloudProviderByKind(const QString &kind,
                                                           const QList<CloudApiProvider> &providers);
bool sameConversationList(const QList<ChatConversation> &a, const QList<ChatConversation> &b);
bool shouldResizeImagesForPhysicalBatch(const AppSettings &settings);
bool usesLmStudioChatApi(const AppSettings &settings);
// A server session a reply just opened was built with today's instructions:
// stamping their version keeps the next turn from dropping it as an old one.
nlohmann::ordered_json withSessionInstructionsVersion(const nlohmann::ordered_json &chatSettings);
// A chat's settings with the model its last reply used (unchanged when none is named).
nlohmann::ordered_json withLastUsedModel(const nlohmann::ordered_json &chatSettings,
                                         const std::optional<QString> &modelId);
bool isEmptyDraftConversation(const ChatConversation &conversation);
bool isNonRoutedKind(const QString &kind);
bool isUniqueConstraintError(const std::exception &error);
// A fresh id for a conversation or a stored message, and the id of a live row.
QString newConversationId();
QString newTempMessageId(const Timestamp &now);
} // namespace ChatRules
