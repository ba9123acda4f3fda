/*
 * Reads an account's community profile and lets an admin change one of its two flags. Both setters
 * go through writeFlag, which checks the acting account, reads the profile through
 * CommunityAdminService, changes the given flag on a copy and stores the result under the
 * account's id. Both classes hold a reference to the back-end, which has to outlive them.
 */
#include "services/community/CommunityAdmin.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "utils/AppAdminConfig.h"

#include <QDebug>

#include <exception>
#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{
const QString kProfiles = QStringLiteral("user_community_profiles");
}

CommunityAdminService CommunityAdminService::instance()
{
    return CommunityAdminService(CloudBackend::instance());
}

QCoro::Task<std::optional<CommunityUserProfile>> CommunityAdminService::getProfile(QString accountId)
{
    try {
        const std::optional<CloudDocument> doc = co_await m_backend.getDocument(kProfiles, accountId);
        // A document that is not a JSON object counts as no profile.
        if (!doc || !doc->data.is_object()) co_return std::nullopt;
        co_return CommunityUserProfile::fromFirestore(accountId, doc->data);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("CommunityAdmin: getProfile failed: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

CommunityAdminWrites CommunityAdminWrites::instance()
{
    return CommunityAdminWrites(CloudBackend::instance());
}

QCoro::Task<void> CommunityAdminWrites::setModerator(QString accountId, bool flag)
{
    // The empty optional means "leave this flag as it is"; writeFlag expects one of the two to be
    // set.
    co_await writeFlag(std::move(accountId), flag, std::nullopt);
}

QCoro::Task<void> CommunityAdminWrites::setExperiencedUser(QString accountId, bool flag)
{
    co_await writeFlag(std::move(accountId), std::nullopt, flag);
}

QCoro::Task<void> CommunityAdminWrites::writeFlag(QString accountId, std::optional<bool> moderator,
                                                  std::optional<bool> experienced)
{
    const std::optional<QString> admin = m_backend.currentUserId();
    // Checked before anything is read or written; the same id is later stored as the one who made
    // the change.
    if (!admin || admin->isEmpty() || !AppAdminConfig::isAdmin(admin)) throw std::runtime_error("Not authorized");
    CommunityAdminService reader(m_backend);
    std::optional<CommunityUserProfile> profile = co_await reader.getProfile(accountId);
    // Without a profile the change starts from a new one that carries just the account id, so the
    // first flag set also creates the profile.
    const CommunityUserProfile base = profile ? *profile : CommunityUserProfile{.uid = accountId};
    const CommunityUserProfile updated = base.copyWith(moderator, experienced);
    json document = updated.toFirestore(*admin);
    co_await m_backend.setDocument(kProfiles, accountId, std::move(document), true);
    // If the moderator flag is empty, the other one is dereferenced, which is why a caller must
    // set one. setModerator with false logs "moderator=false".
    const QString what = moderator ? QStringLiteral("moderator=") : QStringLiteral("experienced=");
    const bool value = moderator ? *moderator : *experienced;
    qDebug().noquote() << QStringLiteral("CommunityAdmin: ") + what +
                              (value ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" for ") +
                              accountId + QStringLiteral(" by ") + *admin;
}
