/*
 * Pins how the image tag request is added to a conversation: as a reminder after a user turn,
 * which may be a JSON string or a list of parts, and as an instruction after the system prompt.
 * With the flag off, input comes back unchanged. Text that already holds the marker gets no second
 * copy.
 */
#include "utils/ImageGenInstructions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

TEST(ImageGenInstructions, TurnReminderOnTextsAndParts)
{
    const std::string reminder = "\n\n[IMAGE_GEN_INSTRUCTION] Use any tool you need first (such as web search). Then "
                                 "start your written answer with [IMG_PROMPT: english comma-separated visual tags], "
                                 "then the answer. Do not mention the tag.";
    struct Case {
        json input;
        bool enabled;
        json expected;
    };
    // The third row holds the bare marker without the full reminder, so the marker alone stops the
    // append. In the last list row "content" wins over "text": both keys end as "C" plus the
    // reminder and "D" is gone. A number is neither text nor parts and passes through.
    const Case cases[] = {
        {"Hi", false, "Hi"},
        {"Hi", true, "Hi" + reminder},
        {"Hi [IMAGE_GEN_INSTRUCTION] given", true, "Hi [IMAGE_GEN_INSTRUCTION] given"},
        // Only the first text part gets it, under the keys it already has.
        {json::parse(
             R"([{"type":"image","data_url":"x"},{"type":"input_text","text":"A"},{"type":"text","content":"B"}])"),
         true,
         json::array({{{"type", "image"}, {"data_url", "x"}},
                      {{"type", "input_text"}, {"text", "A" + reminder}},
                      {{"type", "text"}, {"content", "B"}}})},
        {json::parse(R"([{"type":"text","content":"C","text":"D"}])"), true,
         json::array({{{"type", "text"}, {"content", "C" + reminder}, {"text", "C" + reminder}}})},
        {json(42), true, json(42)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ImageGenInstructions::withImageGenTurnReminder(c.input, c.enabled), c.expected) << c.input.dump();
    }
    const QString system = ImageGenInstructions::applyImageGenInstructionToSystem(QStringLiteral("Rules"), true);
    EXPECT_TRUE(system.startsWith(QStringLiteral("Rules\n\n[IMAGE_GEN_INSTRUCTION] If you need a tool")));
    // A second pass over its own result must add nothing.
    EXPECT_EQ(ImageGenInstructions::applyImageGenInstructionToSystem(system, true), system);
    EXPECT_EQ(ImageGenInstructions::applyImageGenInstructionToSystem(QStringLiteral("Rules"), false), "Rules");
}
