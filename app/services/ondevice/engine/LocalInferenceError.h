#pragma once

#include <QString>

#include <stdexcept>

// A failure the on-device engine explains in its own words (for example a
// refusal of the system model); shown to the user as it is. A header of its
// own, so the endpoints that raise it need not know the engine that runs them.
class LocalInferenceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit LocalInferenceError(const QString &message) : std::runtime_error(message.toStdString()) {}
};
