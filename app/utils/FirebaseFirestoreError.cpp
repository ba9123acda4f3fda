/*
 * Matches only when the lower-cased error names one of the listed services and also holds one of
 * the listed codes. A code alone is not enough, since words like "unavailable" or "cancelled" also
 * appear in unrelated errors.
 */
#include "utils/FirebaseFirestoreError.h"

#include <initializer_list>

namespace FirebaseFirestoreError
{

bool matches(const QString &error)
{
    const QString t = error.toLower();
    if (t.isEmpty()) return false;
    bool named = false;
    for (const char *service :
         {"cloud_firestore", "firebasefirestore", "firebase_firestore", "firebase_auth", "firebaseauth"})
        named = named || t.contains(QLatin1String(service));
    if (!named) return false;
    for (const char *code :
         {"unavailable", "deadline-exceeded", "network-request-failed", "too-many-requests", "cancelled"})
        if (t.contains(QLatin1String(code))) return true;
    return false;
}

} // namespace FirebaseFirestoreError
