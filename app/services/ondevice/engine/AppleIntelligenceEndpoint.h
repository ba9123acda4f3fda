#pragma once

#include "models/ChatMessage.h"
#include "services/ondevice/engine/LLMEndpoint.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class ChatStreamChunk;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

enum class AppleIntelligenceStatus {
    available,
    deviceNotEligible,
    appleIntelligenceNotEnabled,
    modelNotReady,
    unsupportedOS,
    unavailable
};

// The operating system's own language model, reached through the host
// ("parvel/apple_ai" and its stream channel). Packs recent history into one
// prompt within the system model's small budget and continues the host's kept
// session when the new turn follows the remembered one. The host of this Linux
// build answers that Apple Intelligence is not available.
class AppleIntelligenceEndpoint : public LLMEndpoint
{
public:
    static inline const QString kChannel = QStringLiteral("parvel/apple_ai");
    static inline const QString kStreamChannel = QStringLiteral("parvel/apple_ai/stream");

    // The host lost the session or its context is full.
    class SessionUnusable : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    QString id() const override { return QStringLiteral("apple_intelligence"); }
    void cancel() override { cancelActive(); }

    static AppleIntelligenceStatus parseStatus(const QVariant &reply);
    static QCoro::Task<AppleIntelligenceStatus> status();
    // Lets the host warm the system model up while the user types; at most one
    // request per 30 s (a failed one counts too), never awaited.
    static void prewarm(std::optional<QString> sessionKey = std::nullopt);
    static constexpr qint64 kPrewarmIntervalMs = 30000;
    // Tests: the clock prewarm reads (ms since the epoch; empty: the system's)
    // and forgetting the last accepted prewarm.
    static void setPrewarmClockForTesting(std::function<qint64()> clock);
    static void cancelActive();

    QCoro::AsyncGenerator<ChatStreamChunk> streamChat(QList<ChatMessage> history, int maxTokens,
                                                      std::optional<QString> memoryContext,
                                                      std::optional<QString> sessionKey,
                                                      std::optional<QString> systemPrompt, double temperature,
                                                      QString userMessage);
    QCoro::AsyncGenerator<ChatStreamChunk> streamCompletion(QString prompt, int maxTokens = 1024,
                                                            double temperature = 0.7);

    static int estimateTokens(const QString &text);
    static QString buildPrompt(int budget, const QList<ChatMessage> &history, const QString &userMessage);
    static bool canContinue(const QList<ChatMessage> &history, const QString &instructions, int limit,
                            const std::optional<QString> &sessionKey, const QString &userMessage);
    static QStringList _signature(const QList<ChatMessage> &history);
    // Forgets the remembered session (tests).
    static void resetSessionForTesting();

    // The longest wait for the host's next answer piece.
    static void setSilenceTimeoutForTesting(int ms);

private:
    QCoro::AsyncGenerator<ChatStreamChunk> _streamFor(QString prompt, QString instructions, int limit,
                                                      double temperature, bool continuing,
                                                      std::optional<QString> sessionKey);
};
