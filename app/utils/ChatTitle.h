#pragma once

#include <QString>

// Title and label helpers of the chat engine.
class ChatTitle
{
public:
    // The text without its hidden model tags, every run of white space made one
    // space, trimmed. Pure; never fails.
    static QString displayLabel(const QString &text);
};
