// Password guessing and account making against the multi-user host: a burst
// of parallel wrong passwords gets no more checks than one after another, the
// lock of one account leaves the others of the same address alone,
// reauthentication is held to the same allowance, and one address makes only
// so many new accounts.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/RawHostClient.h"
#include "support/TestUtil.h"

#include "CloudHostAuth.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

// Ada is the account under fire and bea the control on the same address. Each test in this file
// starts its own host, so failures counted in one do not carry over to the next.
TEST(CloudSignInLimits, ABurstOfWrongPasswordsGetsNoMoreChecksThanOneAfterAnother)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> ada = host.client();
    ada->signInAnonymously();
    TestUtil::await(ada->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    std::unique_ptr<RemoteCloudBackend> bea = host.client();
    bea->signInAnonymously();
    TestUtil::await(bea->createAccountWithEmail(QStringLiteral("bea@example.org"), QStringLiteral("secret2")));

    const QStringList codes = host.wrongSignInsAtOnce(QStringLiteral("ada@example.org"), 50);
    // An upper bound, since the point is how many passwords were really compared. If parallel
    // attempts were counted only after their check, more than the allowance could get through
    // together.
    EXPECT_LE(codes.count(QStringLiteral("wrong-password")), CloudHostAuth::kSignInFailuresAllowed)
        << codes.join(u' ').toStdString();
    // Every one of the 50 attempts must end in one of the two codes, so a dropped connection or
    // another error cannot pass for a refusal.
    EXPECT_EQ(codes.count(QStringLiteral("wrong-password")) + codes.count(QStringLiteral("too-many-requests")), 50)
        << codes.join(u' ').toStdString();

    // The right password waits too, for this account only: another account
    // signs in from the same address.
    std::unique_ptr<RemoteCloudBackend> later = host.client();
    EXPECT_EQ(codeOf(later->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1"))),
              u"too-many-requests");
    EXPECT_EQ(codeOf(later->signInWithEmail(QStringLiteral("bea@example.org"), QStringLiteral("secret2"))), u"ok");
}

// The attempts run one after another here, so the number of real checks is exact and not just
// bounded.
TEST(CloudSignInLimits, ReauthenticationHasTheSameAllowance)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> ada = host.client();
    ada->signInAnonymously();
    TestUtil::await(ada->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    QStringList codes;
    // Two more than the allowance, so the loop itself runs into the refusal and the last code has
    // to be the waiting one.
    for (int i = 0; i < CloudHostAuth::kSignInFailuresAllowed + 2; ++i)
        codes << codeOf(
            ada->reauthenticateWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("guess%1").arg(i)));
    EXPECT_EQ(codes.count(QStringLiteral("wrong-password")), CloudHostAuth::kSignInFailuresAllowed)
        << codes.join(u' ').toStdString();
    EXPECT_EQ(codes.last(), u"too-many-requests");
    // Even the right password is not checked while the account must wait; an "ok" here would tell
    // a correct guess from a wrong one.
    EXPECT_EQ(codeOf(ada->reauthenticateWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1"))),
              u"too-many-requests");
}

// Uses the raw client because it lets a request name its source address. Different loopback
// addresses stand for different networks on one machine.
TEST(CloudSignInLimits, OneAddressMakesABoundedNumberOfAccounts)
{
    CloudHostFixture host;
    const QHostAddress busy(QStringLiteral("127.0.0.2"));
    const auto guest = [&](const QHostAddress &from) {
        return RawHostClient::request(host.host->port(), "POST", "/v1/auth/anonymous",
                                      {{"Content-Type", "application/json"}}, "{}", from);
    };
    // Fills the allowance exactly; ASSERT, because the refusal after it proves nothing if one of
    // these had already failed.
    for (int i = 0; i < CloudHostAuth::kGuestsPerPeer; ++i)
        ASSERT_EQ(guest(busy).status, 200) << i;
    const RawHostClient::Answer refused = guest(busy);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.code(), "too-many-requests");
    // A new e-mail account without a guest to turn is an account too.
    const RawHostClient::Answer signUp =
        RawHostClient::request(host.host->port(), "POST", "/v1/auth/signup", {{"Content-Type", "application/json"}},
                               R"({"email":"new@example.org","password":"secret1"})", busy);
    // No token is sent, so there is no guest to upgrade and the sign-up draws on the same used-up
    // allowance.
    EXPECT_EQ(signUp.status, 429);
    EXPECT_EQ(guest(QHostAddress(QStringLiteral("127.0.0.3"))).status, 200) << "another address";
}

// The tokens are fetched from addresses other than the busy one, so its allowance is still whole
// when the counted loop starts.
TEST(CloudSignInLimits, SignedInSignUpsCountAgainstTheAddressToo)
{
    CloudHostFixture host;
    const quint16 port = host.host->port();
    // A missing token gives an empty string instead of an exception; the assertion on signedIn
    // catches that case.
    const auto tokenOf = [](const RawHostClient::Answer &answer) {
        return QString::fromStdString(answer.json().value("token", std::string()));
    };
    const auto anonymous = [&](const QHostAddress &from) {
        return tokenOf(RawHostClient::request(port, "POST", "/v1/auth/anonymous",
                                              {{"Content-Type", "application/json"}}, "{}", from));
    };
    // The number goes into the e-mail address, so a refusal cannot come from an address already in
    // use. The calls use 0, then 1 to the limit, then 1000 and 1001.
    const auto signUp = [&](const QString &token, int n, const QHostAddress &from) {
        const QByteArray body = QByteArray::fromStdString(
            json{{"email", QStringLiteral("user%1@example.org").arg(n).toStdString()}, {"password", "secret1"}}.dump());
        return RawHostClient::request(port, "POST", "/v1/auth/signup", RawHostClient::bearer(token), body, from);
    };
    const QHostAddress busy(QStringLiteral("127.0.0.2"));
    const QString guest = anonymous(QHostAddress(QStringLiteral("127.0.0.3")));
    const RawHostClient::Answer first =
        signUp(anonymous(QHostAddress(QStringLiteral("127.0.0.4"))), 0, QHostAddress(QStringLiteral("127.0.0.4")));
    ASSERT_EQ(first.status, 200);
    const QString signedIn = tokenOf(first);
    ASSERT_FALSE(signedIn.isEmpty());

    // An account with an address makes new ones, each counted.
    for (int i = 1; i <= CloudHostAuth::kGuestsPerPeer; ++i)
        ASSERT_EQ(signUp(signedIn, i, busy).status, 200) << i;
    const RawHostClient::Answer refused = signUp(signedIn, 1000, busy);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.code(), "too-many-requests");
    // Turning a guest into an account makes none.
    EXPECT_EQ(signUp(guest, 1001, busy).status, 200);
}

// One sign-in without a token from a chosen address, so a test can vary the account and the
// address independently.
RawHostClient::Answer signInFrom(quint16 port, const QString &email, const QString &password, const QHostAddress &from)
{
    const QByteArray body =
        QByteArray::fromStdString(json{{"email", email.toStdString()}, {"password", password.toStdString()}}.dump());
    return RawHostClient::request(port, "POST", "/v1/auth/signin", {{"Content-Type", "application/json"}}, body, from);
}

// Two counters are in play, one per address and one per account. The address is locked first
// through unknown accounts, which leaves ada's counter at zero before the guesses at her begin.
TEST(CloudSignInLimits, AnAddressThatMustWaitLeavesTheAccountsCountAsItWas)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> ada = host.client();
    ada->signInAnonymously();
    TestUtil::await(ada->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    const quint16 port = host.host->port();
    // One network address that must wait: it failed for other accounts.
    const QHostAddress locked(QStringLiteral("127.0.0.2"));
    // All requests are created before the first is waited for, so they overlap and the failures
    // fall close together in time. Each uses another e-mail address, which keeps any single
    // account's limit out of it.
    std::vector<std::unique_ptr<RawHostClient::Request>> failing;
    for (int i = 0; i < CloudHostAuth::kSignInFailuresPerPeer; ++i)
        failing.push_back(std::make_unique<RawHostClient::Request>(
            port, "POST", "/v1/auth/signin", RawHostClient::Headers{{"Content-Type", "application/json"}},
            QByteArray::fromStdString(json{
                {"email", QStringLiteral("nobody%1@example.org").arg(i).toStdString()},
                {"password", "guess"}}.dump()),
            locked));
    for (const std::unique_ptr<RawHostClient::Request> &request : failing)
        ASSERT_EQ(request->wait().code(), "user-not-found");
    // Ada has no failures yet, so this refusal comes from the address alone.
    ASSERT_EQ(signInFrom(port, QStringLiteral("ada@example.org"), QStringLiteral("guess"), locked).code(),
              "too-many-requests");

    // Guesses at ada from another address, with a try from the address that
    // must wait between rounds: that try counts nothing, and resets nothing.
    const QHostAddress guesser(QStringLiteral("127.0.0.3"));
    int wrong = 0;
    // With an allowance of N, round one makes N-1 checks and round two just one more. If the
    // locked address's try counted, fewer than N guesses would be checked; if it reset the count,
    // every round would get its N-1.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < CloudHostAuth::kSignInFailuresAllowed - 1; ++i) {
            const std::string code =
                signInFrom(port, QStringLiteral("ada@example.org"), QStringLiteral("guess%1").arg(i), guesser).code();
            wrong += code == "wrong-password" ? 1 : 0;
        }
        EXPECT_EQ(signInFrom(port, QStringLiteral("ada@example.org"), QStringLiteral("guess"), locked).code(),
                  "too-many-requests");
    }
    EXPECT_EQ(wrong, CloudHostAuth::kSignInFailuresAllowed) << "checks of the password within the minute";
    // This address made far fewer failures than the locked one, so here it is ada's own counter
    // that holds back the right password.
    EXPECT_EQ(signInFrom(port, QStringLiteral("ada@example.org"), QStringLiteral("secret1"), guesser).code(),
              "too-many-requests");
}

} // namespace
