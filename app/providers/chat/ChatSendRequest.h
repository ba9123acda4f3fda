#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "models/FileAttachment.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class SettingsProvider;

// One request handed to the chat engine's send entry point: the user's text
// with its attachments, the global settings and collaborators of the send, and
// for a replayed turn the stored user message that is sent again in place.
struct ChatSendRequest {
    QString text;
    AppSettings settings;
    std::optional<QList<FileAttachment>> fileAttachments;
    std::optional<QStringList> imageUrls;
    QPointer<SettingsProvider> settingsProvider;
    QPointer<QObject> context;
    std::optional<ChatMessage> replay;
    // The conversation that was open when the request was made.
    std::optional<QString> conversationId;
};
