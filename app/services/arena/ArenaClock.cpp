/*
 * Gives the app one shared steady clock, started on first use.
 */
#include "services/arena/ArenaClock.h"

const ArenaClock &ArenaClock::steady()
{
    static const SteadyArenaClock clock;
    return clock;
}
