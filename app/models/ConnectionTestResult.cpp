/*
 * Builds a variant map from a test outcome; readers must take a missing authError key as false.
 */
#include "models/ConnectionTestResult.h"

QVariantMap ConnectionTestResult::toMap() const
{
    QVariantMap map{{QStringLiteral("success"), success}};
    if (error) {
        map.insert(QStringLiteral("error"), *error);
    }
    if (authError) {
        map.insert(QStringLiteral("authError"), true);
    }
    return map;
}
