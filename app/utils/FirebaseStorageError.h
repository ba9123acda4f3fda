#pragma once

#include <QString>

// A passing failure of the cloud's file storage (signed out, the connection
// lost, retries used up, a file gone) that the screens already explain.
namespace FirebaseStorageError
{
bool matches(const QString &error);
}
