// The compact error banner: which sentence, how many lines, "Show details",
// the fix buttons and "Send to support" for each failure family, and the
// details dialog's text.
#include "widgets/CompactErrorBanner.h"
#include "l10n/AppLocalizations.h"
#include "utils/ComfyUiPromptError.h"
#include "utils/ImageGenUnreachableError.h"
#include "widgets/CompactErrorBannerModel.h"
#include "widgets/GlassToast.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

// Returns the text for a key in the language set at the moment of the call, so it must run after
// SetUp has chosen English. Comparing with the catalogue checks which sentence was picked without
// repeating its wording in the tests.
QString catalogue(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

// Flattens the buttons into one list, so a single comparison covers which are there, their order
// and whether they can be pressed. A disabled button gets a suffix: adjustMaxTokens with no
// handler from the caller becomes "adjustMaxTokens(off)".
QStringList actionIds(const CompactErrorBanner::View &view)
{
    QStringList ids;
    for (const auto &action : view.actions)
        ids.append(action.id + (action.enabled ? QString() : QStringLiteral("(off)")));
    return ids;
}

class CompactBanner : public ::testing::Test
{
protected:
    // The language is shared by the whole process, so it's set again before each test here rather
    // than once.
    void SetUp() override { AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en")); }
};

// Each row passes the message alone, with no handlers from a caller. Fix buttons such as
// openImageSettings therefore appear but are off, while reportToSupport is on because it needs
// nothing from the caller.
TEST_F(CompactBanner, FamiliesPickTheirSentenceLinesAndButtons)
{
    struct Case {
        const char *name;
        QString message;
        QString summary;
        int maxLines;
        bool offersDetails;
        QStringList actions;
    };
    const QString schedulerText = QStringLiteral("GGML_ASSERT(n_inputs < GGML_SCHED_MAX_SPLIT_INPUTS) failed");
    // The table is local to the test because its catalogue calls need the language already set. In
    // the checkpoint and server-down rows the name or address is lifted out of the raw message
    // into the sentence; the unknown row has no family, so its message is its own summary and it
    // alone offers a report.
    const Case cases[] = {
        {"localhost",
         QStringLiteral("Connection refused: localhost:1234 (SocketException)"),
         catalogue("localhostConnectionHelp"),
         8,
         false,
         {}},
        {"model missing",
         QStringLiteral("model_not_found: the model 'qwen' does not exist"),
         catalogue("modelMissingBody"),
         3,
         false,
         {}},
        {"output tokens",
         QStringLiteral("The model ran out of output tokens before answering"),
         catalogue("outputTokensExhaustedBody"),
         8,
         false,
         {QStringLiteral("adjustMaxTokens(off)")}},
        {"scheduler",
         schedulerText,
         catalogue("ggmlSchedulerCrashBody"),
         8,
         false,
         {QStringLiteral("adjustMaxTokens(off)")}},
        {"terminated",
         QStringLiteral("LM Studio stopped the generation: the process was terminated"),
         catalogue("generationTerminatedBody"),
         8,
         false,
         {}},
        {"shrink failed", CompactErrorBanner::imageShrinkSentence(), catalogue("imageCompressFailed"), 8, false, {}},
        {"comfy unknown checkpoint",
         QStringLiteral("ComfyUI doesn't have checkpoint \"dreamy.safetensors\""),
         QStringLiteral(
             "ComfyUI doesn’t have checkpoint “dreamy.safetensors”. Pick another in Image Generation settings."),
         8,
         false,
         {QStringLiteral("openImageSettings(off)")}},
        {"image server down",
         QStringLiteral("Can't reach ComfyUI at http://192.168.1.20:8188."),
         QStringLiteral("Nothing is answering at http://192.168.1.20:8188. Start ComfyUI on your computer and stay on "
                        "the same Wi‑Fi."),
         8,
         false,
         {QStringLiteral("openImageSettings(off)")}},
        {"image server wrong",
         QStringLiteral("The server at :7860 is not AUTOMATIC1111"),
         ImageGenUnreachableError({}, {}, ImageGenUnreachableKind::wrongServer).userMessage(),
         8,
         false,
         {QStringLiteral("openImageSettings(off)")}},
        {"unknown",
         QStringLiteral("Something odd happened in the parser"),
         QStringLiteral("Something odd happened in the parser"),
         3,
         false,
         {QStringLiteral("reportToSupport")}},
    };
    for (const Case &c : cases) {
        const auto view = CompactErrorBanner::build({.message = c.message});
        EXPECT_EQ(view.summary, c.summary) << c.name;
        EXPECT_EQ(view.maxLines, c.maxLines) << c.name;
        EXPECT_EQ(view.offersDetails, c.offersDetails) << c.name;
        EXPECT_EQ(actionIds(view), c.actions) << c.name;
        // With no extra actions from the caller, the row is shown exactly when there is a button
        // to put in it.
        EXPECT_EQ(view.showsActionRow, !c.actions.isEmpty()) << c.name;
    }
}

// The detail is trimmed first. It's then left out if it is empty or already contained in the
// message, and otherwise added after a blank line.
TEST_F(CompactBanner, MessageAndDetailMakeTheFullText)
{
    // The message already holds its detail: shown alone.
    EXPECT_EQ(CompactErrorBanner::_fullText(QStringLiteral("Bad gateway: upstream closed"),
                                            QStringLiteral("  upstream closed ")),
              QStringLiteral("Bad gateway: upstream closed"));
    // A detail of nothing but spaces counts as none, so no trailing blank lines are added.
    EXPECT_EQ(CompactErrorBanner::_fullText(QStringLiteral("Bad gateway"), QStringLiteral("  ")),
              QStringLiteral("Bad gateway"));
    EXPECT_EQ(CompactErrorBanner::_fullText(QStringLiteral("Bad gateway"), QStringLiteral(" HTTP 502 \n")),
              QStringLiteral("Bad gateway\n\nHTTP 502"));
}

// The text before the brace is a full sentence, so it can stand as the summary by itself. The JSON
// after it is then hidden from the banner, which is why details are offered.
TEST_F(CompactBanner, ASentenceBeforeAJsonBodyIsTheSummaryAndTheDialogIndentsTheBody)
{
    const QString message =
        QStringLiteral("The server refused the request with status 400 {\"error\":{\"message\":\"bad\",\"code\":7}}");
    const auto view = CompactErrorBanner::build({.message = message});
    EXPECT_EQ(view.summary, QStringLiteral("The server refused the request with status 400"));
    EXPECT_TRUE(view.offersDetails);
    EXPECT_EQ(actionIds(view), QStringList{QStringLiteral("reportToSupport")});
    // The body is parsed and written out again with two-space indents, and keys keep their
    // incoming order: message stays before code.
    EXPECT_EQ(CompactErrorBanner::formatForDialog(message),
              QStringLiteral("The server refused the request with status 400\n\n{\n  \"error\": {\n    \"message\": "
                             "\"bad\",\n    \"code\": 7\n  }\n}"));
    EXPECT_TRUE(CompactErrorBanner::dialogAllowsReport(message));

    // A text that is not JSON after its brace is shown as it is.
    EXPECT_EQ(CompactErrorBanner::formatForDialog(QStringLiteral("odd {not json")), QStringLiteral("odd {not json"));
    EXPECT_EQ(CompactErrorBanner::formatForDialog(QStringLiteral("plain")), QStringLiteral("plain"));
    // A text that is JSON from its first character has no sentence to keep, and arrays are
    // indented just as objects are.
    EXPECT_EQ(CompactErrorBanner::formatForDialog(QStringLiteral("[1,2]")), QStringLiteral("[\n  1,\n  2\n]"));
    // Escaped lone surrogates in the body do not break the dialog.
    EXPECT_FALSE(CompactErrorBanner::formatForDialog(QStringLiteral("x: {\"a\":\"\\ud800\"}")).isEmpty());
}

// Here the text before the brace is just the label "Error:", which says too little alone, so the
// summary keeps the start of the body.
TEST_F(CompactBanner, AJsonStartKeepsTheBodyCutAtTheLineAndLength)
{
    // The first line has 18 characters up to the x run, 200 x's and 2 closing characters, 220 in
    // all, so it must be shortened; the second line is there to be dropped.
    const QString json =
        QStringLiteral("Error: {\"detail\":\"") + QString(200, QLatin1Char('x')) + QStringLiteral("\"}\nsecond line");
    const QString summary = CompactErrorBanner::_summary(json, json);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Error: {\"detail\":\"xxx")));
    // The limit includes the ellipsis: 139 characters of text and one for the mark.
    EXPECT_EQ(summary.size(), 140);
    EXPECT_TRUE(summary.endsWith(QStringLiteral("…")));
    // Under the limit, the cut at the line break is the only one made. The second argument is a
    // fallback and is ignored while the first has text left.
    EXPECT_EQ(CompactErrorBanner::_summary(QStringLiteral("{\"a\":1}\nmore"), QStringLiteral("m")),
              QStringLiteral("{\"a\":1}"));
    // Nothing left after trimming: the message itself.
    EXPECT_EQ(CompactErrorBanner::_summary(QStringLiteral("   "), QStringLiteral("headline")),
              QStringLiteral("headline"));
}

// This family has no button of its own, yet the row must stay visible because hasExtraActions says
// the caller will put buttons there; tying the row to the actions list alone would hide them.
TEST_F(CompactBanner, MissingModelKeepsTheCallersButtonsOnly)
{
    const auto view = CompactErrorBanner::build(
        {.message = QStringLiteral("model_not_found: the model 'qwen' does not exist"), .hasExtraActions = true});
    EXPECT_TRUE(view.quiet);
    EXPECT_TRUE(view.actions.isEmpty());
    EXPECT_TRUE(view.showsActionRow);
}

TEST_F(CompactBanner, TerminatedWithAHugeImageOffersCompressAndResend)
{
    const QString message = QStringLiteral("LM Studio stopped the generation: the process was terminated");
    // The button needs both the caller's handler and a large image size. 12,900,000 bytes must
    // read as "12 MB", not rounded up to 13.
    const auto huge =
        CompactErrorBanner::build({.message = message, .hasCompressAndResend = true, .largeImageBytes = 12'900'000});
    EXPECT_EQ(huge.summary,
              AppLocalizations::instance().format(QStringLiteral("generationTerminatedHugeImageBody"),
                                                  {{QStringLiteral("imageSize"), QStringLiteral("12 MB")}}));
    EXPECT_EQ(actionIds(huge), QStringList{QStringLiteral("compressAndResendImages")});
    // Without the caller's action the sentence still names the size.
    const auto noAction = CompactErrorBanner::build({.message = message, .largeImageBytes = 12'900'000});
    EXPECT_EQ(noAction.summary, huge.summary);
    EXPECT_TRUE(noAction.actions.isEmpty());
    // Here the handler is present but no large image is reported, so the ordinary sentence is used
    // and there is nothing to compress.
    const auto small = CompactErrorBanner::build({.message = message, .hasCompressAndResend = true});
    EXPECT_EQ(small.summary, catalogue("generationTerminatedBody"));
    EXPECT_TRUE(small.actions.isEmpty());
    // A large image without a terminated generation changes nothing.
    const auto other = CompactErrorBanner::build(
        {.message = QStringLiteral("Weird failure"), .hasCompressAndResend = true, .largeImageBytes = 12'900'000});
    EXPECT_EQ(actionIds(other), QStringList{QStringLiteral("reportToSupport")});
}

TEST_F(CompactBanner, ComfyRejectionsOfferDetailsOnlyWhenWorkflowRejected)
{
    // Adds 61 characters of noise to both long messages below. The second one still offers no
    // details, so it's the kind of failure that decides, not the length of the text.
    const QString longTail = QStringLiteral(" ") + QString(60, QLatin1Char('y'));
    // With hasImageSettings the settings button is enabled, so its id comes back without the
    // "(off)" seen in the table above.
    const auto rejected = CompactErrorBanner::build(
        {.message = QStringLiteral("ComfyUI /prompt failed: HTTP 400\nnode CheckpointLoaderSimple") + longTail,
         .hasImageSettings = true});
    EXPECT_EQ(rejected.summary, catalogue("comfyUiWorkflowRejectedBody"));
    EXPECT_TRUE(rejected.offersDetails);
    EXPECT_EQ(actionIds(rejected), QStringList{QStringLiteral("openImageSettings")});
    const auto noCheckpoints =
        CompactErrorBanner::build({.message = QStringLiteral("ComfyUI has no checkpoint to load\n") + longTail});
    EXPECT_EQ(noCheckpoints.summary, catalogue("comfyUiNoCheckpointsBody"));
    EXPECT_FALSE(noCheckpoints.offersDetails);
    // An unknown checkpoint without a name reads as a rejected workflow.
    EXPECT_EQ(CompactErrorBanner::build({.message = QStringLiteral("ComfyUI doesn’t have that checkpoint")}).summary,
              catalogue("comfyUiWorkflowRejectedBody"));
}

TEST_F(CompactBanner, IgnorableErrorsGetNoSupportButton)
{
    const QString overflow = QStringLiteral("The request exceeds the available context size of the loaded model");
    const auto view = CompactErrorBanner::build({.message = overflow});
    EXPECT_TRUE(view.quiet);
    EXPECT_TRUE(view.actions.isEmpty());
    EXPECT_FALSE(view.showsActionRow);
    // The dialog applies the same rule as the banner; otherwise opening the details would bring
    // back a report button the banner had withheld.
    EXPECT_FALSE(CompactErrorBanner::dialogAllowsReport(overflow));
    // The shrink sentence is recognised inside a longer message too: the prefix in front of it
    // must not turn the failure into a reportable one.
    EXPECT_FALSE(CompactErrorBanner::dialogAllowsReport(QStringLiteral("Resend failed: ") +
                                                        CompactErrorBanner::imageShrinkSentence()));
}

TEST_F(CompactBanner, TheModelFollowsItsInputs)
{
    CompactErrorBannerModel model;
    // Counts the change signals for the whole test, so setters that announce a value they already
    // hold show up in the final count.
    QSignalSpy changed(&model, &CompactErrorBannerModel::inputChanged);
    model.setMessage(QStringLiteral("The model ran out of output tokens before answering"));
    // Stops the test on a wrong size, because first() on an empty list is not allowed.
    ASSERT_EQ(model.actions().size(), 1);
    EXPECT_FALSE(model.actions().first().toMap().value(QStringLiteral("enabled")).toBool());
    model.setHasAdjustMaxTokens(true);
    const QVariantMap action = model.actions().first().toMap();
    EXPECT_TRUE(action.value(QStringLiteral("enabled")).toBool());
    EXPECT_EQ(action.value(QStringLiteral("label")).toString(), catalogue("adjustMaxTokens"));
    EXPECT_EQ(model.maxLines(), 8);
    // Setting the same value again must stay silent: one signal for the message and one for the
    // first true make the expected two.
    model.setHasAdjustMaxTokens(true);
    EXPECT_EQ(changed.count(), 2);
}

// A localhost connection failure gets its help as a notice, not a report; the
// support flow hands the notice back and the banner's model shows it.
TEST_F(CompactBanner, ALocalhostFailureShowsItsHelpInsteadOfAReport)
{
    auto &toast = GlassToast::instance();
    // The toast is shared, so the overlay flag is set and any notice left by another test is
    // dismissed; the one seen below is then known to come from this call.
    toast.setHasOverlay(true);
    toast.dismiss();
    CompactErrorBannerModel model;
    // False means no report was made. The notice is a side effect of the same call, so it's
    // already visible on the next line.
    EXPECT_FALSE(model.reportText(QStringLiteral("Connection refused: localhost:1234 (SocketException)")));
    EXPECT_TRUE(toast.visible());
    EXPECT_EQ(toast.icon(), QStringLiteral("info"));
    EXPECT_EQ(toast.message(), catalogue("localhostConnectionHelp"));
    toast.dismiss();
    // Put back after the notice is dismissed, so later tests find neither an overlay nor a
    // message.
    toast.setHasOverlay(false);
}

} // namespace
