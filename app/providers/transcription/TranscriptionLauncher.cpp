/*
 * Starts transcription jobs for a chat, restarts interrupted ones and writes their progress and
 * results into the chat's messages. Both entry points bind a job to its conversation and then
 * enqueue it with the callbacks from callbacksFor. Those callbacks run small coroutines that go
 * through the chat's transcriptions() interface. The chat is held as a QPointer throughout and
 * checked again after awaits, so a job whose chat object is gone writes nothing more.
 */
#include "providers/transcription/TranscriptionLauncher.h"

#include "providers/chat/ChatProvider.h"
#include "services/transcription/TranscriptionRepository.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{
// A missing key, a null and a value of another type all give nullopt, so the caller's fallback
// applies.
std::optional<QString> launcherText(const json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The arguments are values because the coroutine can outlive the call that started it; references
// could dangle after the first suspension.
QCoro::Task<> launcherAppend(QPointer<ChatProvider> chat, QString jobId, ChatMessage user, ChatMessage assistant)
{
    if (!chat) co_return;
    QList<ChatMessage> messages;
    messages << user << assistant;
    co_await chat->transcriptions().appendMessages(jobId, messages);
}

QCoro::Task<> launcherUpdate(QPointer<ChatProvider> chat, QString messageId, QString content)
{
    if (!chat) co_return;
    co_await chat->transcriptions().updateMessage(messageId, content);
}

QCoro::Task<> launcherResult(QPointer<ChatProvider> chat, TranscriptionJob job, QString messageId, QString content,
                             json result)
{
    if (!chat) co_return;
    // Each field missing from the result falls back to what the job already knows. The plain text
    // falls back to an empty string and the status to "complete".
    const QString plain = launcherText(result, "transcriptionPlainText").value_or(QString());
    const std::optional<QString> srt = launcherText(result, "transcriptionSrtText");
    const QString title = launcherText(result, "transcriptionTitle").value_or(job.title);
    const QString jobId = launcherText(result, "transcriptionJobId").value_or(job.id);
    const QString status = launcherText(result, "transcriptionStatus").value_or(QStringLiteral("complete"));
    const QString audioPath = launcherText(result, "transcriptionAudioPath").value_or(job.audioPath());
    const auto optionsIt = result.find("transcriptionOptions");
    const json options = optionsIt != result.end() && optionsIt->is_object() ? json(*optionsIt) : job.options.toJson();
    std::optional<qint64> duration;
    const auto durationIt = result.find("transcriptionDurationMs");
    // The duration may arrive as a fraction and is cut toward zero: 1234.9 becomes 1234. Without a
    // number it stays unset.
    if (durationIt != result.end() && durationIt->is_number()) duration = qint64(std::trunc(durationIt->get<double>()));
    co_await chat->transcriptions().appendResult(audioPath, duration, jobId, options, plain, srt, status, title);
    if (!chat) co_return;
    // Named first: a temporary inside a co_await expression is destroyed twice by GCC 12.
    const QString userId = jobId + QStringLiteral("_user");
    // The user message of a job is found by its id, the job id plus "_user"; its text now takes
    // the final title.
    const QString userText = QStringLiteral("Audio: ") + title;
    const bool retitled = co_await chat->transcriptions().updateMessage(userId, userText);
    Q_UNUSED(retitled);
    if (!chat) co_return;
    // The message showing the content is updated last, once the result itself is stored.
    co_await chat->transcriptions().updateMessage(messageId, content);
}
} // namespace

TranscriptionOptions TranscriptionLauncher::defaultOptions(const QString &voiceSttLanguage)
{
    TranscriptionOptions options;
    options.includeTimestamps = true;
    options.timestampGranularity = QStringLiteral("phrase");
    // Only the part before the first "-" counts: "pt-BR" gives "pt". An empty setting, or one that
    // starts with "-", leaves nothing and falls back to "en".
    const QString code = voiceSttLanguage.section(u'-', 0, 0).trimmed().toLower();
    options.language = code.isEmpty() ? QStringLiteral("en") : code;
    return options;
}

std::optional<ChatMessage> TranscriptionLauncher::_findMessage(const ChatProvider &chat, const QString &messageId)
{
    for (const ChatMessage &message : chat.currentMessages()) {
        if (message.id == messageId) return message;
    }
    return std::nullopt;
}

// The lambdas own copies of the job and a guarded chat pointer, so the service can call them long
// after this returns. They are plain functions that pass their captures by value into the
// coroutines; a lambda that was itself a coroutine would reach its captures through the closure,
// which may be destroyed first.
TranscriptionService::Callbacks TranscriptionLauncher::callbacksFor(ChatProvider *chat, const TranscriptionJob &job)
{
    QPointer<ChatProvider> guarded(chat);
    TranscriptionService::Callbacks callbacks;
    const QString jobId = job.id;
    callbacks.onAppendMessages = [guarded, jobId](ChatMessage user, ChatMessage assistant) {
        return launcherAppend(guarded, jobId, std::move(user), std::move(assistant));
    };
    callbacks.onUpdateMessage = [guarded](QString messageId, QString content) {
        return launcherUpdate(guarded, std::move(messageId), std::move(content));
    };
    callbacks.onResult = [guarded, job](QString messageId, QString content, json result) {
        return launcherResult(guarded, job, std::move(messageId), std::move(content), std::move(result));
    };
    return callbacks;
}

QCoro::Task<TranscriptionLauncher::StartOutcome>
TranscriptionLauncher::startTranscriptionFromFile(ChatProvider *chat, QString audioPath,
                                                  std::optional<TranscriptionOptions> options, QString voiceSttLanguage)
{
    QPointer<ChatProvider> guarded(chat);
    TranscriptionService &service = TranscriptionService::instance();
    // Asked before anything is created, so a missing model leaves no job behind.
    const bool ready = co_await service.ensureWhisperReady();
    if (!ready) co_return StartOutcome::modelMissing;
    const TranscriptionOptions chosen = options.value_or(defaultOptions(voiceSttLanguage));
    TranscriptionJob job = co_await service.createJob(chosen, audioPath);
    if (!guarded) co_return StartOutcome::noConversation;
    const QString chatTitle = QStringLiteral("Transcription: ") + job.title;
    const std::optional<QString> conversationId =
        co_await guarded->transcriptions().ensureConversation(job.id, chatTitle);
    if (!conversationId || !guarded) co_return StartOutcome::noConversation;
    const QString storedPath = job.audioPath();
    const json optionsJson = job.options.toJson();
    const QString running = QStringLiteral("running");
    co_await guarded->transcriptions().upsertJobMeta(storedPath, job.id, optionsJson, running, job.title);
    if (!guarded) co_return StartOutcome::noConversation;
    // From here the job carries its conversation id, and the same copy goes into the stored row,
    // the queue and the result callback.
    job = job.copyWith({.conversationId = *conversationId});
    // The conversation is on the row before the run starts, so a restart finds it.
    co_await TranscriptionRepository::instance().upsert(job);
    service.enqueue(job, callbacksFor(guarded, job));
    co_return StartOutcome::started;
}

QCoro::Task<int> TranscriptionLauncher::resumeInterruptedJobs(ChatProvider *chat)
{
    QPointer<ChatProvider> guarded(chat);
    QList<TranscriptionJob> jobs = co_await TranscriptionRepository::instance().listAll();
    if (!guarded) co_return 0;
    // Oldest first, as they were started.
    std::reverse(jobs.begin(), jobs.end());
    int queued = 0;
    TranscriptionService &service = TranscriptionService::instance();
    // Conversations are loaded only when some job could use them. Without that load an empty chat
    // list would make each job below look as if its chat had been deleted.
    const bool anyToResume = std::any_of(jobs.cbegin(), jobs.cend(), [](const TranscriptionJob &job) {
        return job.isActive() && job.conversationId && !job.conversationId->isEmpty();
    });
    // At start the chat list may not have been read yet.
    if (anyToResume && guarded->conversations().isEmpty()) {
        co_await guarded->loadConversations(true);
        if (!guarded) co_return 0;
    }
    // Nothing in this loop awaits, so the chat checked above needs no further check.
    for (const TranscriptionJob &job : std::as_const(jobs)) {
        // Skipping jobs already queued or running lets this be called again without running a job
        // twice.
        if (!job.isActive() || service.isQueuedOrRunning(job.id)) continue;
        if (!job.conversationId || job.conversationId->isEmpty()) continue;
        if (!guarded->conversationById(*job.conversationId)) {
            qInfo().noquote() << QStringLiteral("Transcription %1: its chat is gone; not run again").arg(job.id);
            continue;
        }
        // Bound before it is enqueued, so the first callback already finds the job's conversation.
        guarded->transcriptions().bindJob(job.id, *job.conversationId);
        service.enqueue(job, callbacksFor(guarded, job));
        ++queued;
    }
    co_return queued;
}
