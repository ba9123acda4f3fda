#pragma once

#include "models/CloudApiProvider.h"

#include <QList>
#include <functional>
#include <optional>

// The configured cloud and local OpenAI-style providers and the active one,
// read when a chat is routed (handed in by the start-up code).
struct ChatCloudProviders {
    QList<CloudApiProvider> providers;
    std::optional<CloudApiProvider> active; // set only when active and enabled
};
using ChatCloudProvidersSource = std::function<ChatCloudProviders()>;
