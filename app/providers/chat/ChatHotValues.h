#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The values of the chat engine's properties that change while a reply
// streams, compared after each change so only the changed ones are signalled.
struct ChatHotValues {
    bool sending = false;
    std::optional<QString> error, errorDetail, status;
    QStringList phases;
    std::optional<double> progress, loadingProgress;
    bool loading = false, reasoningMode = false, budgetNotice = false;
    const void *reasoningData = nullptr;
    qsizetype reasoningSize = -1;
};
