#pragma once

#include "services/widgets/ScreenWakeLock.h"

#include <QString>

#include <optional>

// A screen wake lock that counts its calls and can be told to refuse.
class FakeWakeLock : public ScreenWakeLock
{
public:
    std::optional<QString> enable() override
    {
        ++enables;
        if (failEnable) return QStringLiteral("refused");
        on = true;
        return std::nullopt;
    }
    std::optional<QString> disable() override
    {
        ++disables;
        on = false;
        return std::nullopt;
    }

    bool on = false;
    bool failEnable = false;
    int enables = 0;
    int disables = 0;
};
