/*
 * Gives each test a fresh temporary folder that four embedded backends open together, so what one
 * client writes the others can read. Three of them sign in anonymously and have rules enforced;
 * the fourth, seed, is set up here without either step and looks up what the service has filed.
 * The admin, moderator and publisher ids are process-wide, so teardown empties them before the
 * next test. Tasks are awaited in place, which lets tests read as plain sequential steps.
 */
#pragma once

// A shared embedded store with its rules on and three accounts (a user, a
// second user and an admin), each with its own client, as the board sees them.
#include "cloud/CloudTestSupport.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/community/FeatureRequestService.h"
#include "support/TestUtil.h"
#include "utils/AppAdminConfig.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class CommunityBoardRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        alice = client(aliceId);
        bob = client(bobId);
        admin = client(adminId);
        // adminId is filled in by client() above, so the admin list can only be set after that
        // sign-in.
        AppAdminConfig::setAdminAccountIds({adminId});
        seed = std::make_unique<LocalCloudBackend>(dir.path());
        seed->initializeApp();
        FeatureRequestService::clearProfileCacheForTests();
    }
    void TearDown() override
    {
        AppAdminConfig::setAdminAccountIds({});
        AppAdminConfig::setModeratorAccountIds({});
        AppAdminConfig::setChangelogPublisherIds({});
        FeatureRequestService::clearProfileCacheForTests();
    }

    std::unique_ptr<LocalCloudBackend> client(QString &uid)
    {
        auto backend = std::make_unique<LocalCloudBackend>(dir.path());
        backend->initializeApp();
        uid = backend->signInAnonymously();
        backend->setEnforcesRules(true);
        return backend;
    }

    // Files a request through the service as the given client; gives its id.
    QString file(LocalCloudBackend &as, const QString &title, FeatureCategory category = FeatureCategory::newFeature,
                 std::optional<QString> fingerprint = std::nullopt)
    {
        FeatureRequestService service(&as);
        TestUtil::await(
            service.submitRequest({}, category, QStringLiteral("details"), fingerprint, std::nullopt, title));
        // The id is found by title, so a test that files two requests needs two different titles.
        // No match gives an empty id.
        const QList<CloudDocument> docs = TestUtil::await(
            seed->queryDocuments(CloudQuery{.collection = QStringLiteral("feature_requests"),
                                            .whereEqual = {{QStringLiteral("title"), title.toStdString()}}}));
        return docs.isEmpty() ? QString() : docs.first().id;
    }

    FeatureRequest read(const QString &id)
    {
        const auto doc = TestUtil::await(seed->getDocument(QStringLiteral("feature_requests"), id));
        return doc ? FeatureRequest::fromFirestore(*doc) : FeatureRequest{};
    }

    template <typename T> static QString failure(QCoro::Task<T> &&task)
    {
        return TestUtil::await(TestUtil::catchFailure(std::move(task)));
    }

    // Declared before the backends so that it is destroyed after them: the folder is removed only
    // once they are gone.
    QTemporaryDir dir;
    QString aliceId, bobId, adminId;
    std::unique_ptr<LocalCloudBackend> alice, bob, admin, seed;
};
