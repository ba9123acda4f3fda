#pragma once

#include "models/MemoryScope.h"
#include "services/memory/MemoryService.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

struct ChatMessage;

// Learning after a turn: the transcript of the newest messages, the request
// that asks a model for lasting facts in it, reading the model's answer and
// storing the facts through the duplicate rules. The chat engine decides when
// and runs the request; everything here works on its arguments.
namespace MemoryExtraction
{

// At most this many transcript lines of at most this many characters.
inline constexpr int kMaxLines = 6;
inline constexpr int kMaxLineChars = 500;
// A real answer (at most 1024 tokens) holds far fewer; more are not stored.
inline constexpr int kMaxFacts = 100;

struct Transcript {
    QStringList earlier; // lines already handed to an earlier extraction
    QStringList fresh;   // the new ones
    QString text() const;
};

// The last lines of `messages`: user messages, and in the lore scope the
// assistant's too under `speaker`. Messages after index `processedThrough`
// are new; -1 makes them all new.
Transcript transcriptFor(const QList<ChatMessage> &messages, qsizetype processedThrough, bool lore,
                         const QString &speaker);
// The answer part of a message, without reasoning or chat-template tokens.
QString stripArtifacts(const QString &text);
// Text that reads as a system prompt or persona sheet, not as the user speaking.
bool looksLikePromptOrPersonaText(const QString &text);

QString extractionPromptForScope(MemoryScope scope, const std::optional<QString> &personaName);
QString sourceInstruction(MemoryScope scope);
// The system messages of the request, in order (the user message is the transcript).
QStringList systemMessages(MemoryScope scope, const std::optional<QString> &personaName,
                           const QList<MemoryItem> &existing);

struct Fact {
    QString fact;
    QString category; // normalised
    std::optional<QString> replaces;
};
// The facts of a model's answer: fenced or wrapped in prose is fine; no
// bracketed array or an empty one gives none. Throws std::runtime_error for
// an answer that is not a JSON array or holds a non-text fact or category,
// before anything is stored. At most kMaxFacts.
QList<Fact> parseAnswer(const QString &answer);

// The name the log gives the extraction route of a provider kind; none for a
// kind with no route (it gets no extraction).
std::optional<QString> routeName(const QString &providerKind);

// Stores the facts one after another; an event for each one written. A
// failure part-way keeps the events of the facts stored before it.
QCoro::Task<QList<MemoryEvent>> storeFacts(QList<Fact> facts, MemoryScope scope, std::optional<QString> personaId);

} // namespace MemoryExtraction
