/*
 * Runs one prompt against one contestant as a coroutine. The contestant is mapped to one of four
 * routes, a request is built for that route, and the events made from one back-end chunk are
 * yielded before the next chunk is awaited. An ArenaCall gathers timing, text and server-reported
 * numbers on the way, and its finish() turns them into the metrics of the closing done event. The
 * chunk handlers share one contract: they append events to a list and return whether to go on,
 * stop early or give up. A handler that gives up has already queued the failure event, so the loop
 * then ends without adding another.
 */
#include "services/arena/ArenaService.h"

#include "models/ChatStreamChunk.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "services/arena/ArenaAnswerMeter.h"
#include "services/arena/ArenaClock.h"
#include "services/chat/ReplyRequest.h"
#include "services/chat/ReplyStream.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "utils/JsonSupport.h"
#include "utils/ServerUrl.h"
#include "utils/StreamRepetitionGuard.h"

#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

#include <algorithm>
#include <exception>
#include <memory>

using json = nlohmann::ordered_json;

namespace
{

enum class ArenaRoute { onDevice, provider, homeHost, lmStudio };

// The order of the checks matters. Free local kinds join the cloud route because both are looked
// up as provider records. A name that fromName does not know gives nullopt, which equals no kind,
// so unless it is a free local kind it falls through to LM Studio.
ArenaRoute arenaRouteOf(const ArenaContestant &c)
{
    if (c.isOnDevice()) return ArenaRoute::onDevice;
    const std::optional<ProviderKind> kind = ProviderKinds::fromName(c.providerKind);
    if (kind == ProviderKind::cloud || CloudApiTypes::isFreeLocalKind(c.providerKind)) return ArenaRoute::provider;
    if (kind == ProviderKind::parvelDesktop) return ArenaRoute::homeHost;
    return ArenaRoute::lmStudio;
}

QString withoutTrailingSlash(QString url)
{
    // Removes every trailing slash, not just one: "base//" becomes "base". An empty string ends
    // the loop at once.
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

// The timing and text of one request.
struct ArenaCall {
    explicit ArenaCall(const ArenaClock &clock) : watch(clock) {}

    ArenaStopwatch watch;
    // Stays empty until text or reasoning arrives, so an answer without either has no first-token
    // time.
    std::optional<double> ttftMs;
    // Load times are readings of this call's own watch, not wall-clock times; loadMs is the
    // difference between the two.
    std::optional<double> loadStartMs;
    std::optional<double> loadEndMs;
    std::optional<double> loadMs;
    QString answer;
    RunningTokenEstimate estimate;
    StreamRepetitionGuard guard;
    // Server-reported figures stay empty unless a chunk carries them, and a later report replaces
    // an earlier one.
    std::optional<qint64> reportedTokens;
    std::optional<double> reportedTps;
    std::optional<QString> stopReason;
    std::optional<QString> instanceId;

    // The first answer or reasoning chunk; a model load before it does not count.
    void markFirstToken()
    {
        // Only the first call has an effect. With a load that ended at 4000 ms and a first chunk
        // at 4250 ms the result is 250; with no load event, 0 is subtracted and it is 4250. The
        // max keeps the value from going below zero.
        if (!ttftMs) ttftMs = std::max(0.0, watch.elapsedMs() - loadEndMs.value_or(0));
    }
    // True once the answer runs into a repetition loop.
    bool appendAnswer(const QString &piece)
    {
        answer += piece;
        estimate.append(piece);
        // The guard is given the whole answer so far, not just the new piece, so a loop that spans
        // several chunks can be seen. Answers shorter than 10 UTF-16 units are not checked.
        if (answer.size() >= 10 && guard.update(answer)) {
            stopReason = StreamRepetitionGuard::stopReason();
            return true;
        }
        return false;
    }
    // Reads the watch at the moment of the call, so call it only once the stream is over. The
    // total still includes a model load, while the first-token time has it taken out.
    ArenaMetrics finish() const
    {
        return ArenaMetricMath::finalMetrics({
            .estimatedTokens = estimate.tokens(),
            .loadMs = loadMs,
            .reportedTokens = reportedTokens,
            .reportedTokensPerSecond = reportedTps,
            .stopReason = stopReason,
            .totalMs = watch.elapsedMs(),
            .ttftMs = ttftMs,
        });
    }
};

// An early stop still leads to a done event with metrics; a failure ends the stream with the error
// event the handler queued.
enum class ChunkOutcome { goOn, stop, failed };

// Strings are returned without JSON quotes, and an object or number becomes its JSON text, so the
// user sees something even for an unfamiliar error shape.
QString errorTextOf(const json &value)
{
    if (value.is_null()) return QStringLiteral("Unknown error");
    if (value.is_string()) return Json::toQString(value);
    return Json::textForm(value);
}

// Returns a pointer into the map, valid only while that map lives unchanged. A key whose value is
// null still gives a non-null pointer, so callers that care must test is_null() themselves.
const json *memberOf(const json &map, const char *key)
{
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// A missing key, a value of another type and an empty string all come back as an empty string, so
// callers need a single isEmpty() test.
QString nonEmptyString(const json &map, const char *key)
{
    const json *v = memberOf(map, key);
    return v && v->is_string() ? Json::toQString(*v) : QString();
}

// Route 1: the engine's text chunks.
ChunkOutcome onEngineChunk(const ChatStreamChunk &chunk, ArenaCall &call, QList<ArenaStreamEvent> &out)
{
    const json &v = chunk.values();
    // The presence of the key decides, before any text is read; a null value is reported as
    // "Unknown error".
    if (const json *error = memberOf(v, "error")) {
        out.append(ArenaStreamEvent::failure(errorTextOf(*error)));
        return ChunkOutcome::failed;
    }
    // One chunk may carry both kinds of text: reasoning is queued first and the content below is
    // still handled.
    if (const QString reasoning = nonEmptyString(v, "reasoning"); !reasoning.isEmpty()) {
        call.markFirstToken();
        out.append(ArenaStreamEvent::reasoning(reasoning));
    }
    const QString text = nonEmptyString(v, "content");
    if (text.isEmpty()) return ChunkOutcome::goOn;
    call.markFirstToken();
    out.append(ArenaStreamEvent::delta(text));
    return call.appendAnswer(text) ? ChunkOutcome::stop : ChunkOutcome::goOn;
}

// Routes 2 and 3: OpenAI-style chunks.
ChunkOutcome onCompletionChunk(const ChatStreamChunk &chunk, ArenaCall &call, QList<ArenaStreamEvent> &out)
{
    const json &v = chunk.values();
    if (const json *error = memberOf(v, "error")) {
        out.append(ArenaStreamEvent::failure(errorTextOf(*error)));
        return ChunkOutcome::failed;
    }
    // Read before the text checks, because a chunk that carries only the token count has no
    // content and would return early below.
    if (const json *usage = memberOf(v, "usage"); usage && usage->is_object()) {
        if (const json *count = memberOf(*usage, "completion_tokens"); count && count->is_number()) {
            // A number that does not convert to an integer leaves the earlier count in place.
            if (const auto n = Json::integerOf<qint64>(*count)) call.reportedTokens = n;
        }
    }
    // A chunk with reasoning text counts as reasoning alone; content is read only from chunks
    // whose reasoning is missing or empty.
    if (const QString reasoning = nonEmptyString(v, "reasoning"); !reasoning.isEmpty()) {
        call.markFirstToken();
        out.append(ArenaStreamEvent::reasoning(reasoning));
        return ChunkOutcome::goOn;
    }
    const QString text = nonEmptyString(v, "content");
    if (text.isEmpty()) return ChunkOutcome::goOn;
    call.markFirstToken();
    out.append(ArenaStreamEvent::delta(text));
    return call.appendAnswer(text) ? ChunkOutcome::stop : ChunkOutcome::goOn;
}

// Route 4: LM Studio's typed chat events.
ChunkOutcome onLmStudioEvent(const ChatStreamChunk &chunk, ArenaCall &call, QList<ArenaStreamEvent> &out)
{
    const json &v = chunk.values();
    const QString type = nonEmptyString(v, "type");
    const auto answerPiece = [&](const QString &text) {
        call.markFirstToken();
        out.append(ArenaStreamEvent::delta(text));
        return call.appendAnswer(text) ? ChunkOutcome::stop : ChunkOutcome::goOn;
    };
    if (type == QLatin1String("model_load.start")) {
        // The first start is kept, while each end event overwrites the last. A start at 200 ms and
        // an end at 4200 ms give a load of 4000 ms. An end without a start leaves loadMs empty but
        // still shifts the first-token time.
        if (!call.loadStartMs) call.loadStartMs = call.watch.elapsedMs();
    } else if (type == QLatin1String("model_load.end")) {
        call.loadEndMs = call.watch.elapsedMs();
        if (call.loadStartMs) call.loadMs = *call.loadEndMs - *call.loadStartMs;
    } else if (type == QLatin1String("reasoning.delta")) {
        call.markFirstToken();
        out.append(ArenaStreamEvent::reasoning(nonEmptyString(v, "content")));
    } else if (type == QLatin1String("message.delta")) {
        return answerPiece(nonEmptyString(v, "content"));
    } else if (type == QLatin1String("error")) {
        // Accepts an object with a message, a plain string or another JSON value. A missing or
        // null error, or an object without a message, leaves the text empty and becomes "Unknown
        // error".
        const json *error = memberOf(v, "error");
        QString text;
        if (error && error->is_object()) {
            const json *message = memberOf(*error, "message");
            text = message ? errorTextOf(*message) : QString();
        } else if (error && !error->is_null()) {
            text = errorTextOf(*error);
        }
        out.append(ArenaStreamEvent::failure(text.isEmpty() ? QStringLiteral("Unknown error") : text));
        return ChunkOutcome::failed;
    } else if (type == QLatin1String("chat.end")) {
        // Each figure has a fallback name: "usage" stands in for missing or null stats, and
        // completion_tokens for a missing or null total_output_tokens.
        const json *stats = memberOf(v, "stats");
        if (!stats || stats->is_null()) stats = memberOf(v, "usage");
        if (stats && stats->is_object()) {
            if (const json *tps = memberOf(*stats, "tokens_per_second"); tps && tps->is_number())
                call.reportedTps = tps->get<double>();
            const json *count = memberOf(*stats, "total_output_tokens");
            if (!count || count->is_null()) count = memberOf(*stats, "completion_tokens");
            if (count && count->is_number()) {
                if (const auto n = Json::integerOf<qint64>(*count)) call.reportedTokens = n;
            }
            // This cannot overwrite the repetition guard's reason: a guard stop leaves the read
            // loop, so no later chat.end is handled.
            if (const json *stop = memberOf(*stats, "stop_reason"); stop && stop->is_string())
                call.stopReason = Json::toQString(*stop);
        }
        if (const QString instance = nonEmptyString(v, "model_instance_id"); !instance.isEmpty())
            call.instanceId = instance;
    } else {
        // A map of another kind: reasoning first, then content when it has no reasoning at all.
        if (const QString reasoning = nonEmptyString(v, "reasoning"); !reasoning.isEmpty()) {
            call.markFirstToken();
            out.append(ArenaStreamEvent::reasoning(reasoning));
        }
        // The key's presence counts, not its text: {"reasoning": "", "content": "hi"} yields no
        // delta.
        if (!memberOf(v, "reasoning")) {
            if (const QString text = nonEmptyString(v, "content"); !text.isEmpty()) return answerPiece(text);
        }
    }
    // Stands after the chain because chat.start has no branch of its own and passes through the
    // last one. The id may come at the start, at a model load or at the end, and the last
    // non-empty one is kept.
    if (type == QLatin1String("chat.start") || type == QLatin1String("model_load.start")) {
        if (const QString instance = nonEmptyString(v, "model_instance_id"); !instance.isEmpty())
            call.instanceId = instance;
    }
    return ChunkOutcome::goOn;
}

// Gives [{"role": "user", "content": "..."}]. The explicit json::array keeps the outer level a
// list even with a single message.
json oneUserMessage(const QString &prompt)
{
    return json::array({json{{"role", "user"}, {"content", prompt.toStdString()}}});
}

} // namespace

ArenaService &ArenaService::instance()
{
    static ArenaService service;
    return service;
}

// The source is a function called at each lookup, so a provider edited after construction is seen
// by the next race.
ArenaService::ArenaService()
    : m_providers([] { return CloudApiService::instance().providers(); }), m_clock(&ArenaClock::steady())
{
}

// Null restores the steady clock, so m_clock is not null when streamContestant dereferences it.
// The clock is not owned and must outlive its use here.
void ArenaService::setClock(const ArenaClock *clock)
{
    m_clock = clock ? clock : &ArenaClock::steady();
}

qint64 ArenaService::estimateTokens(const QString &text)
{
    return RunningTokenEstimate::estimateTokens(text);
}

AppSettings ArenaService::_arenaSettings(const AppSettings &settings, bool reasoning)
{
    // Works on a copy, so the user's own settings keep their prompt and tools.
    AppSettings s = settings;
    s.systemPrompt = QString();
    s.selectedSystemPromptId.reset();
    s.imageGenEnabled = false;
    s.enableToolUse = false;
    s.mcpServers = QList<McpServerConfig>();
    s.integratedMcps = QList<IntegratedMcpConfig>();
    // The test override beats both budgets: with 64 set, a reasoning model gets 64 rather than
    // 5000.
    s.maxTokens = maxTokensOverrideForTests.value_or(reasoning ? kReasoningMaxTokens : kMaxTokens);
    return s;
}

// Returns a copy, so the result does not depend on the list fetched here. An absent or empty id,
// an unset source and an unmatched id all give nullopt; with duplicate ids the first wins.
std::optional<CloudApiProvider> ArenaService::_cloudProvider(const std::optional<QString> &id) const
{
    if (!id || id->isEmpty()) return std::nullopt;
    const QList<CloudApiProvider> providers = m_providers ? m_providers() : QList<CloudApiProvider>();
    for (const CloudApiProvider &p : providers) {
        if (p.id == *id) return p;
    }
    return std::nullopt;
}

// The contestant's kind can settle the answer alone, so a null provider is allowed. After that
// only an OpenAI-compatible provider is judged by its address, and one without a usable host is
// not asked.
bool ArenaService::asksForUsage(const QString &providerKind, const CloudApiProvider *provider)
{
    if (ProviderKinds::fromName(providerKind) == ProviderKind::parvelDesktop ||
        CloudApiTypes::isFreeLocalKind(providerKind))
        return true;
    if (!provider) return false;
    if (CloudApiTypes::isFreeLocalServer(provider->type)) return true;
    if (provider->type != CloudApiType::openaiCompatible) return false;
    const QUrl url(provider->effectiveBaseUrl());
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty()) return false;
    // QUrl::host() returns an IPv6 address without its brackets, so they are put back: "::1" is
    // checked as "[::1]".
    return !ServerUrl::isPublicHost(host.contains(u':') ? u'[' + host + u']' : host);
}

// Parameters are taken by value because the coroutine frame must own them across suspensions;
// references could dangle once the caller moves on.
QCoro::AsyncGenerator<ArenaStreamEvent> ArenaService::streamContestant(ArenaContestant contestant, AppSettings settings,
                                                                       std::function<bool()> shouldCancel,
                                                                       QString prompt)
{
    ArenaCall call(*m_clock);
    const ArenaRoute route = arenaRouteOf(contestant);
    AppSettings s = _arenaSettings(settings, contestant.isReasoningModel);

    // The client outlives the stream that runs on it.
    std::unique_ptr<LMStudioService> client;
    // Declared after the client so that it is destroyed first. It stays empty when setup fails,
    // which is what the check after the try block looks for.
    std::optional<QCoro::AsyncGenerator<ChatStreamChunk>> backend;
    std::optional<QString> failure;
    try {
        ReplyMessages messages;
        std::optional<ReplyRequest> request;
        if (route == ArenaRoute::onDevice) {
            // The kind and model must be in the settings before fromSettings reads them; the
            // request's own fields are adjusted afterwards.
            s.activeProviderKind = contestant.providerKind;
            s.selectedLocalModelId = contestant.modelId;
            request = ReplyRequest::fromSettings(s);
            request->dialect = ReplyDialect::onDevice;
            request->inProcessEngine = true;
            messages.systemText = QString();
            messages.input = prompt;
        } else if (route == ArenaRoute::provider) {
            const std::optional<CloudApiProvider> provider = _cloudProvider(contestant.cloudProviderId);
            if (!provider) {
                // Leaves the request empty, so no client or stream is opened and this text becomes
                // the error event.
                failure = QStringLiteral("Cloud provider is not configured. Re-add this model in setup.");
            } else {
                s.activeProviderKind = contestant.providerKind;
                s.serverUrl = provider->effectiveBaseUrl();
                const QString key = provider->apiKey.trimmed();
                // A key of blanks only becomes no token. Assigning in both cases also replaces the
                // token copied from the user's settings.
                s.apiToken = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
                // The provider's own headers, never those meant for the user's server.
                if (provider->customHeadersEnabled && provider->customHeaders && !provider->customHeaders->isEmpty()) {
                    s.customRequestHeaders = provider->customHeaders->toTextMap();
                    s.customHeadersEnabled = true;
                } else {
                    s.customRequestHeaders.reset();
                    s.customHeadersEnabled = false;
                }
                // The settings began as a copy of the user's, so credentials meant for the user's
                // own server are cleared before the request is built for another one.
                s.cfAccessClientId.reset();
                s.cfAccessClientSecret.reset();
                s.selectedModel = contestant.modelId;
                request = ReplyRequest::fromSettings(s);
                // A race speaks chat completions to every provider record, Ollama's too.
                request->dialect = ReplyDialect::openAiCompatible;
                request->cloudType = provider->type;
                request->includeUsage = asksForUsage(contestant.providerKind, &*provider);
                messages.formatted = oneUserMessage(prompt);
            }
        } else if (route == ArenaRoute::homeHost) {
            // Address, token and headers stay as the user set them. No provider record is needed,
            // since the kind alone answers asksForUsage.
            s.activeProviderKind = contestant.providerKind;
            s.selectedModel = contestant.modelId;
            request = ReplyRequest::fromSettings(s);
            request->dialect = ReplyDialect::homeHost;
            request->includeUsage = asksForUsage(contestant.providerKind, nullptr);
            messages.formatted = oneUserMessage(prompt);
        } else {
            // Kinds that arenaRouteOf did not recognise also land here, so the kind is a fixed
            // name rather than the contestant's.
            s.activeProviderKind = QStringLiteral("lmStudio");
            request = ReplyRequest::fromSettings(s);
            request->dialect = ReplyDialect::lmStudioStateful;
            request->modelId = contestant.modelId;
            request->storeOnServer = false;
            messages.input = prompt;
        }
        if (request) {
            if (request->dialect != ReplyDialect::onDevice) {
                client = std::make_unique<LMStudioService>();
                request->configure(*client);
            }
            if (request->dialect == ReplyDialect::lmStudioStateful)
                request->baseUrl = withoutTrailingSlash(request->baseUrl);
            backend.emplace(openReplyStream(*request, messages, std::nullopt, ReplyClients{.server = client.get()}));
        }
    } catch (const std::exception &e) {
        // C++ allows no co_yield inside a catch handler, so the message is kept and yielded after
        // the block.
        failure = QString::fromUtf8(e.what());
    }
    if (!backend) {
        co_yield ArenaStreamEvent::failure(failure.value_or(QStringLiteral("Unknown error")));
        co_return;
    }

    // An empty shouldCancel means the race cannot be cancelled.
    const auto cancelled = [&shouldCancel] { return shouldCancel && shouldCancel(); };
    // Set when the back-end throws, so the loop does not depend on what the iterator equals after
    // a failed step.
    bool ended = false;
    auto it = backend->end();
    try {
        it = co_await backend->begin();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        ended = true;
    }
    QList<ArenaStreamEvent> events;
    while (!ended && it != backend->end()) {
        // Tested once a chunk has arrived, so a cancel during a wait takes effect with the next
        // chunk, which is then dropped. The on-device engine is told to stop; for the other
        // routes, returning destroys the stream.
        if (cancelled()) {
            if (route == ArenaRoute::onDevice) OnDeviceLLMService::instance().cancelActive();
            co_return;
        }
        events.clear();
        if (backendObserverForTests) backendObserverForTests(*it);
        ChunkOutcome outcome = ChunkOutcome::goOn;
        switch (route) {
        case ArenaRoute::onDevice:
            outcome = onEngineChunk(*it, call, events);
            break;
        case ArenaRoute::provider:
        case ArenaRoute::homeHost:
            outcome = onCompletionChunk(*it, call, events);
            break;
        case ArenaRoute::lmStudio:
            outcome = onLmStudioEvent(*it, call, events);
            break;
        }
        // Queued events go out before the outcome is acted on, so a failure event or the last
        // piece of a looping answer still reaches the consumer.
        for (ArenaStreamEvent event : events) {
            co_yield event;
        }
        if (outcome == ChunkOutcome::failed) co_return;
        // A repetition stop is a normal end: it leaves the loop and reaches the done event below,
        // with the guard's stop reason in the metrics.
        if (outcome == ChunkOutcome::stop) {
            if (route == ArenaRoute::onDevice) OnDeviceLLMService::instance().cancelActive();
            break;
        }
        try {
            co_await ++it;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            ended = true;
        }
    }
    // Covers a back-end that threw at the start or midway. Pieces already yielded stay with the
    // consumer, followed by this one error.
    if (failure) {
        co_yield ArenaStreamEvent::failure(*failure);
        co_return;
    }
    // Catches a cancel that came after the last chunk was handled, so no done event follows it.
    if (cancelled()) co_return;
    ArenaStreamEvent done = ArenaStreamEvent::done(call.finish());
    done.modelInstanceId = call.instanceId;
    co_yield done;
}
