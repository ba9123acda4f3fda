#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The signed-in cloud account's ID token for calls to the product's own
// cloud endpoints (the hosted search and code sandbox).
namespace AuthToken
{

// None when the cloud back-end is not ready, or on any failure (logged).
// Signs in anonymously first when nobody is signed in.
QCoro::Task<std::optional<QString>> getAuthToken();

// Tests give the token (or none) here instead of the cloud back-end; an empty function restores it.
void setSourceForTests(std::function<std::optional<QString>()> source);

} // namespace AuthToken
