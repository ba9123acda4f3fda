/*
 * Sorts a failed ComfyUI request into one of a few known kinds and turns that kind into a sentence
 * for the user. parse() first looks for a JSON rejection body inside the text, where node errors
 * can name the exact checkpoint problem, and falls back to matching phrases in the text itself.
 * The phrases include those of the sentences userMessage() produces, so a message that was already
 * translated is recognised again as the same kind. Nothing is kept between calls apart from
 * compiled patterns.
 */
#include "utils/ComfyUiPromptError.h"

#include "utils/JsonInput.h"

#include <QRegularExpression>
#include <QStringList>

using nlohmann::ordered_json;

namespace
{
// The needles must be lower case, because callers pass text that is already lowered and the search
// itself is case-sensitive.
bool containsAnyOf(const QString &lower, std::initializer_list<const char *> needles)
{
    for (const char *needle : needles) {
        if (lower.contains(QString::fromUtf8(needle))) return true;
    }
    return false;
}

// Two things must meet: the word "comfyui" and one of the markers. A bare "ckpt_name" in some
// other error is not enough.
bool _looksLikeComfyPrompt(const QString &lower)
{
    return lower.contains(QLatin1String("comfyui")) &&
           containsAnyOf(lower, {"/prompt failed", "prompt_outputs_failed_validation", "checkpointloadersimple",
                                 "ckpt_name", "unet_name"});
}

// Text comes back without its JSON quotes, null as empty text, and anything else as dumped JSON,
// so the number 5 becomes "5" and a list keeps its brackets.
QString comfyErrorText(const ordered_json &value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

// Takes the text from the first brace to the end, and if that is no object, tries again up to the
// last closing brace. For 'failed: {"a":1} (400)' the first try includes " (400)" and fails, while
// the second reads {"a":1}.
std::optional<ordered_json> _jsonFrom(const QString &text)
{
    const qsizetype brace = text.indexOf(QLatin1Char('{'));
    if (brace < 0) return std::nullopt;
    // The body usually ends the message; anything after it is not JSON.
    const ordered_json decoded = JsonInput::parse(text.mid(brace).toStdString(), false);
    if (decoded.is_object()) return decoded;
    const qsizetype last = text.lastIndexOf(QLatin1Char('}'));
    // Also covers text without a closing brace, where last is -1, so the length passed below stays
    // positive.
    if (last <= brace) return std::nullopt;
    const ordered_json trimmed = JsonInput::parse(text.mid(brace, last - brace + 1).toStdString(), false);
    if (trimmed.is_object()) return trimmed;
    return std::nullopt;
}

// Empty choices show up in two ways: the details text says "not in []", or the first element of
// input_config, the list of allowed values, is an empty list. extraInfo must be an object; the
// caller substitutes an empty one when the server sent something else.
bool _availableListIsEmpty(const ordered_json &extraInfo, const QString &details)
{
    static const QRegularExpression emptyList(QStringLiteral("not in\\s*\\[\\s*\\]"));
    if (emptyList.match(details).hasMatch()) return true;
    const auto config = extraInfo.find("input_config");
    return config != extraInfo.end() && config->is_array() && !config->empty() && (*config)[0].is_array() &&
           (*config)[0].empty();
}

// Walks the errors of each node and returns at the first one that concerns a checkpoint, so later
// errors have no influence. Entries of an unexpected shape are skipped rather than ending the
// search.
std::optional<ComfyUiPromptError> _checkpointIssue(const ordered_json &map)
{
    const auto nodeErrors = map.find("node_errors");
    if (nodeErrors == map.end() || !nodeErrors->is_object()) return std::nullopt;
    for (const auto &node : *nodeErrors) {
        if (!node.is_object()) continue;
        const auto classIt = node.find("class_type");
        const QString classType = classIt == node.end() ? QString() : comfyErrorText(*classIt);
        const auto errors = node.find("errors");
        if (errors == node.end() || !errors->is_array()) continue;
        for (const auto &error : *errors) {
            if (!error.is_object()) continue;
            const auto extraIt = error.find("extra_info");
            const ordered_json extra =
                extraIt != error.end() && extraIt->is_object() ? *extraIt : ordered_json::object();
            const auto inputIt = extra.find("input_name");
            const QString inputName = inputIt == extra.end() ? QString() : comfyErrorText(*inputIt).toLower();
            const auto detailsIt = error.find("details");
            const QString details = detailsIt == error.end() ? QString() : comfyErrorText(*detailsIt);
            // A null received_value is treated like a missing one; both lead to "no checkpoint
            // selected" below.
            const auto receivedIt = extra.find("received_value");
            const std::optional<QString> received = receivedIt == extra.end() || receivedIt->is_null()
                                                        ? std::nullopt
                                                        : std::optional<QString>(comfyErrorText(*receivedIt));
            // Any error on a CheckpointLoaderSimple node counts, even if neither the input name
            // nor the details mention ckpt_name.
            const bool aboutCheckpoint = inputName == QLatin1String("ckpt_name") ||
                                         details.toLower().contains(QLatin1String("ckpt_name")) ||
                                         classType == QLatin1String("CheckpointLoaderSimple");
            if (!aboutCheckpoint) continue;
            // This test must come before the look at the received value. With "old.safetensors"
            // not in [], the name is present but the real problem is that there is nothing to
            // choose from, so the result is noCheckpoints and not unknownCheckpoint.
            if (_availableListIsEmpty(extra, details)) {
                return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::noCheckpoints, .checkpoint = {}};
            }
            if (!received || received->trimmed().isEmpty()) {
                return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::noCheckpointSelected, .checkpoint = {}};
            }
            return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::unknownCheckpoint,
                                      .checkpoint = received->trimmed()};
        }
    }
    return std::nullopt;
}

// Goes from the specific to the general: a checkpoint problem, then a validation failure, then a
// body that merely mentions ComfyUI together with a known marker.
std::optional<ComfyUiPromptError> _fromJson(const ordered_json &map)
{
    std::optional<QString> type;
    const auto error = map.find("error");
    // The nested type is preferred. The top-level "type" is read when "error" is missing or is not
    // an object, for example plain text.
    if (error != map.end() && error->is_object()) {
        if (const auto t = error->find("type"); t != error->end() && !t->is_null()) type = comfyErrorText(*t).toLower();
    } else if (const auto t = map.find("type"); t != map.end() && !t->is_null()) {
        type = comfyErrorText(*t).toLower();
    }
    // An unset type compares unequal to the text, so no separate check is needed. The mere
    // presence of node_errors is enough, even when it is empty.
    const bool validation = type == QStringLiteral("prompt_outputs_failed_validation") || map.contains("node_errors");
    if (auto issue = _checkpointIssue(map)) return issue;
    if (validation) return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::workflowRejected, .checkpoint = {}};
    if (_looksLikeComfyPrompt(QString::fromStdString(map.dump()).toLower())) {
        return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::workflowRejected, .checkpoint = {}};
    }
    return std::nullopt;
}
} // namespace

// A body that is valid JSON but tells nothing does not end the search; the whole text is still
// checked for phrases. An empty optional means the error is not recognised as a ComfyUI rejection.
std::optional<ComfyUiPromptError> ComfyUiPromptError::parse(const QString &error)
{
    if (const auto body = _jsonFrom(error)) {
        if (auto fromBody = _fromJson(*body)) return fromBody;
    }
    QString lower = error.toLower();
    if (lower.isEmpty()) return std::nullopt;
    // The sentences below use a typographic apostrophe in places. Folding it to the plain one lets
    // the "doesn't have" phrases match both spellings.
    lower.replace(QChar(0x2019), QLatin1Char('\''));
    if (containsAnyOf(lower, {"no checkpoint to load", "models/checkpoints folder"}))
        return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::noCheckpoints, .checkpoint = {}};
    if (lower.contains(QLatin1String("no image model is selected")))
        return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::noCheckpointSelected, .checkpoint = {}};
    if (containsAnyOf(lower, {"doesn't have checkpoint", "doesn't have that checkpoint"})) {
        ComfyUiPromptError parsed{.kind = ComfyUiPromptErrorKind::unknownCheckpoint, .checkpoint = {}};
        // The name keeps its letter case: read it from the original text.
        static const QRegularExpression named(QStringLiteral("checkpoint\\s+\"([^\"]+)\""),
                                              QRegularExpression::CaseInsensitiveOption);
        // Without a quoted name the kind still stands and the checkpoint stays unset, which later
        // selects the sentence without a name.
        if (const auto m = named.match(error); m.hasMatch()) parsed.checkpoint = m.captured(1);
        return parsed;
    }
    if (containsAnyOf(lower, {"diffusion/unet", "export your working graph as api format", "load diffusion model"}))
        return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::diffusionOnly, .checkpoint = {}};
    // The broadest test stands last, so that it cannot hide the more precise kinds above.
    if (lower.contains(QLatin1String("rejected the workflow")) || _looksLikeComfyPrompt(lower))
        return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::workflowRejected, .checkpoint = {}};
    return std::nullopt;
}

// A missing or blank name gives the general sentence, so the user does not see empty quotes. The
// wording with a name puts it in straight double quotes after "checkpoint", which is the form the
// pattern in parse() reads back.
QString ComfyUiPromptError::unknownCheckpointUserMessageFor(const std::optional<QString> &checkpoint)
{
    const QString name = checkpoint.value_or(QString()).trimmed();
    if (name.isEmpty()) {
        return QStringLiteral("ComfyUI doesn't have that checkpoint. Pick another in Image Generation settings.");
    }
    return QStringLiteral("ComfyUI doesn’t have checkpoint \"") + name +
           QStringLiteral("\". Pick another in Image Generation settings.");
}

QString ComfyUiPromptError::userMessage() const
{
    switch (kind) {
    case ComfyUiPromptErrorKind::noCheckpoints:
        return QStringLiteral("ComfyUI has no checkpoint to load. Add a .safetensors file to ComfyUI’s "
                              "models/checkpoints folder, then pick it in Image Generation settings.");
    case ComfyUiPromptErrorKind::noCheckpointSelected:
        return QStringLiteral("No image model is selected. Open Image Generation settings and pick a checkpoint.");
    case ComfyUiPromptErrorKind::unknownCheckpoint:
        return unknownCheckpointUserMessageFor(checkpoint);
    case ComfyUiPromptErrorKind::diffusionOnly:
        return QStringLiteral(
            "Parvel's built-in ComfyUI workflow needs a classic Stable Diffusion checkpoint. Your ComfyUI is using "
            "diffusion/UNET models instead. Export your working graph as API Format (Workflow → Export) and pick it "
            "in Image Generation settings.");
    // Shares the closing return, which also serves a kind value outside the listed cases.
    case ComfyUiPromptErrorKind::workflowRejected:
        break;
    }
    return QStringLiteral("ComfyUI rejected the workflow. Check Image Generation settings.");
}

QString ComfyUiPromptError::userMessageFor(const QString &error)
{
    if (const auto parsed = parse(error)) return parsed->userMessage();
    return QStringLiteral("ComfyUI rejected the workflow. Check Image Generation settings.");
}
