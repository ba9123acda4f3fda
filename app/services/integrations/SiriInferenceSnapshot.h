#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "models/HttpHeaders.h"

#include <QString>

#include <optional>

// The endpoint of a one-shot request to a configured provider: its
// chat-completions URL, the model and the request headers. An empty URL
// means nothing is configured.
struct SiriInferenceSnapshot {
    QString url;
    QString model;
    HttpHeaders headers;

    static SiriInferenceSnapshot from(const std::optional<CloudApiProvider> &provider, const AppSettings &settings);
};
