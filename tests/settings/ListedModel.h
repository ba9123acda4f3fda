#pragma once

#include "models/LMStudioModel.h"

#include <QString>
#include <optional>

// A model as the server's list shows it, for the settings owner's tests.
inline LMStudioModel listed(const QString &id, int maxContextLength = 0,
                            const QString &state = QStringLiteral("not-loaded"),
                            std::optional<QString> displayName = std::nullopt)
{
    LMStudioModel m;
    m.id = id;
    m.maxContextLength = maxContextLength;
    m.state = state;
    m.v1DisplayName = displayName;
    return m;
}
