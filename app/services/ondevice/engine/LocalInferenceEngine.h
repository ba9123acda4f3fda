#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "services/ondevice/engine/LocalInferenceError.h"
#include "services/ondevice/engine/OnDeviceChatSettings.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatStreamChunk;
class DesktopRuntimeManager;
class DesktopSidecarClient;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// The one entry point for replies from a model on this machine. Each turn goes
// to the system model when that provider is active; else, for a GGUF model, to
// the llama-server child when its program ships with the build (falling back to
// the in-process engine when the child cannot start); else to the on-device
// front (llama.cpp in process, MLX or the streamed engine through the host).
class LocalInferenceEngine
{
public:
    struct Request {
        QList<ChatMessage> history;
        OnDeviceChatSettings settings;
        QString systemText;
        QString userText;
        std::optional<QStringList> imageUrls;
        std::optional<QString> memoryContext;
        QString sessionKey; // the chat's id
    };

    static LocalInferenceEngine &instance();
    ~LocalInferenceEngine();

    // Reply chunks (answer text and reasoning); a failure ends the stream with a
    // LocalInferenceError, and a stop (cancelActive) ends it at the next piece.
    QCoro::AsyncGenerator<ChatStreamChunk> streamChat(Request request);
    // Stops every running on-device reply.
    void cancelActive();

    QCoro::Task<bool> willUseSidecar(AppSettings settings);
    QCoro::Task<bool> _shouldUseSidecar(std::optional<QString> localModelId);
    static std::optional<OnDeviceModel> specForSettings(const AppSettings &settings);
    // Stops the llama-server child and unloads every in-process model.
    QCoro::Task<void> unload();

    // The model path the server route serves: a GGUF file, or the first GGUF
    // file inside a model folder.
    static QString sidecarModelPath(const QString &storedPath);
    // Images for the server route as data URLs (local files only from the
    // application's own folders).
    static QStringList sidecarImageUrls(const QStringList &imageUrls);

private:
    LocalInferenceEngine();
    QCoro::AsyncGenerator<ChatStreamChunk> _route(Request request);
    QCoro::AsyncGenerator<ChatStreamChunk> _streamViaSidecar(Request request);

    DesktopRuntimeManager &m_runtime;
    std::unique_ptr<DesktopSidecarClient> m_client;
    quint64 m_cancelGeneration = 0;
};
