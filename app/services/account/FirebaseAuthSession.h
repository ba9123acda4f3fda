#pragma once

#include "services/cloud/CloudUser.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

class CloudBackend;

// The signed-in cloud account for operations that need one: signs in
// anonymously when nobody is, and repeats a file-storage action once after a
// forced token refresh when the service says the token was not accepted.
namespace FirebaseAuthSession
{

// Raised by withFreshToken when no account can be had.
class NotSignedIn : public std::runtime_error
{
public:
    NotSignedIn() : std::runtime_error("You must be signed in.") {}
};

// The account signed in at the end, or none; never fails (failures logged).
QCoro::Task<std::optional<CloudUser>> ensureUser(CloudBackend &backend, bool forceTokenRefresh = false);

// Runs `action` under an account (NotSignedIn when there is none); on a cloud
// error "unauthenticated" or "unauthorized" it refreshes the token and runs
// the action once more.
QCoro::Task<void> withFreshToken(CloudBackend &backend, std::function<QCoro::Task<void>()> action);

} // namespace FirebaseAuthSession
