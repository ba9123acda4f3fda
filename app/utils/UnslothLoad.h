#pragma once

#include <QString>

// Pure rules over Unsloth model ids ("org/model:Q4_K_M" names a quantisation).
class UnslothLoad
{
public:
    UnslothLoad() = delete;

    // The text after the last ":" when that colon is neither first nor last and the
    // text holds no "/" or blank; else empty.
    static QString quantFromModelId(const QString &modelId);
    // The id without ":" and the quantisation when there is one, trimmed.
    static QString modelPath(const QString &modelId);
};
