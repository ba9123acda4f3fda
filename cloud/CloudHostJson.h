#pragma once

#include "services/cloud/CloudDocument.h"

#include <QString>

#include <nlohmann/json.hpp>

// A text member a request must carry; "invalid-argument" without it.
inline QString requiredHostText(const nlohmann::ordered_json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("missing ") + QLatin1String(key));
    return QString::fromStdString(it->get<std::string>());
}
