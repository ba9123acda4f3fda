#pragma once

#include "models/ChatMessage.h"
#include "services/transcription/TranscriptionJob.h"
#include "services/transcription/TranscriptionService.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class ChatProvider;

// Transcription's way in from the rest of the application: makes the job,
// binds it to the open chat (a new one when none is open) and has the service
// run it with callbacks that write into that chat through the chat engine.
// The job stays bound to its chat even after the screen that started it is gone.
namespace TranscriptionLauncher
{
enum class StartOutcome {
    started,
    modelMissing, // nothing made: the Whisper model must be downloaded first
    noConversation,
};

// Options when the caller gives none: timestamps by phrase, the speech
// language's code before "-" lower-cased ("en-US" gives "en"), no trim.
TranscriptionOptions defaultOptions(const QString &voiceSttLanguage);

// Failures of the copy into storage or of the chat engine propagate.
QCoro::Task<StartOutcome> startTranscriptionFromFile(ChatProvider *chat, QString audioPath,
                                                     std::optional<TranscriptionOptions> options,
                                                     QString voiceSttLanguage);

// Jobs left "running" or "pending" by the last run start again from their
// stored audio into their own chat; the number queued.
QCoro::Task<int> resumeInterruptedJobs(ChatProvider *chat);

// The callbacks that write a job into its chat.
TranscriptionService::Callbacks callbacksFor(ChatProvider *chat, const TranscriptionJob &job);

std::optional<ChatMessage> _findMessage(const ChatProvider &chat, const QString &messageId);
} // namespace TranscriptionLauncher
