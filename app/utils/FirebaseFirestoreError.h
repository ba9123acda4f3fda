#pragma once

#include <QString>

// A passing failure of the cloud's document store or its sign-in service (the
// service away, a deadline passed, no network, too many requests, a cancelled
// call) that the screens already explain.
namespace FirebaseFirestoreError
{
bool matches(const QString &error);
}
