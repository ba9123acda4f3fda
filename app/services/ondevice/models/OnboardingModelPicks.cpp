/*
 * Lists the picks with their labels and drops repeats by id, so a model keeps its first label.
 */
#include "services/ondevice/models/OnboardingModelPicks.h"

QList<OnboardingModelPicks::Labeled> OnboardingModelPicks::labeled() const
{
    QList<Labeled> list{{QStringLiteral("Faster"), faster}};
    if (balanced.id != faster.id) list.append({QStringLiteral("Balanced"), balanced});
    if (best.id != faster.id && best.id != balanced.id) list.append({QStringLiteral("Best"), best});
    return list;
}
