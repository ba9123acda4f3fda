/*
 * Decides from a JSON error value whether the request's body got lost on the way. Maps are
 * searched recursively under a few keys, while text is tested for fixed phrases and for the name
 * of a missing field.
 */
#include "utils/DroppedRequestBodyError.h"

#include "utils/MissingRequestField.h"

#include <QString>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

bool DroppedRequestBodyError::matches(const json &error)
{
    if (error.is_null()) return false;
    if (error.is_object()) {
        for (const char *key : {"error", "message", "error_type"}) {
            auto it = error.find(key);
            // Recursion handles nesting: {"error":{"message":"..."}} is followed down to the inner
            // text.
            if (it != error.end() && matches(*it)) return true;
        }
        // A map is judged by those three keys alone; its other members are not searched.
        return false;
    }
    // Numbers, booleans and arrays are searched in their JSON form.
    const QString s =
        error.is_string() ? QString::fromStdString(error.get<std::string>()) : QString::fromStdString(error.dump());
    const QString lower = s.toLower();
    if (lower.isEmpty()) return false;
    if (lower.contains(QLatin1String("never reached lm studio")) ||
        lower.contains(QLatin1String("was missing, but parvel sent it"))) {
        return true;
    }
    // A server that names one of the fields every request carries never got the body.
    if (const auto field = missingRequiredFieldFromHttpBody(s)) {
        if (*field == QLatin1String("model") || *field == QLatin1String("messages") ||
            *field == QLatin1String("instance_id")) {
            return true;
        }
    }
    return lower.contains(QLatin1String("'messages' field is required")) ||
           lower.contains(QLatin1String("\"messages\" field is required"));
}
