#pragma once

#include "models/LocalModelSpec.h"
#include "services/ondevice/models/OnboardingModelPicks.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

struct DeviceCapability;

// The built-in catalogue of on-device models and the operations that label,
// group and rank them. Never instantiated.
class LocalModelCatalog
{
public:
    LocalModelCatalog() = delete;

    // The 35 rows in their fixed order.
    static const QList<LocalModelSpec> &models();
    // Ids of earlier catalogue versions that may still be stored on the machine.
    static const QSet<QString> &olderModelIds();

    static std::optional<LocalModelSpec> byId(const QString &id);
    static bool isListed(const LocalModelSpec &modelInfo);
    static QString quantLabel(const LocalModelSpec &modelInfo);
    static QString modelLine(const LocalModelSpec &modelInfo);
    static QString familyGroup(const LocalModelSpec &modelInfo);
    static QString familyLines(const QString &family);
    static QString familyCompany(const QString &family);
    static std::optional<QString> familyLogo(const QString &family);

    // Recommendations and fit scoring.
    static bool isDraft(const LocalModelSpec &modelInfo);
    static double qualityParams(const LocalModelSpec &modelInfo);
    static int fitScore(const LocalModelSpec &modelInfo, const DeviceCapability &capability);
    static QList<LocalModelSpec> recommendationsFor(const DeviceCapability &capability);
    static std::optional<LocalModelSpec> _bestByScore(const DeviceCapability &capability);
    static std::optional<LocalModelSpec> recommendedForVram(const DeviceCapability &capability);

    // The "Faster", "Balanced" and "Best" suggestions of the first start.
    static std::optional<OnboardingModelPicks> onboardingPicks(const DeviceCapability &capability);
    // Tests install fixed picks; nothing returns to the computed ones.
    static void setOnboardingPicksForTesting(std::optional<OnboardingModelPicks> picks);
};
