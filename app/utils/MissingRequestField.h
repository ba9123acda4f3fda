#pragma once

#include <QString>

#include <optional>

// A request field that the server says is missing (null when none is named):
// "Missing required field 'x'", "'x' field is required" or a JSON error's "param".
std::optional<QString> missingRequiredFieldFromHttpBody(const QString &body);
