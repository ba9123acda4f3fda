#pragma once

#include <QString>

// One recognition event: a finished phrase (isFinal) or the provisional text
// of the phrase still being spoken, which later results replace.
struct SttRecognitionResult {
    QString text;
    bool isFinal = false;
};
