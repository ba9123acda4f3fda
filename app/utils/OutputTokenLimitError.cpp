/*
 * Recognises an output-limit error by three phrases searched in the lower-cased text, so new
 * phrases must be written in lower case.
 */
#include "utils/OutputTokenLimitError.h"

#include "utils/ErrorText.h"

#include <nlohmann/json.hpp>

bool OutputTokenLimitError::matches(const nlohmann::ordered_json &error)
{
    return matches(ErrorText::of(error));
}

bool OutputTokenLimitError::matches(const QString &text)
{
    const QString t = text.toLower();
    return !t.isEmpty() &&
           ErrorText::containsAny(t, {"ran out of output tokens", "need more output tokens", "increasing max tokens"});
}
