#pragma once

#include <QString>

// Rules that turn a typed-in server address into a usable base URL.
namespace ServerUrl
{

// Trims, adds "https://" for a public host or "http://" otherwise when no
// scheme is given, drops trailing "/", and with `stripVersionSuffix` removes a
// final "/v1" (alone or with "/chat/completions", "/completions", "/models").
QString normalizeCloudBaseUrl(const QString &text, bool stripVersionSuffix = false);

// Whether a scheme-less address names a host on the public internet.
bool isPublicHost(const QString &text);

// Whether the address points at OpenAI's own hosted API.
bool isHostedOpenAiBaseUrl(const QString &text);

// A typed-in LM Studio address without its route ("/api/v1/models", "/v1", ...).
QString normalizeLmStudioBaseUrl(const QString &url);

} // namespace ServerUrl
