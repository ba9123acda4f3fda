#pragma once

#include "providers/ModelLoadPresenter.h"

#include <QList>
#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <optional>

// The model-load dialogs as the test answers them, each shown one recorded in
// `events`. A conflict dialog gives the next of `conflictAnswers` (none left:
// dismissed); the reload offer gives `reloadAnswer`, after `dialogDelayMs`.
class FakeLoadPresenter : public ModelLoadPresenter
{
public:
    QList<std::optional<ModelLoadConflictAction>> conflictAnswers;
    bool reloadAnswer = true;
    int dialogDelayMs = 0;
    QList<ModelLoadConfigDiff> conflictsShown;
    QStringList events;

    QCoro::Task<std::optional<ModelLoadConflictAction>>
    showModelLoadParamsConflictDialog(LMStudioModel model, ModelLoadConfigDiff diff) override
    {
        events.append(QStringLiteral("conflict:") + model.id);
        conflictsShown.append(diff);
        co_return conflictAnswers.isEmpty() ? std::nullopt : conflictAnswers.takeFirst();
    }
    QCoro::Task<bool> showReloadModelForContextDialog(QString label, qint64 loaded, qint64 wanted) override
    {
        events.append(QStringLiteral("reload?%1 %2->%3").arg(label).arg(loaded).arg(wanted));
        if (dialogDelayMs > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(dialogDelayMs));
        co_return reloadAnswer;
    }
    void showBlockingProgress() override { events.append(QStringLiteral("progress")); }
    void hideBlockingProgress() override { events.append(QStringLiteral("progress done")); }
    void showSnackBar(const QString &key) override { events.append(QStringLiteral("snack:") + key); }
};
