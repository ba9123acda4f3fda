#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// The one redaction filter for log text: secrets go, long texts are shortened.
// Every function is pure, never throws, and running it twice changes nothing.

QString redactLogSecrets(const QString &text);

// A cleaned copy of a decoded JSON value; `parentKey` "headers" marks header maps.
nlohmann::ordered_json redactSecretsInJson(const nlohmann::ordered_json &value, const QString &parentKey = QString());

// For callers that log a request body: the cleaned map, pretty-printed.
QString jsonEncodeForLog(const nlohmann::ordered_json &map);

// A request header that carries no credential (content type, accept, user
// agent, ...). Any other header may hold one, whatever its name.
bool isHarmlessHeaderName(const QString &name);
