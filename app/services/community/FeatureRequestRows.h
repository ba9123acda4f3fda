#pragma once

#include "services/community/FeatureRecords.h"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Board records as plain maps for the screens, and back: a row keeps the
// stored document ("doc") so the record it came from can be rebuilt.
namespace FeatureRequestRows
{
QVariantMap toVariant(const FeatureRequest &request);
// None when the row holds no readable request.
std::optional<FeatureRequest> fromVariant(const QVariantMap &row);
QVariantMap commentToVariant(const FeatureComment &comment);
QVariantList attachmentsToVariant(const QList<FeatureAttachment> &attachments);
QString colorText(quint32 argb);
} // namespace FeatureRequestRows
