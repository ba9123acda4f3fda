/*
 * Declares a stateless classifier for failures of the local model server, with a message builder
 * on top; the members are static, so no object is needed.
 */
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

enum class HostInferenceErrorKind { ggmlScheduler, terminated };

// The model server itself crashed or killed the generation.
class HostInferenceError
{
public:
    static std::optional<HostInferenceErrorKind> classify(const nlohmann::ordered_json &error);
    static bool matches(const nlohmann::ordered_json &error);
    static bool isGgmlScheduler(const nlohmann::ordered_json &error);
    static bool isTerminated(const nlohmann::ordered_json &error);
    static QString userMessage(const nlohmann::ordered_json &error, std::optional<qint64> imageBytes = std::nullopt);
    static QString terminatedUserMessageFor(std::optional<qint64> imageBytes);
    // Both predicates expect text that is already lowercased, as classify passes it.
    static bool _isGgml(const QString &lower);
    static bool _isTerminated(const QString &lower);
};
