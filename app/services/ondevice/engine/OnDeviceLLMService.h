#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "services/ondevice/engine/OnDeviceChatSettings.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "utils/ChatMessageNormalizer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatStreamChunk;
class OnDeviceFllamaEndpoint;
class OnDeviceMlxEndpoint;
class OnDeviceMoeStreamEndpoint;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// The front of the on-device engines: turns one chat turn into the reply of the
// model the user activated, on the engine that runs it (llama.cpp in process,
// MLX or the streamed mixture-of-experts engine through the host).
class OnDeviceLLMService
{
public:
    static OnDeviceLLMService &instance();

    static std::optional<OnDeviceModel> specForSettings(const AppSettings &settings);
    static std::optional<OnDeviceModel> specForModelId(const std::optional<QString> &localModelId);
    QCoro::Task<bool> isReady(AppSettings settings);

    // Failures end the stream with a LocalInferenceError carrying a sentence.
    QCoro::AsyncGenerator<ChatStreamChunk> streamChat(QList<ChatMessage> history, OnDeviceChatSettings settings,
                                                      std::optional<QString> systemPrompt, QString userMessage,
                                                      std::optional<QStringList> imageUrls = std::nullopt,
                                                      std::optional<QString> memoryContext = std::nullopt);

    void cancelActive();
    QCoro::Task<void> unloadAll();
    QCoro::Task<void> prepareForModelSwitch();

    // The message list of a turn: system text, history with file text, the new message.
    static QList<ChatMessageNormalizer::Turn> buildMessages(const QList<ChatMessage> &history,
                                                            const std::optional<QString> &systemPrompt,
                                                            const QString &userMessage,
                                                            const std::optional<QString> &memoryContext);
    static std::optional<QString> _normalizeDataUrl(const QString &text);
    static QList<ChatMessageNormalizer::Turn> _embedImagesInLastUserMessage(QList<ChatMessageNormalizer::Turn> messages,
                                                                            const QStringList &imageUrls);
    // Bytes of an image given as a data URL, bare Base64 or a file inside the
    // application's own folders (any other path gives none).
    static std::optional<QByteArray> _decodeImageBytes(const QString &text);
    // Passes the stream on and ends it (calling `onLoop`) where the reply falls into
    // a repetition loop.
    static QCoro::AsyncGenerator<ChatStreamChunk> _guardAgainstRepetition(QCoro::AsyncGenerator<ChatStreamChunk> stream,
                                                                          std::function<void()> onLoop);
    // Image files for the MLX engine in the temporary folder; the caller deletes them.
    static QStringList _materializeImagePaths(const QStringList &imageUrls);

private:
    OnDeviceLLMService() = default;

    std::shared_ptr<OnDeviceFllamaEndpoint> m_fllama;
    std::shared_ptr<OnDeviceMlxEndpoint> m_mlx;
    std::shared_ptr<OnDeviceMoeStreamEndpoint> m_moe;
};
