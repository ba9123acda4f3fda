#pragma once

#include "services/ondevice/engine/LLMEndpoint.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "utils/ChatMessageNormalizer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

#include <qcoro/qcorotask.h>

class ChatStreamChunk;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// MLX models through the host executable's MLX runner ("parvel/mlx" and its
// stream channel). The host of this Linux build has no MLX runner and answers
// that MLX is not available.
class OnDeviceMlxEndpoint : public LLMEndpoint
{
public:
    static inline const QString kChannel = QStringLiteral("parvel/mlx");
    static inline const QString kStreamChannel = QStringLiteral("parvel/mlx/stream");

    explicit OnDeviceMlxEndpoint(OnDeviceModel model);

    QString id() const override;
    void cancel() override;

    QCoro::Task<void> load();
    QCoro::Task<void> unload();
    QCoro::AsyncGenerator<ChatStreamChunk> streamChat(std::optional<QStringList> imagePaths, int maxTokens,
                                                      QList<ChatMessageNormalizer::Turn> messages,
                                                      double repetitionPenalty, double temperature, double topP);
    QCoro::AsyncGenerator<ChatStreamChunk> streamCompletion(std::optional<QStringList> imagePaths, int maxTokens,
                                                            QVariantList messages, double repetitionPenalty,
                                                            double temperature, double topP);

    // Limits on the host's answers: a load, and the silence between two pieces.
    static int loadTimeoutMs();
    static int silenceTimeoutMs();
    static void setTimeoutsForTesting(int loadMs, int silenceMs, int retryPauseMs = 350);

    static QString missingBridgeMessage();
    // Whether MLX can run here at all: a machine with Apple silicon.
    static QCoro::Task<bool> isPlatformSupported();

private:
    OnDeviceModel m_model;
};
