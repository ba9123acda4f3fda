#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "services/arena/ArenaContestant.h"
#include "services/arena/ArenaStreamEvent.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class ArenaClock;
class ChatStreamChunk;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// Sends one prompt to one contestant and turns whatever its back-end streams
// into arena events, timing the answer as it goes. It reaches models through
// the app's own clients: the on-device engine, LM Studio's chat API, and the
// OpenAI-style client for the home host and every configured provider, with
// the request target (address, token, relay, headers) built as a chat reply
// builds it. It keeps no state between calls.
class ArenaService
{
public:
    static ArenaService &instance();
    ArenaService();

    // Yields delta and reasoning events, then at most one done or error event.
    // Ends without a final event once `shouldCancel` answers true.
    QCoro::AsyncGenerator<ArenaStreamEvent> streamContestant(ArenaContestant contestant, AppSettings settings,
                                                             std::function<bool()> shouldCancel, QString prompt);

    static qint64 estimateTokens(const QString &text);
    // The race settings for one request: no system prompt, persona, images or
    // tools; 5,000 output tokens for a reasoning model, else 3,000.
    static AppSettings _arenaSettings(const AppSettings &settings, bool reasoning);
    std::optional<CloudApiProvider> _cloudProvider(const std::optional<QString> &id) const;
    // Whether a race asks this server for its own token count at the end of the
    // stream, so speeds rest on counted tokens rather than an estimate: the home
    // host and servers on this machine or network (Ollama, oMLX, Jan, Unsloth, a
    // local OpenAI-style server such as llama-server). Hosted APIs are asked as a
    // chat asks them, since strict ones refuse fields they do not know.
    static bool asksForUsage(const QString &providerKind, const CloudApiProvider *provider);

    static constexpr int kReasoningMaxTokens = 5000;
    static constexpr int kMaxTokens = 3000;
    // Tests only: a smaller output budget, so engines that never stop on their
    // own (random test weights) end quickly.
    static inline std::optional<int> maxTokensOverrideForTests;

    // Collaborators (tests hand in their own).
    using ProvidersSource = std::function<QList<CloudApiProvider>()>;
    void setProvidersSource(ProvidersSource source) { m_providers = std::move(source); }
    void setClock(const ArenaClock *clock);
    const ArenaClock &clock() const { return *m_clock; }
    // Tests only: sees every back-end chunk before it is handled (a test moves
    // its manual clock to the moment the chunk stands for).
    std::function<void(const ChatStreamChunk &)> backendObserverForTests;

private:
    ProvidersSource m_providers;
    const ArenaClock *m_clock;
};
