#pragma once

#include <QString>

// The user's answer when a loaded model differs from the wanted load parameters.
enum class ModelLoadConflictAction {
    useExistingLoaded,
    reloadWithParvelParams,
    loadParallelWithParvelParams,
};

namespace ModelLoadConflictActions
{

inline QString name(ModelLoadConflictAction action)
{
    switch (action) {
    case ModelLoadConflictAction::useExistingLoaded:
        return QStringLiteral("useExistingLoaded");
    case ModelLoadConflictAction::reloadWithParvelParams:
        return QStringLiteral("reloadWithParvelParams");
    case ModelLoadConflictAction::loadParallelWithParvelParams:
        return QStringLiteral("loadParallelWithParvelParams");
    }
    return {};
}

// "ModelLoadConflictAction.useExistingLoaded" and so on.
inline QString toString(ModelLoadConflictAction action)
{
    return QStringLiteral("ModelLoadConflictAction.") + name(action);
}

} // namespace ModelLoadConflictActions
