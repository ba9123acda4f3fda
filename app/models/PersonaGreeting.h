#pragma once

#include <QString>

#include <optional>

struct SystemPrompt;

// The opening message a persona greets a new conversation with.
class PersonaGreeting
{
public:
    // The persona's greeting and its non-blank alternate greetings (trimmed) are
    // the candidates; the conversation id picks one by a 31-bit string hash, so
    // one conversation always gets the same greeting. None without a persona
    // or without a candidate.
    static std::optional<QString> greetingForConversation(const std::optional<SystemPrompt> &persona,
                                                          const QString &conversationId);
};
