#pragma once

// The records espeak-ng's synthesis exchanges with its callers.

#include <QMetaType>
#include <QString>

#include <optional>

// One word of synthesised speech: where it is in the text (UTF-16 offsets of
// the QString that was spoken) and the sample at which it starts.
struct EspeakWord {
    qint64 sample = 0;
    int start = 0;
    int end = 0;
};

// A system voice as espeak-ng lists it.
struct EspeakVoice {
    QString name;
    QString locale; // a language tag such as en-GB, or empty
};

struct EspeakParams {
    int wordsPerMinute = 175; // espeak's 80..450
    int pitch = 50;           // espeak's 0..100
    std::optional<QString> voiceName{};
    QString language = QStringLiteral("en-us");
};

Q_DECLARE_METATYPE(EspeakParams)
Q_DECLARE_METATYPE(EspeakWord)
