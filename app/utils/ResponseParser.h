#pragma once

#include "ImagePromptResult.h"
#include "ParsedResponse.h"

#include <QString>

// Takes model replies apart: reasoning versus answer in the notations models
// use, hidden control tags, and plain text for speech. Pure and stateless.
class ResponseParser
{
public:
    ResponseParser() = delete;

    static ParsedResponse parse(const QString &text);
    static QString answerOnly(const QString &text);
    static QString stripHiddenModelTags(const QString &text);
    static QString cleanForTts(const QString &text);
};

// Finds the hidden "[IMG_PROMPT: ...]" tag; returns the text without it and the prompt.
ImagePromptResult extractImagePrompt(const QString &text);
