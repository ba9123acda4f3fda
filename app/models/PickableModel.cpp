/*
 * Maps each provider kind to its qualified text name, with an empty string for a value outside the
 * enum.
 */
#include "models/PickableModel.h"

QString toString(ModelProviderKind kind)
{
    switch (kind) {
    case ModelProviderKind::cloud:
        return QStringLiteral("ModelProviderKind.cloud");
    case ModelProviderKind::ollama:
        return QStringLiteral("ModelProviderKind.ollama");
    case ModelProviderKind::lmStudio:
        return QStringLiteral("ModelProviderKind.lmStudio");
    case ModelProviderKind::onDevice:
        return QStringLiteral("ModelProviderKind.onDevice");
    }
    return {};
}
