/*
 * Checks that image server failures survive a trip through text: an error is turned into a
 * sentence for the user, and parse reads the kind and names back out of that sentence or out of
 * raw server output. The wording therefore works as a format, and a changed sentence needs its
 * parser changed with it. The first test covers servers that can't be reached, the second ComfyUI
 * turning down a prompt.
 */
#include "utils/ComfyUiPromptError.h"
#include "utils/ImageGenUnreachableError.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ImageGenErrors, UnreachableSentencesParseBackToThemselves)
{
    // The spaces around the url and the detail are there to be trimmed; neither may reach the
    // sentences below.
    const ImageGenUnreachableError down(u"AUTOMATIC1111"_s, u" http://10.0.0.5:7860 "_s, ImageGenUnreachableKind::down,
                                        u" Timed out after 8 seconds \n"_s);
    EXPECT_EQ(down.userMessage(), u"Can't reach AUTOMATIC1111 at http://10.0.0.5:7860. Start it on your computer "
                                  "and stay on the same Wi\u2011Fi."_s);
    EXPECT_EQ(down.toString(), down.userMessage() + u"\nTimed out after 8 seconds"_s);
    // The sentence holds a non-breaking hyphen, so what() has to be read as UTF-8 to match.
    EXPECT_EQ(QString::fromUtf8(down.what()), down.toString());
    const auto parsed = ImageGenUnreachableError::parse(down.toString());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->kind, ImageGenUnreachableKind::down);
    EXPECT_EQ(parsed->backendName, u"AUTOMATIC1111"_s);
    EXPECT_EQ(parsed->url, u"http://10.0.0.5:7860"_s);
    // The detail line was part of the parsed text, yet it is not read back.
    EXPECT_FALSE(parsed->detail);

    // A blank url changes the sentence even though the kind is down, since there is no address to
    // name.
    EXPECT_EQ(ImageGenUnreachableError(u"ComfyUI"_s, u"  "_s, ImageGenUnreachableKind::down).userMessage(),
              u"No image generation server is set. Add ComfyUI or AUTOMATIC1111 in Image Generation settings."_s);
    // The kind down is not in this list because without a url it gives the no-server sentence
    // checked above.
    for (const auto kind :
         {ImageGenUnreachableKind::noUrl, ImageGenUnreachableKind::wrongServer, ImageGenUnreachableKind::noImage}) {
        const QString sentence = ImageGenUnreachableError(u"AUTOMATIC1111"_s, {}, kind).userMessage();
        EXPECT_EQ(ImageGenUnreachableError::parse(sentence)->kind, kind) << sentence.toStdString();
    }
    // Text in other words is recognised too: the backend name is taken from it, and the url stays
    // empty because none is given.
    const auto refused = ImageGenUnreachableError::parse(u"Connection refused. Ensure ComfyUI is running with the "
                                                         "--listen flag."_s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->backendName, u"ComfyUI"_s);
    EXPECT_TRUE(refused->url.isEmpty());
    EXPECT_EQ(refused->kind, ImageGenUnreachableKind::down);
    EXPECT_FALSE(ImageGenUnreachableError::matches(u"Timed out after 8 seconds"_s));
    EXPECT_FALSE(ImageGenUnreachableError::parse(u"HTTP 404"_s));
}

TEST(ImageGenErrors, ComfyRejectionBodiesAndSentences)
{
    const QString prefix = u"ComfyUI /prompt failed: HTTP 400 — "_s;
    // Builds a rejection of the ckpt_name input. Both values go in through one arg call, so a
    // percent sign in the first is not taken as a place for the second.
    const auto body = [](const char *details, const char *received) {
        return uR"({"error":{"type":"prompt_outputs_failed_validation","message":"x"},"node_errors":{"4":{"errors":[{"type":"value_not_in_list","details":"%1","extra_info":{"input_name":"ckpt_name","received_value":"%2"}}],"class_type":"CheckpointLoaderSimple"}}})"_s
            .arg(QString::fromUtf8(details), QString::fromUtf8(received));
    };
    // An empty kind means the text must not parse at all; a checkpoint is expected only where the
    // server named one it doesn't have.
    struct Case {
        QString text;
        std::optional<ComfyUiPromptErrorKind> kind;
        std::optional<QString> checkpoint;
    };
    // The first three rows differ in the list and the received value: an empty list means no
    // checkpoints whatever was asked for, a name missing from a filled list is unknown, and a
    // blank name means none was selected. A rejection from another node, or text without JSON,
    // falls to workflowRejected.
    const Case cases[] = {
        {prefix + body("ckpt_name: 'x' not in []", "x"), ComfyUiPromptErrorKind::noCheckpoints, {}},
        {prefix + body("ckpt_name: 'My.ckpt' not in ['a']", "My.ckpt"), ComfyUiPromptErrorKind::unknownCheckpoint,
         u"My.ckpt"_s},
        {prefix + body("ckpt_name: '' not in ['a']", " "), ComfyUiPromptErrorKind::noCheckpointSelected, {}},
        {prefix + uR"({"node_errors":{"3":{"errors":[{"details":"steps too big"}],"class_type":"KSampler"}}})"_s,
         ComfyUiPromptErrorKind::workflowRejected,
         {}},
        {u"ComfyUI said unet_name is odd"_s, ComfyUiPromptErrorKind::workflowRejected, {}},
        {u"Something else entirely"_s, {}, {}},
    };
    for (const Case &c : cases) {
        const auto parsed = ComfyUiPromptError::parse(c.text);
        // This must stop the test on a mismatch, because c.kind is dereferenced below once parsed
        // holds a value.
        ASSERT_EQ(parsed.has_value(), c.kind.has_value()) << c.text.toStdString();
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, *c.kind) << c.text.toStdString();
        EXPECT_EQ(parsed->checkpoint, c.checkpoint) << c.text.toStdString();
    }
    // Text that does not parse still gets a sentence, so the user is never shown the raw text.
    EXPECT_EQ(ComfyUiPromptError::userMessageFor(u"Something else entirely"_s),
              u"ComfyUI rejected the workflow. Check Image Generation settings."_s);

    for (const auto kind : {ComfyUiPromptErrorKind::noCheckpoints, ComfyUiPromptErrorKind::noCheckpointSelected,
                            ComfyUiPromptErrorKind::unknownCheckpoint, ComfyUiPromptErrorKind::diffusionOnly,
                            ComfyUiPromptErrorKind::workflowRejected}) {
        // The checkpoint is set for every kind, but it is checked only for unknownCheckpoint,
        // whose sentence has to carry the name back.
        const ComfyUiPromptError error{.kind = kind, .checkpoint = u"Dream.safetensors"_s};
        const auto back = ComfyUiPromptError::parse(error.userMessage());
        ASSERT_TRUE(back) << error.userMessage().toStdString();
        EXPECT_EQ(back->kind, kind);
        if (kind == ComfyUiPromptErrorKind::unknownCheckpoint) {
            EXPECT_EQ(back->checkpoint, u"Dream.safetensors"_s);
        }
    }
    // With no name to quote, the sentence says "that checkpoint" instead.
    EXPECT_EQ(ComfyUiPromptError::unknownCheckpointUserMessageFor(std::nullopt),
              u"ComfyUI doesn't have that checkpoint. Pick another in Image Generation settings."_s);
}
