#pragma once

#include "models/SystemPrompt.h"
#include "utils/AvatarPalette.h"

#include <qcoro/qcorotask.h>

#include <optional>

// The avatar palette kept on a persona record, so lists never decode images.
class PersonaPalette
{
public:
    // A copy with a freshly computed palette (the accent colour as default
    // pair), or with the palette cleared when the avatar does not resolve. The
    // picture is decoded at 96 x 96 on a pool thread.
    static QCoro::Task<SystemPrompt> ensureCached(SystemPrompt persona);
    // The stored pair; none unless both colours are stored.
    static std::optional<AvatarPalette> cachedOf(const SystemPrompt &persona);
    // The stored pair, else `color` and its shade toward the default secondary.
    static AvatarPalette fallbackFor(const SystemPrompt &persona, quint32 color);
    // AvatarPalette::fromFile on a pool thread.
    static QCoro::Task<AvatarPalette> fromFileAsync(QString path, quint32 defaultPrimary, quint32 defaultSecondary);
};
