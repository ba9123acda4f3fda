#pragma once

#include "services/device/DeviceCapability.h"

#include <QString>

#include <optional>

// The arena's enumerations; each is stored and read by its value name.
enum class ArenaMode { compare, benchmark };
enum class ArenaSameProviderSchedule { parallel, unloadBetween };
enum class ArenaContestantStatus { pending, streaming, done, error, cancelled };
enum class ArenaStreamEventType { delta, reasoning, done, error };

namespace ArenaEnums
{
QString name(ArenaMode mode);
QString name(ArenaSameProviderSchedule schedule);
QString name(ArenaContestantStatus status);
QString name(ModelFit fit);
// Nothing for a text that names no value.
std::optional<ArenaMode> modeNamed(const QString &text);
std::optional<ArenaContestantStatus> statusNamed(const QString &text);
std::optional<ModelFit> fitNamed(const QString &text);
bool isFinal(ArenaContestantStatus status);
} // namespace ArenaEnums
