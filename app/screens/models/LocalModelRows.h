#pragma once

#include "models/PickableModel.h"

#include <QString>
#include <QVariantList>

// One row of the on-device models screen: the adapter's row, the group it is
// filed under and the items of its menu.
struct LocalModelRow {
    PickableModel model;
    QString status;     // the store status: "notDownloaded", "downloading", "ready", "failed"
    QString groupKey;   // the model line, or "" when the screen is not grouped
    QString groupTitle; // the title of the group's section
    QString groupSubtitle;
    QVariantList menu; // [{value, label}]
    bool operator==(const LocalModelRow &other) const = default;
};
