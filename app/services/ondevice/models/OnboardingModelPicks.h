#pragma once

#include "models/LocalModelSpec.h"

#include <QList>
#include <QString>

// The three on-device models suggested at first start.
struct OnboardingModelPicks {
    LocalModelSpec faster;
    LocalModelSpec balanced;
    LocalModelSpec best;

    struct Labeled {
        QString label; // "Faster", "Balanced", "Best" in every language
        LocalModelSpec info;
    };
    // The distinct picks: Faster always, Balanced unless it is Faster, Best unless
    // it is one of the two.
    QList<Labeled> labeled() const;
};
