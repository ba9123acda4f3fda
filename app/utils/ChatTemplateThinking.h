#pragma once

#include <QString>

// What a model's chat template says about thinking: whether it has a switch to
// turn thinking off, and whether it opens a think block for the model itself.
class ChatTemplateThinking
{
public:
    ChatTemplateThinking() = delete;

    // The template reads an "enable_thinking" variable.
    static bool canDisableThinking(const QString &chatTemplate);
    // The template with thinking switched off ahead of everything else.
    static QString withThinkingOff(const QString &chatTemplate);
    // After its last "add_generation_prompt" the template writes an opening think
    // tag followed by an escaped line break and a quote, so the reply starts
    // inside the think block without the tag.
    static bool prefillsThink(const QString &chatTemplate);
};
