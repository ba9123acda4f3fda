#pragma once

#include <QString>

// Where the request proxy sends one request: a back-end kind ("parvelDesktop",
// "lmStudio", "ollama", "omlx", "jan", "unsloth", "a1111", "comfyui",
// "kokoro") and its host and port. The built-in back-end's port is read from
// the runtime manager when the request is opened.
struct DesktopProxyTarget {
    QString kind;
    QString host;
    int port = 0;
    bool operator==(const DesktopProxyTarget &) const = default;
};
