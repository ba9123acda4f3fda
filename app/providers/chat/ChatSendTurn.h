#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "models/FileAttachment.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ModelLoadPresenter;
class SettingsProvider;
struct ResendPlan;

// One send of a turn in the open chat, as the engine runs it: with replay the
// stored user message is sent again in place of a new one (a retry, an edit
// or a regeneration, which hands in its plan).
using ChatSendTurn = std::function<QCoro::Task<>(
    QString text, AppSettings settings, std::optional<QList<FileAttachment>> fileAttachments,
    std::optional<QStringList> imageUrls, SettingsProvider *settingsProvider, ModelLoadPresenter *context,
    std::optional<ChatMessage> replay, std::shared_ptr<ResendPlan> resend)>;
