#pragma once

#include "services/community/ChangelogEntry.h"

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorofwd.h>

#include <optional>

// The cloud changelog: what the version check reads of it.
class ChangelogService
{
public:
    // The newest entry (by "createdAt"); none without a cloud back-end, when
    // there is none, or on a failure (logged).
    static QCoro::Task<std::optional<ChangelogEntry>> fetchLatest();

    // Reads one document; missing keys give their empty values.
    static ChangelogEntry entryFromDocument(const QString &id, const nlohmann::ordered_json &data);
};
