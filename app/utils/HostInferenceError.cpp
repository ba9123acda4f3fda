/*
 * Sorts an error, given as plain text or nested JSON, into a scheduler crash, a terminated
 * generation or neither, and words a message for the user. classify does the sorting: it unwraps
 * objects and JSON embedded in text by calling itself, then runs the two underscore predicates on
 * the lowercased text. The yes/no queries and userMessage all go through it, so they agree on the
 * kind. No error state is kept between calls.
 */
#include "utils/HostInferenceError.h"

#include "utils/ByteSizeText.h"
#include "utils/ErrorText.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

bool HostInferenceError::_isGgml(const QString &t)
{
    return ErrorText::containsAny(
        t, {"ggml_assert", "ggml_sched_max_split_inputs", "n_inputs < ggml_sched", "llama.cpp scheduler"});
}

bool HostInferenceError::_isTerminated(const QString &t)
{
    // These phrases rule a text out before the looser checks below. classify has already tested
    // for ggml_assert, but a direct caller may not have.
    if (ErrorText::containsAny(t, {"until terminated", "ggml_assert"})) {
        return false;
    }
    if (ErrorText::containsAny(t, {"stopped the generation", "the process was terminated", "\"error\":\"terminated\"",
                                   "\"error\": \"terminated\""})) {
        return true;
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QString s = QString(t).replace(spaces, QStringLiteral(" ")).trimmed();
    // The bare word counts only as the whole text, once runs of whitespace are collapsed; a longer
    // sentence that merely contains it does not match here.
    if (s == QLatin1String("terminated") || s == QLatin1String("error: terminated") ||
        s == QLatin1String("exception: terminated")) {
        return true;
    }
    if (ErrorText::containsAny(s, {"llama-server process has terminated", "llama server process has terminated",
                                   "lm studio error: terminated"})) {
        return true;
    }
    return s.contains(QLatin1String("lm studio error exact")) && s.contains(QLatin1String("terminated"));
}

std::optional<HostInferenceErrorKind> HostInferenceError::classify(const json &error)
{
    if (error.is_null()) {
        return std::nullopt;
    }
    if (error.is_object()) {
        // The first key in this order with a non-null value decides alone; later keys are not
        // consulted even if it yields no kind.
        for (const char *key : {"error_type", "type", "error", "message"}) {
            const json &v = ErrorText::member(error, key);
            if (!v.is_null()) {
                return classify(v);
            }
        }
        return std::nullopt;
    }
    const QString text = ErrorText::of(error);
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u'{')) {
        if (const auto decoded = ErrorText::decode(trimmed); decoded && !decoded->is_string()) {
            // Finding no kind in the decoded JSON is not final: the search goes on with the raw
            // text below.
            if (auto kind = classify(*decoded)) {
                return kind;
            }
        }
    }
    // Finds JSON behind a prefix. In HTTP 500: {"error":"terminated"} the brace is at 10, so the
    // text from there on is decoded and classified. Starting at 1 skips a leading brace, which the
    // step above handled.
    const qsizetype brace = text.indexOf(u'{', 1);
    if (brace > 0) {
        if (const auto decoded = ErrorText::decode(text.mid(brace)); decoded && !decoded->is_string()) {
            if (auto kind = classify(*decoded)) {
                return kind;
            }
        }
    }
    const QString t = text.toLower();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    // Tested first, so a text that fits both kinds is reported as ggmlScheduler.
    if (_isGgml(t)) {
        return HostInferenceErrorKind::ggmlScheduler;
    }
    if (_isTerminated(t)) {
        return HostInferenceErrorKind::terminated;
    }
    return std::nullopt;
}

bool HostInferenceError::matches(const json &error)
{
    return classify(error).has_value();
}

bool HostInferenceError::isGgmlScheduler(const json &error)
{
    return classify(error) == HostInferenceErrorKind::ggmlScheduler;
}

bool HostInferenceError::isTerminated(const json &error)
{
    return classify(error) == HostInferenceErrorKind::terminated;
}

QString HostInferenceError::userMessage(const json &error, std::optional<qint64> imageBytes)
{
    if (const auto kind = classify(error)) {
        if (*kind == HostInferenceErrorKind::ggmlScheduler) {
            return QStringLiteral(
                "The model server crashed (llama.cpp scheduler). This isn't Parvel. Lower context length "
                "and max tokens \u2014 very large values (for example 128k context) often cause this.");
        }
        return terminatedUserMessageFor(imageBytes);
    }
    // classify gives no kind for null, so a missing error is caught here and worded like a
    // termination without an image.
    if (error.is_null()) {
        return QStringLiteral("LM Studio stopped the generation on your computer (the process was terminated).");
    }
    return ErrorText::of(error);
}

QString HostInferenceError::terminatedUserMessageFor(std::optional<qint64> imageBytes)
{
    // A size of zero or less counts as no image and gets the plain message.
    if (imageBytes && *imageBytes > 0) {
        return QStringLiteral("LM Studio stopped the generation on your computer. A large attached image (") +
               formatBytes(*imageBytes) + QStringLiteral(") is the likely cause.");
    }
    return QStringLiteral("LM Studio stopped the generation on your computer (the process was terminated).");
}
