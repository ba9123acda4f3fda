/*
 * Decides what an error banner shows: a summary, its line limit, the buttons offered, and whether
 * the error is quiet, meaning no report button. build() joins message and detail into one text,
 * runs a set of error matchers over it and derives each part of the view from their results. Text
 * that no matcher explains is shortened by _summary(). formatForDialog() and dialogAllowsReport()
 * work on a text on their own, without a view.
 */
#include "widgets/CompactErrorBanner.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "services/logging/ErrorReportService.h"
#include "utils/ByteSizeText.h"
#include "utils/ComfyUiPromptError.h"
#include "utils/DroppedRequestBodyError.h"
#include "utils/GoogleFontLoadError.h"
#include "utils/HostInferenceError.h"
#include "utils/ImageGenUnreachableError.h"
#include "utils/JsonInput.h"
#include "utils/LocalhostConnectionError.h"
#include "utils/ModelNotFoundError.h"
#include "utils/OutputTokenLimitError.h"

#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace
{
QString compactBannerText(const char *key, const QVariantMap &args = {})
{
    return args.isEmpty() ? AppLocalizations::instance().text(QString::fromLatin1(key))
                          : AppLocalizations::instance().format(QString::fromLatin1(key), args);
}

// Unlike QString::trimmed(), this leaves space at the front alone.
QString withoutTrailingSpace(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

// The smaller position of the first "{" and the first "[", or -1.
qsizetype firstJsonOpening(const QString &text)
{
    const qsizetype brace = text.indexOf(QLatin1Char('{'));
    const qsizetype bracket = text.indexOf(QLatin1Char('['));
    // With no brace the bracket's position is returned, which is itself -1 when neither is
    // present.
    if (brace < 0) return bracket;
    if (bracket < 0) return brace;
    return std::min(brace, bracket);
}

QString comfySummary(const ComfyUiPromptError &error)
{
    switch (error.kind) {
    case ComfyUiPromptErrorKind::noCheckpoints:
        return compactBannerText("comfyUiNoCheckpointsBody");
    case ComfyUiPromptErrorKind::noCheckpointSelected:
        return compactBannerText("comfyUiNoCheckpointSelectedBody");
    case ComfyUiPromptErrorKind::unknownCheckpoint: {
        // An unknown checkpoint without a name, or with a blank one, gets the general rejection
        // text, as the specific one needs a name to fill in.
        const QString name = error.checkpoint.value_or(QString()).trimmed();
        if (name.isEmpty()) return compactBannerText("comfyUiWorkflowRejectedBody");
        return compactBannerText("comfyUiUnknownCheckpointBody", {{QStringLiteral("checkpointName"), name}});
    }
    case ComfyUiPromptErrorKind::diffusionOnly:
        return compactBannerText("comfyUiDiffusionOnlyBody");
    case ComfyUiPromptErrorKind::workflowRejected:
        break;
    }
    return compactBannerText("comfyUiWorkflowRejectedBody");
}

// A server that is down but has no address recorded gets the same text as one with no address set,
// because the other text has to name the address.
QString imageServerSummary(const ImageGenUnreachableError &error)
{
    switch (error.kind) {
    case ImageGenUnreachableKind::wrongServer:
    case ImageGenUnreachableKind::noImage:
        return error.userMessage();
    case ImageGenUnreachableKind::down:
        if (!error.url.isEmpty())
            return compactBannerText("imageGenUnreachableBody", {{QStringLiteral("serverName"), error.backendName},
                                                                 {QStringLiteral("serverAddress"), error.url}});
        break;
    case ImageGenUnreachableKind::noUrl:
        break;
    }
    return compactBannerText("imageGenUnreachableNoUrlBody");
}
} // namespace

// A detail the message already contains word for word is left out, so it does not appear twice. A
// blank detail counts as none.
QString CompactErrorBanner::_fullText(const QString &message, const std::optional<QString> &detail)
{
    const QString trimmed = detail.value_or(QString()).trimmed();
    if (trimmed.isEmpty() || message.contains(trimmed)) return message;
    return message + QStringLiteral("\n\n") + trimmed;
}

QString CompactErrorBanner::_summary(const QString &fullText, const QString &message)
{
    // In "Request failed: {...}" the brace is at 16, so the JSON stays. In "The server answered
    // with status 500: {...}" it is at 37, so only the sentence remains. Then the first line is
    // kept, and anything over 140 characters is cut to 139 and an ellipsis.
    QString t = fullText.trimmed();
    const qsizetype c = firstJsonOpening(t);
    // A JSON body after a sentence is dropped; one near the start is the message itself.
    if (c > 24) t = withoutTrailingSpace(t.left(c));
    if (const qsizetype lf = t.indexOf(QLatin1Char('\n')); lf >= 0) t = withoutTrailingSpace(t.left(lf));
    if (t.size() > 140) t = withoutTrailingSpace(t.left(139)) + QStringLiteral("…");
    // Only a blank text ends up empty here: after trimming, the first character is never a space,
    // and each cut keeps it.
    return t.isEmpty() ? message : t;
}

// Eight characters of slack keep a details button from appearing for a trivial cut. One line of
// 146 characters, shortened to 140, does not pass (146 > 148 is false); one of 150 does.
bool CompactErrorBanner::_needsDetails(const QString &fullText, const QString &message)
{
    return fullText.trimmed().size() > _summary(fullText, message).size() + 8;
}

// build() and dialogAllowsReport() recognise a failed image shrink by searching for this very
// sentence, so whatever reports that failure has to use the same text.
QString CompactErrorBanner::imageShrinkSentence()
{
    return l10nText("imageCompressFailed");
}

CompactErrorBanner::View CompactErrorBanner::build(const Input &input)
{
    View view;
    view.fullText = _fullText(input.message, input.detail);
    const QString &text = view.fullText;
    // The text is wrapped as a JSON string, not parsed, because some of the matchers take a JSON
    // value.
    const nlohmann::ordered_json asJson(text.toStdString());

    // Each matcher sees the joined text, so an error recognisable only from its detail is found
    // too.
    const bool localhost = LocalhostConnectionError::matches(text);
    const bool font = GoogleFontLoadError::matches(text);
    const bool modelMissing = ModelNotFoundError::matches(text);
    const bool outputTokens = OutputTokenLimitError::matches(text);
    const std::optional<ComfyUiPromptError> comfy = ComfyUiPromptError::parse(text);
    const std::optional<ImageGenUnreachableError> imageServer = ImageGenUnreachableError::parse(text);
    const bool schedulerCrash = HostInferenceError::isGgmlScheduler(asJson);
    const bool terminated = HostInferenceError::isTerminated(asJson);
    const bool droppedBody = DroppedRequestBodyError::matches(asJson);
    const QString shrinkSentence = imageShrinkSentence();
    const bool shrinkFailed = input.message == shrinkSentence || text.contains(shrinkSentence);
    std::optional<qint64> hugeImage;
    // The size counts only for a terminated generation and only when at least 1 byte is known;
    // otherwise the general terminated text is used.
    if (terminated && input.largeImageBytes && *input.largeImageBytes >= 1) hugeImage = input.largeImageBytes;
    // A recognised error has a known explanation, so no report to support is offered for it.
    view.quiet = localhost || font || modelMissing || outputTokens || comfy || imageServer || schedulerCrash ||
                 terminated || droppedBody || shrinkFailed || ErrorReportService::isIgnorable(text);

    // Several matchers may fire on one text, and the first branch that applies gives the summary.
    // hugeImage implies terminated, so it has to be tested before it. A font error has no branch
    // of its own and is summarised from its text.
    if (localhost)
        view.summary = compactBannerText("localhostConnectionHelp");
    else if (modelMissing)
        view.summary = compactBannerText("modelMissingBody");
    else if (outputTokens)
        view.summary = compactBannerText("outputTokensExhaustedBody");
    else if (schedulerCrash)
        view.summary = compactBannerText("ggmlSchedulerCrashBody");
    else if (hugeImage)
        view.summary = compactBannerText("generationTerminatedHugeImageBody",
                                         {{QStringLiteral("imageSize"), formatBytes(*hugeImage)}});
    else if (terminated)
        view.summary = compactBannerText("generationTerminatedBody");
    else if (droppedBody)
        view.summary = compactBannerText("droppedChatBodyHelp");
    else if (shrinkFailed)
        view.summary = compactBannerText("imageCompressFailed");
    else if (comfy)
        view.summary = comfySummary(*comfy);
    else if (imageServer)
        view.summary = imageServerSummary(*imageServer);
    else
        view.summary = _summary(text, input.message);

    // Font and missing-model errors are not in this list and stay at 3 lines, like unrecognised
    // ones.
    const bool longForm = localhost || outputTokens || schedulerCrash || terminated || droppedBody || shrinkFailed ||
                          comfy || imageServer;
    view.maxLines = longForm ? 8 : 3;
    // Most recognised errors are fully covered by their own text, so details are withheld. A
    // rejected workflow is the ComfyUI case that may still offer them, and a font error may as
    // well, provided enough was cut.
    view.offersDetails = !localhost && !modelMissing && !outputTokens && !schedulerCrash && !terminated &&
                         !droppedBody && !shrinkFailed && !imageServer &&
                         (!comfy || comfy->kind == ComfyUiPromptErrorKind::workflowRejected) &&
                         _needsDetails(text, input.message);

    // Buttons follow the matchers, not the branch chosen for the summary, so a text matching both
    // localhost and ComfyUI shows the localhost help with the image settings button. That button
    // and the token one are added even when the caller lacks the feature, with the flag passed
    // along; the compress button is added only when the caller has it.
    if (comfy || imageServer)
        view.actions.append({QStringLiteral("openImageSettings"), QStringLiteral("image"), input.hasImageSettings});
    if (hugeImage && input.hasCompressAndResend)
        view.actions.append({QStringLiteral("compressAndResendImages"), QStringLiteral("compress"), true});
    if (outputTokens || schedulerCrash)
        view.actions.append({QStringLiteral("adjustMaxTokens"), QStringLiteral("tune"), input.hasAdjustMaxTokens});
    if (!view.quiet) view.actions.append({QStringLiteral("reportToSupport"), QStringLiteral("support_agent"), true});
    view.showsActionRow = input.hasExtraActions || !view.actions.isEmpty();
    return view;
}

// Sets the JSON part of a text apart and indents it: `Error 400: {"a":1}` becomes "Error 400:", a
// blank line and the object over three lines. Without an opening bracket, or when the rest does
// not parse, the text comes back untouched.
QString CompactErrorBanner::formatForDialog(const QString &text)
{
    const qsizetype p = firstJsonOpening(text);
    if (p < 0) return text;
    const QString head = withoutTrailingSpace(text.left(p));
    const QString tail = text.mid(p).trimmed();
    const nlohmann::ordered_json decoded = JsonInput::parse(tail.toStdString(), false);
    if (decoded.is_discarded()) return text;
    // ordered_json keeps the keys in the order they arrived. The replace handler puts a substitute
    // character for invalid UTF-8, where the default one would throw.
    const QString encoded =
        QString::fromStdString(decoded.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return head.isEmpty() ? encoded : head + QStringLiteral("\n\n") + encoded;
}

// Checks fewer cases than view.quiet does: a text recognised as, say, a missing model may still be
// reported from the dialog unless isIgnorable() covers it.
bool CompactErrorBanner::dialogAllowsReport(const QString &text)
{
    return !ErrorReportService::isIgnorable(text) && !text.contains(imageShrinkSentence());
}
