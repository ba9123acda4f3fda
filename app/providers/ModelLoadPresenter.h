#pragma once

#include "models/LMStudioModel.h"
#include "models/ModelLoadConfigDiff.h"
#include "models/ModelLoadConflictAction.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The dialogs the settings owner shows while it loads models, implemented by the
// screen that starts the operation. The owner holds it through a QPointer: once the
// screen is gone (the object destroyed) nothing more is shown.
class ModelLoadPresenter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The loaded instance differs from the wanted parameters; none: cancelled or closed.
    virtual QCoro::Task<std::optional<ModelLoadConflictAction>>
    showModelLoadParamsConflictDialog(LMStudioModel model, ModelLoadConfigDiff diff) = 0;
    // Offer to reload a model whose loaded context length is not the wanted one;
    // true only for the reload button.
    virtual QCoro::Task<bool> showReloadModelForContextDialog(QString modelLabel, qint64 loadedContextLength,
                                                              qint64 wantedContextLength) = 0;
    // A modal spinner that cannot be dismissed while a reload runs.
    virtual void showBlockingProgress() = 0;
    virtual void hideBlockingProgress() = 0;
    // A short notice by message key ("modelLoadedSuccess", "failedToLoadModel").
    virtual void showSnackBar(const QString &messageKey) = 0;
};
