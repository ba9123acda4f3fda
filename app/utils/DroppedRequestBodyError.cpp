#include "utils/DroppedRequestBodyError.h"

#include <QString>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

bool DroppedRequestBodyError::matches(const json &error)
{
    if (error.is_null()) return false;
    if (error.is_object()) {
        for (const char *key : {"error", "message", "error_type"}) {
            auto it = error.find(key);
            if (it != error.end() && matches(*it)) return true;
        }
        return false;
    }
    const QString s = error.is_string() ? QString::fromStdString(error.get<std::string>())
                                        : QString::fromStdString(error.dump());
    const QString lower = s.toLower();
    if (lower.isEmpty()) return false;
    if (lower.contains(QLatin1String("never reached lm studio")) ||
        lower.contains(QLatin1String("was missing, but parvel sent it"))) {
        return true;
    }
    // FIXME: also ask missingRequiredFieldFromHttpBody (model, messages,
    // instance_id) once the LM Studio error texts define it.
    return lower.contains(QLatin1String("'messages' field is required")) ||
           lower.contains(QLatin1String("\"messages\" field is required"));
}
