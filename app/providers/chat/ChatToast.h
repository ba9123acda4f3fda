#pragma once

#include <QObject>

// One-shot notices the chat engine leaves for the chat screen (one pending slot).
namespace ChatToastNs
{
Q_NAMESPACE
enum class ChatToast { reasoningUnsupported, transcriptionContextLarge, compactFailed, compactNeedModel };
Q_ENUM_NS(ChatToast)
} // namespace ChatToastNs

using ChatToast = ChatToastNs::ChatToast;
