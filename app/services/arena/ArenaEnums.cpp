/*
 * Maps the arena's enumerations to the names they are stored under and back. The lookups compare
 * the text with what name() returns for each listed value, so a spelling stands in one place for
 * both directions. A new value needs an entry in name() and in the list of its lookup, and
 * changing a spelling makes names stored earlier unknown.
 */
#include "services/arena/ArenaEnums.h"

QString ArenaEnums::name(ArenaMode mode)
{
    // Any value other than benchmark is named "compare", so a third mode would need its own case
    // here.
    return mode == ArenaMode::benchmark ? QStringLiteral("benchmark") : QStringLiteral("compare");
}

QString ArenaEnums::name(ArenaSameProviderSchedule schedule)
{
    return schedule == ArenaSameProviderSchedule::unloadBetween ? QStringLiteral("unloadBetween")
                                                                : QStringLiteral("parallel");
}

QString ArenaEnums::name(ArenaContestantStatus status)
{
    // There is no default label, so a compiler that checks enum switches can point out a status
    // that was forgotten.
    switch (status) {
    case ArenaContestantStatus::pending:
        return QStringLiteral("pending");
    case ArenaContestantStatus::streaming:
        return QStringLiteral("streaming");
    case ArenaContestantStatus::done:
        return QStringLiteral("done");
    case ArenaContestantStatus::error:
        return QStringLiteral("error");
    case ArenaContestantStatus::cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only by a number that is none of the named values, such as one made by a cast.
    return QStringLiteral("done");
}

QString ArenaEnums::name(ModelFit fit)
{
    switch (fit) {
    case ModelFit::runs:
        return QStringLiteral("runs");
    case ModelFit::tight:
        return QStringLiteral("tight");
    case ModelFit::blocked:
        return QStringLiteral("blocked");
    }
    return QStringLiteral("runs");
}

std::optional<ArenaMode> ArenaEnums::modeNamed(const QString &text)
{
    for (ArenaMode m : {ArenaMode::compare, ArenaMode::benchmark}) {
        if (name(m) == text) return m;
    }
    return std::nullopt;
}

std::optional<ArenaContestantStatus> ArenaEnums::statusNamed(const QString &text)
{
    // A status left out of this list could still be written but not read back;
    // ArenaContestantResult::fromJson would then take it as done.
    for (ArenaContestantStatus s :
         {ArenaContestantStatus::pending, ArenaContestantStatus::streaming, ArenaContestantStatus::done,
          ArenaContestantStatus::error, ArenaContestantStatus::cancelled}) {
        // The match is exact, so "Done" finds nothing.
        if (name(s) == text) return s;
    }
    return std::nullopt;
}

std::optional<ModelFit> ArenaEnums::fitNamed(const QString &text)
{
    for (ModelFit f : {ModelFit::runs, ModelFit::tight, ModelFit::blocked}) {
        if (name(f) == text) return f;
    }
    return std::nullopt;
}

bool ArenaEnums::isFinal(ArenaContestantStatus status)
{
    // pending and streaming are the two that are not final; a new status counts as not final until
    // it is added here.
    return status == ArenaContestantStatus::done || status == ArenaContestantStatus::error ||
           status == ArenaContestantStatus::cancelled;
}
