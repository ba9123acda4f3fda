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
    // A reply as it may be shown while it streams: without its expression and
    // image-prompt tags (an unfinished one at the end included) and without
    // the start of such a tag still arriving ("[IMG_PR").
    static QString withoutHiddenTagsForDisplay(const QString &text);
    static QString cleanForTts(const QString &text);
};

// Finds the hidden "[IMG_PROMPT: ...]" tag; returns the text without it and the
// prompt. A tag left open at the end (a reply cut off inside it) is removed too,
// and without a closed one its text is the prompt.
ImagePromptResult extractImagePrompt(const QString &text);
