#pragma once

#include "services/community/FeatureRecords.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CloudBackend;

// Reads one account's community profile ("user_community_profiles").
class CommunityAdminService
{
public:
    explicit CommunityAdminService(CloudBackend &backend) : m_backend(backend) {}
    // Over the process-wide cloud back-end.
    static CommunityAdminService instance();

    // None when there is no profile or the read failed (logged).
    QCoro::Task<std::optional<CommunityUserProfile>> getProfile(QString accountId);

private:
    CloudBackend &m_backend;
};

// Sets one community flag of an account; only admins may ("Not authorized").
class CommunityAdminWrites
{
public:
    explicit CommunityAdminWrites(CloudBackend &backend) : m_backend(backend) {}
    static CommunityAdminWrites instance();

    QCoro::Task<void> setModerator(QString accountId, bool flag);
    QCoro::Task<void> setExperiencedUser(QString accountId, bool flag);

private:
    QCoro::Task<void> writeFlag(QString accountId, std::optional<bool> moderator, std::optional<bool> experienced);
    CloudBackend &m_backend;
};
