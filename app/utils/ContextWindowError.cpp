/*
 * Tells whether an error says the prompt was too long, by searching its lower-cased text for known
 * phrases. The JSON form is turned into text first and then takes the same path.
 */
#include "utils/ContextWindowError.h"

#include "utils/ErrorText.h"

#include <nlohmann/json.hpp>

bool ContextWindowError::matches(const nlohmann::ordered_json &error)
{
    return matches(ErrorText::of(error));
}

bool ContextWindowError::matches(const QString &text)
{
    const QString t = text.toLower();
    // Phrases added here must be lower case, because the text they are compared with is.
    return !t.isEmpty() && ErrorText::containsAny(
                               t, {"exceed_context_size_error", "exceeds the available context size", "context ran out",
                                   "didn't fit the loaded context", "did not fit the loaded context",
                                   "larger than the loaded window", "larger than the loaded context",
                                   "stream_closed_after_chat_start", "closed the stream after chat.start"});
}
