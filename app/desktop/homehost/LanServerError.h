#pragma once

#include <QString>

#include <optional>

enum class LanServerErrorKind { hostDown, connectionRefused };

// Failures of a model server on the local network.
class LanServerError
{
public:
    static std::optional<LanServerErrorKind> classify(const QString &error);
};
