/*
 * Matches only when the lower-cased error names the storage service, in either spelling, and also
 * holds one of the listed failure phrases; neither part is enough alone.
 */
#include "utils/FirebaseStorageError.h"

#include <initializer_list>

namespace FirebaseStorageError
{

bool matches(const QString &error)
{
    const QString t = error.toLower();
    if (t.isEmpty()) return false;
    if (!t.contains(QLatin1String("firebase_storage")) && !t.contains(QLatin1String("firebase storage"))) return false;
    for (const char *code :
         {"unauthenticated", "unauthorized", "network connection was lost", "retry-limit-exceeded", "object-not-found"})
        if (t.contains(QLatin1String(code))) return true;
    return false;
}

} // namespace FirebaseStorageError
