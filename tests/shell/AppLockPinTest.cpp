// The app lock's PIN: the verifier, failure counting and lockouts across restarts
// and clock changes, relock times, recovery grants and the lock's view models.
#include "applock/AppLockPinSheetModel.h"
#include "applock/AppLockPolicy.h"
#include "applock/AppLockService.h"
#include "applock/AppLockSettingsModel.h"
#include "applock/AppLockSetupModel.h"
#include "applock/AppLockUnlockModel.h"
#include "l10n/AppLocalizations.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "support/TestUtil.h"
#include "utils/AppLockCrypto.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// Clocks the test moves by hand: the wall clock the user can set, and the boot clock.
struct LockClocks {
    // The tests move these fields one by one: wall alone is a user changing the clock, boot is
    // time really passing, and a new bootId is a reboot.
    QDateTime wall = QDateTime::fromString(u"2026-03-01T10:00:00"_s, Qt::ISODate);
    qint64 boot = 5'000'000;
    QString bootId = u"boot-a"_s;
    // The callbacks read the fields through this at each call, so later changes reach the service.
    // The struct therefore must not move or die while the service uses it.
    AppLockService::Clock clock()
    {
        return {.wallNow = [this] { return wall; },
                .bootNowMs = [this] { return boot; },
                .bootId = [this] { return bootId; }};
    }
    // Ordinary passing of time: both clocks move together.
    void advance(qint64 ms)
    {
        boot += ms;
        wall = wall.addMSecs(ms);
    }
};

class AppLockPin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The tests compare visible texts, so the language is fixed to English.
        AppLocalizations::instance().applyLocaleSetting(u"en"_s);
        auto backend = std::make_unique<InMemorySecureStore>();
        // Kept before the backend is moved into the SecretStore, which owns it from then on. The
        // tests use it to look at stored entries and to switch the keyring off.
        keys = backend.get();
        secrets = std::make_unique<SecretStore>(std::move(backend));
        prefs = std::make_unique<Preferences>(prefsPath());
        attach();
    }
    void TearDown() override
    {
        // The source is static and a test may set a lambda that refers to its own locals, so it is
        // cleared after each test.
        AppLockUnlockModel::setIdentitySource({});
        AppLockService::instance().resetForTests();
    }

    QString prefsPath() const { return dir.filePath(u"prefs.json"_s); }
    // The lock as a fresh process finds it: a new instance state over the same stores.
    void attach()
    {
        // Resets first, then hands over the stores and clocks. Nothing is loaded yet; restart()
        // does that as a separate step.
        auto &lock = AppLockService::instance();
        lock.resetForTests();
        lock.setPreferencesForTests(prefs.get());
        lock.setSecretStoreForTests(secrets.get());
        lock.setClockForTests(clocks.clock());
        // Fewer rounds keep the suite quick; the stored verifier carries its own count.
        lock.setIterationsForTests(2000);
    }
    // Simulates a new process: preferences are read again from the file, so only what reached the
    // disk survives. The secure store and the clocks carry on.
    void restart()
    {
        prefs = std::make_unique<Preferences>(prefsPath());
        attach();
        TestUtil::await(AppLockService::instance().load());
    }
    AppLockService &lock() { return AppLockService::instance(); }
    void enable(const QString &pin, int length = 4) { TestUtil::await(lock().enable(pin, length)); }
    bool unlock(const QString &pin) { return TestUtil::await(lock().unlock(pin)); }

    // Comes first so that the folder outlives the preferences that write into it.
    QTemporaryDir dir;
    LockClocks clocks;
    InMemorySecureStore *keys = nullptr;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<Preferences> prefs;
};

} // namespace

TEST(AppLockRules, PinFormatLengthsTimesAndLockouts)
{
    struct PinCase {
        const char *pin;
        int length;
        bool valid;
    };
    // A PIN must match the chosen length, and that length must be supported: five digits fail even
    // with a length of 5. Digits outside ASCII are refused although there are four of them.
    for (const PinCase &c :
         {PinCase{"1234", 4, true}, PinCase{"123456", 6, true}, PinCase{"12345", 5, false}, PinCase{"123", 4, false},
          PinCase{"12a4", 4, false}, PinCase{"١٢٣٤", 4, false}, PinCase{"1234", 6, false}})
        EXPECT_EQ(AppLockPolicy::isValidPin(QString::fromUtf8(c.pin), c.length), c.valid) << c.pin;
    // Unsupported values fall back instead of failing: length 5 becomes 4, and 120 seconds, which
    // is not on offer, becomes 0, the strictest time.
    EXPECT_EQ(AppLockPolicy::normalizePinLength(5), 4);
    EXPECT_EQ(AppLockPolicy::normalizePinLength(6), 6);
    EXPECT_EQ(AppLockPolicy::normalizeTimeout(120), 0);
    EXPECT_EQ(AppLockPolicy::normalizeTimeout(900), 900);
    // Departure and return are in milliseconds, the relock time in seconds. 59,999 ms stays below
    // 60 s, and exactly 60,000 ms asks. With no departure recorded there is nothing to ask about.
    EXPECT_FALSE(AppLockPolicy::shouldAskForPin(1000, true, true, 1000 + 59'999, 60));
    EXPECT_TRUE(AppLockPolicy::shouldAskForPin(1000, true, true, 1000 + 60'000, 60));
    EXPECT_TRUE(AppLockPolicy::shouldAskForPin(1000, true, true, 1000, 0));
    EXPECT_FALSE(AppLockPolicy::shouldAskForPin(1000, true, true, 999, 0)) << "time running backwards";
    EXPECT_FALSE(AppLockPolicy::shouldAskForPin(std::nullopt, true, true, 1000, 0));
    // Only every fifth failure starts a lockout: counts 5, 10 and 15.
    for (int count = 1; count <= 15; ++count)
        EXPECT_EQ(AppLockPolicy::lockoutUntilAfterFailure(count, 0).has_value(), count % 5 == 0) << count;
}

TEST(AppLockRules, RecoveryStatusAndWindows)
{
    const QDateTime now = QDateTime::fromString(u"2026-03-01T10:00:00"_s, Qt::ISODate);
    using S = AppLockRecoveryStatus;
    const std::optional<QString> bound = u"uid-1"_s;
    // With no account bound, the fourth argument alone decides between unavailable and ready; the
    // other values are the same in both lines.
    EXPECT_EQ(AppLockRecovery::status(std::nullopt, u"x"_s, true, false, now, now, false, true), S::unavailable);
    EXPECT_EQ(AppLockRecovery::status(std::nullopt, u"x"_s, true, true, now, now, false, true), S::ready);
    EXPECT_EQ(AppLockRecovery::status(bound, std::nullopt, std::nullopt, false, std::nullopt, now, false, false),
              S::needsSignIn);
    // This account is signed in, verified and fresh, yet it isn't the bound one, and that
    // outweighs the rest.
    EXPECT_EQ(AppLockRecovery::status(bound, u"uid-2"_s, true, false, now, now, false, true), S::wrongAccount);
    // The id matches once its spaces are trimmed, so the check gets as far as the unknown email
    // state.
    EXPECT_EQ(AppLockRecovery::status(bound, u" uid-1 "_s, std::nullopt, false, now, now, false, true),
              S::needsEmailVerify);
    // A sign-in 600 s old is past the window. The line after it differs only in the seventh
    // argument, which lifts that demand.
    EXPECT_EQ(AppLockRecovery::status(bound, u"uid-1"_s, true, false, now.addSecs(-600), now, false, true),
              S::needsReauth);
    EXPECT_EQ(AppLockRecovery::status(bound, u"uid-1"_s, true, false, now.addSecs(-600), now, true, true), S::ready);
    // The window is 300 s with its end included. A sign-in one second in the future doesn't count
    // as recent, so a clock that was turned back can't stretch it.
    EXPECT_TRUE(AppLockRecovery::isRecentSignIn(now.addSecs(-300), now));
    EXPECT_FALSE(AppLockRecovery::isRecentSignIn(now.addSecs(-301), now));
    EXPECT_FALSE(AppLockRecovery::isRecentSignIn(now.addSecs(1), now));
}

TEST(AppLockCryptoTest, SlowSaltedVerifierAndTheOlderForm)
{
    // Hashing one PIN twice gives different salts and so different keys, which keeps equal PINs
    // from being recognised by their stored form. Both must still verify.
    const auto a = TestUtil::await(AppLockCrypto::hashPin(u"2468"_s, 1000));
    const auto b = TestUtil::await(AppLockCrypto::hashPin(u"2468"_s, 1000));
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.key, b.key);
    EXPECT_EQ(a.salt.size(), 16);
    EXPECT_TRUE(TestUtil::await(AppLockCrypto::verifyPin(u"2468"_s, a.toText())));
    EXPECT_TRUE(TestUtil::await(AppLockCrypto::verifyPin(u"2468"_s, b.toText())));
    EXPECT_FALSE(TestUtil::await(AppLockCrypto::verifyPin(u"2469"_s, a.toText())));
    // The stored text carries scheme, rounds, salt and key, separated by dollar signs, so it can
    // be checked later whatever the current round count is.
    EXPECT_TRUE(a.toText().startsWith(u"pbkdf2-sha256$1000$"_s));
    EXPECT_EQ(AppLockCrypto::kDefaultIterations, 600'000) << "the app's own rounds stay slow";
    // Damaged texts must count as no match rather than fail: an empty one, a malformed salt, zero
    // rounds without a key, a key cut short and an unknown scheme.
    for (const QString &damaged : {u""_s, u"pbkdf2-sha256$1000$!!$abc"_s, u"pbkdf2-sha256$0$c2FsdA==$"_s,
                                   a.toText().chopped(4), u"hmac$1$a$b"_s})
        EXPECT_FALSE(TestUtil::await(AppLockCrypto::verifyPin(u"2468"_s, damaged))) << damaged.toStdString();
    // HMAC-SHA256("1234") keyed with "saltsaltsaltsalt".
    const QString salt = QString::fromLatin1(QByteArray("saltsaltsaltsalt").toBase64());
    const QString hash = u"qaZdPq99fgpYY281rK3AtoPgjGehyiVRumfFVbKkcDU="_s;
    EXPECT_TRUE(AppLockCrypto::verifyLegacyPin(u"1234"_s, salt, hash));
    EXPECT_FALSE(AppLockCrypto::verifyLegacyPin(u"1235"_s, salt, hash));
    // A salt that isn't valid base64 is refused even with the right PIN.
    EXPECT_FALSE(AppLockCrypto::verifyLegacyPin(u"1234"_s, u"%%%"_s, hash));
    EXPECT_FALSE(AppLockCrypto::constantTimeEquals("abc", "abcd"));
}

TEST_F(AppLockPin, TheVerifierLivesInTheSecureStoreNotInThePreferences)
{
    enable(u"739164"_s, 6);
    EXPECT_TRUE(lock().isEnabled());
    EXPECT_FALSE(lock().isLocked()) << "setting a PIN unlocks";
    ASSERT_TRUE(keys->entries().contains(AppLockService::verifierEntry()));
    // Reads the raw file instead of asking Preferences, so anything that leaked under any key
    // would show up.
    QFile file(prefsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains("739164"));
    EXPECT_FALSE(stored.contains("pbkdf2"));
    EXPECT_FALSE(stored.contains("app_lock.salt"));
    EXPECT_FALSE(stored.contains("app_lock.hash"));

    restart();
    EXPECT_TRUE(lock().isLocked()) << "a restart with the lock on starts locked";
    EXPECT_EQ(lock().pinLength(), 6);
    // After the restart this works only if the verifier came back from the secure store.
    EXPECT_TRUE(TestUtil::await(lock().verifyPin(u"739164"_s)));
    EXPECT_FALSE(TestUtil::await(lock().verifyPin(u"739165"_s)));
    EXPECT_FALSE(TestUtil::await(lock().verifyPin(u"7391"_s))) << "the wrong length is a wrong PIN";
    // catchFailure turns the failed task into its message, so that it can be compared.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(lock().enable(u"12a4"_s, 4))), u"Invalid PIN"_s);
    // Turning the lock off needs the PIN, and a wrong one leaves everything as it was. The right
    // one also removes the verifier from the secure store.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(lock().disable(u"000000"_s))), u"wrong_pin"_s);
    EXPECT_TRUE(lock().isEnabled());
    TestUtil::await(lock().disable(u"739164"_s));
    EXPECT_FALSE(lock().isEnabled());
    EXPECT_FALSE(keys->entries().contains(AppLockService::verifierEntry()));
    restart();
    EXPECT_FALSE(lock().isLocked());
}

TEST_F(AppLockPin, LockoutCountsSurvivesRestartsAndIgnoresTheWallClock)
{
    enable(u"1357"_s);
    // Four failures are free; the fifth starts a lockout of 30 s.
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(unlock(u"0000"_s));
    EXPECT_FALSE(lock().isLockoutActive());
    EXPECT_FALSE(unlock(u"0000"_s));
    EXPECT_TRUE(lock().isLockoutActive());
    EXPECT_EQ(lock().lockoutRemainingMs(), 30'000);
    EXPECT_FALSE(unlock(u"1357"_s)) << "the right PIN is refused during a lockout";
    EXPECT_EQ(lock().failedAttempts(), 5) << "an attempt during a lockout is not counted";

    // Restart, and the wall clock moved a day ahead: the boot clock still says 20 s are left.
    clocks.boot += 10'000;
    // 30 s less the 10 s on the boot clock leaves 20 s. By the wall clock the lockout would be
    // long over, so a user could end it by changing the date.
    clocks.wall = clocks.wall.addDays(1);
    restart();
    EXPECT_TRUE(lock().isLockoutActive());
    EXPECT_EQ(lock().failedAttempts(), 5);
    EXPECT_EQ(lock().lockoutRemainingMs(), 20'000);

    clocks.advance(20'000);
    EXPECT_FALSE(lock().isLockoutActive());
    // The count goes on from 5 after a lockout instead of starting over, so the next lockout comes
    // with the tenth failure.
    EXPECT_FALSE(unlock(u"0000"_s)) << "6th";
    EXPECT_FALSE(lock().isLockoutActive());
    for (int i = 7; i <= 10; ++i)
        EXPECT_FALSE(unlock(u"0000"_s));
    EXPECT_TRUE(lock().isLockoutActive()) << "10th";

    // After a reboot only the wall clock is left; turned back, it cannot lengthen the lockout.
    clocks.bootId = u"boot-b"_s;
    clocks.boot = 1000;
    clocks.wall = clocks.wall.addDays(-3);
    restart();
    EXPECT_TRUE(lock().isLockoutActive());
    // The old boot time means nothing after a reboot, so only an upper limit is checked: never
    // more than a full lockout, even with the wall clock three days back.
    EXPECT_LE(lock().lockoutRemainingMs(), 30'000);
    clocks.advance(30'000);
    EXPECT_TRUE(unlock(u"1357"_s));
    // Only the right PIN clears the count, and the zero has to be stored as well, which the
    // restart checks.
    EXPECT_EQ(lock().failedAttempts(), 0);
    restart();
    EXPECT_EQ(lock().failedAttempts(), 0);
    EXPECT_FALSE(lock().isLockoutActive());
}

TEST_F(AppLockPin, RelockTimeGraceAndExternalPrompts)
{
    enable(u"1357"_s);
    lock().updateTimeout(60);
    // Steps past the short grace that follows an unlock; setting the PIN counts as one.
    clocks.advance(5000);
    lock().handleLifecycle(AppLifecycleState::hidden);
    EXPECT_TRUE(lock().isCovered());
    clocks.advance(30'000);
    lock().handleLifecycle(AppLifecycleState::paused); // a later departure keeps the first time
    // 30 s and 29 s make 59 s away, one second short of the relock time.
    clocks.advance(29'000);
    lock().handleLifecycle(AppLifecycleState::resumed);
    EXPECT_FALSE(lock().isLocked()) << "59 s away";
    EXPECT_FALSE(lock().isCovered());

    lock().handleLifecycle(AppLifecycleState::hidden);
    // Setting the wall clock back an hour changes nothing on the boot clock.
    clocks.wall = clocks.wall.addSecs(-3600);
    // Only the boot clock moves on, by exactly the relock time, while the wall clock lies an hour
    // back.
    clocks.boot += 60'000;
    lock().handleLifecycle(AppLifecycleState::resumed);
    EXPECT_TRUE(lock().isLocked()) << "60 s away";

    ASSERT_TRUE(unlock(u"1357"_s));
    lock().updateTimeout(0);
    // Relock time 0 would normally lock on this return; the unlock just before is what prevents
    // it.
    lock().handleLifecycle(AppLifecycleState::hidden); // within the unlock grace
    clocks.advance(5000);
    lock().handleLifecycle(AppLifecycleState::resumed);
    EXPECT_FALSE(lock().isLocked());

    // Between begin and end, leaving and returning is put down to the lock's own prompt. The same
    // pair of calls after the end does lock.
    lock().beginExternalAuth();
    lock().handleLifecycle(AppLifecycleState::hidden);
    lock().handleLifecycle(AppLifecycleState::resumed);
    lock().endExternalAuth();
    EXPECT_FALSE(lock().isLocked()) << "a prompt of the lock itself never relocks";
    lock().handleLifecycle(AppLifecycleState::hidden);
    lock().handleLifecycle(AppLifecycleState::resumed);
    EXPECT_TRUE(lock().isLocked()) << "relock time 0 asks on every return";
}

TEST_F(AppLockPin, RecoveryGrantOnlyForTheBoundAccount)
{
    enable(u"1357"_s);
    // Both values arrive with spaces around them and are stored trimmed.
    lock().bindRecoveryIfUnlocked(u" me@example.com "_s, u" uid-1 "_s);
    EXPECT_EQ(lock().recoveryUid(), u"uid-1"_s);
    EXPECT_EQ(lock().recoveryEmail(), u"me@example.com"_s);
    restart();
    // The restart left the app locked. If binding worked now, whoever holds the locked device
    // could tie it to their own account.
    lock().bindRecoveryIfUnlocked(u"other@example.com"_s, u"uid-2"_s);
    EXPECT_EQ(lock().recoveryUid(), u"uid-1"_s) << "binding while locked changes nothing";

    // Setting a new PIN this way needs a grant first; the failure names what is missing.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(lock().resetPinAfterRecovery(u"2468"_s, 4))), u"no_recovery"_s);
    EXPECT_FALSE(lock().grantRecoverySession(u"uid-2"_s)) << "another account gets no grant";
    // An empty id must not pass as a match either.
    EXPECT_FALSE(lock().grantRecoverySession(QString()));
    EXPECT_FALSE(lock().hasRecoveryGrant());
    EXPECT_TRUE(lock().grantRecoverySession(u"uid-1"_s));

    // The grant survives a restart until it runs out.
    clocks.advance(14 * 60'000);
    // Fourteen minutes later a fresh process still finds the grant, so it is stored and not just
    // kept in memory.
    restart();
    EXPECT_TRUE(lock().hasRecoveryGrant());
    // The reset uses up the grant and unlocks the app in one step, so a second reset would need a
    // new grant.
    TestUtil::await(lock().resetPinAfterRecovery(u"2468"_s, 4));
    EXPECT_FALSE(lock().isLocked());
    EXPECT_FALSE(lock().hasRecoveryGrant());
    EXPECT_EQ(lock().recoveryUid(), u"uid-1"_s) << "a new PIN keeps the recovery binding";
    EXPECT_TRUE(TestUtil::await(lock().verifyPin(u"2468"_s)));
}

TEST_F(AppLockPin, AnOlderVerifierInThePreferencesMovesToTheSecureStore)
{
    // Lays down the older storage form by hand: the enabled flag, the salt and the hash of PIN
    // 1234, the same pair that the crypto test checks.
    prefs->setBool(u"app_lock.enabled"_s, true);
    prefs->setString(u"app_lock.salt"_s, QString::fromLatin1(QByteArray("saltsaltsaltsalt").toBase64()));
    prefs->setString(u"app_lock.hash"_s, u"qaZdPq99fgpYY281rK3AtoPgjGehyiVRumfFVbKkcDU="_s);
    restart();
    ASSERT_TRUE(lock().isLocked());
    EXPECT_FALSE(unlock(u"4321"_s));
    EXPECT_TRUE(unlock(u"1234"_s));
    // Once the right PIN has opened the app, the verifier is in the secure store and both old keys
    // are gone.
    EXPECT_TRUE(keys->entries().contains(AppLockService::verifierEntry()));
    EXPECT_FALSE(prefs->contains(u"app_lock.salt"_s));
    EXPECT_FALSE(prefs->contains(u"app_lock.hash"_s));
    restart();
    EXPECT_TRUE(lock().isLocked());
    // With the old keys removed, only the moved verifier can have accepted this PIN.
    EXPECT_TRUE(unlock(u"1234"_s));
}

// The lock screen end to end: wrong PINs until the lockout, a restart of the app
// state, and the right PIN once the lockout has run out.
TEST_F(AppLockPin, UnlockScreenWrongPinsLockoutRestartAndUnlock)
{
    enable(u"2580"_s);
    restart();
    // There is no confirm button: the last digit starts the check, so the helper waits until the
    // screen is no longer busy.
    auto typePin = [](AppLockUnlockModel &screen, const QString &pin) {
        for (QChar c : pin)
            screen.pressDigit(QString(c));
        return QTest::qWaitFor([&] { return !screen.busy(); });
    };
    {
        // This screen ends with its block, before the restart, so no old model watches the service
        // while its state is replaced.
        AppLockUnlockModel screen;
        EXPECT_EQ(screen.title(), u"Parvel is locked"_s);
        for (int i = 1; i <= 4; ++i) {
            ASSERT_TRUE(typePin(screen, u"1111"_s));
            EXPECT_EQ(screen.subtitle(), u"Wrong PIN. Try again."_s);
            EXPECT_TRUE(screen.error());
            // A wrong PIN empties the field, so the next attempt starts with its first digit.
            EXPECT_TRUE(screen.value().isEmpty());
        }
        ASSERT_TRUE(typePin(screen, u"1111"_s));
        EXPECT_EQ(screen.subtitle(), u"Too many attempts. Try again in 30s."_s);
        EXPECT_FALSE(screen.inputEnabled());
        screen.pressDigit(u"2"_s);
        EXPECT_TRUE(screen.value().isEmpty()) << "the keypad is off during a lockout";
        // Without a bound account, asking for recovery leaves the user on the PIN step.
        screen.forgotPin();
        EXPECT_EQ(screen.step(), u"pin"_s);
    }
    clocks.advance(12'000);
    restart();
    ASSERT_TRUE(lock().isLocked());
    // A newly made screen takes the remaining time from the service: 30 s less 12 s is 18 s.
    AppLockUnlockModel screen;
    EXPECT_EQ(screen.subtitle(), u"Too many attempts. Try again in 18s."_s);
    clocks.advance(18'000);
    // The test clock has already jumped to the end of the lockout. The screen learns of it at its
    // own next tick, which runs in real time, hence the wait.
    QSignalSpy ticks(&screen, &AppLockPinEntry::changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() > 0; }, 3000)) << "the countdown ends by itself";
    EXPECT_TRUE(screen.inputEnabled());
    EXPECT_TRUE(screen.hint().startsWith(u"You aren’t signed in."_s));
    ASSERT_TRUE(typePin(screen, u"2580"_s));
    EXPECT_FALSE(lock().isLocked());
    EXPECT_EQ(lock().failedAttempts(), 0);
}

TEST_F(AppLockPin, ForgotPinFollowsTheRecoveryStatus)
{
    enable(u"2580"_s);
    restart();
    {
        AppLockUnlockModel screen;
        // Nothing was bound before the lock came on, so there is no way to recover and the screen
        // says so.
        screen.forgotPin();
        EXPECT_EQ(screen.step(), u"pin"_s);
        EXPECT_EQ(screen.subtitle(), u"PIN recovery isn’t set up. You’ll need this PIN, or reinstall Parvel."_s);
    }
    // Bound to uid-1 while unlocked, then locked again.
    ASSERT_TRUE(unlock(u"2580"_s));
    lock().bindRecoveryIfUnlocked(u"me@example.com"_s, u"uid-1"_s);
    restart();
    std::optional<AppLockRecoveryIdentity> identity = AppLockRecoveryIdentity{
        .uid = u"uid-2"_s, .email = u"other@example.com"_s, .emailVerified = true, .lastSignInTime = clocks.wall};
    // The lambda refers to the local variable, so changing identity further down alters what the
    // open screen sees.
    AppLockUnlockModel::setIdentitySource([&] { return identity; });
    AppLockUnlockModel screen;
    EXPECT_TRUE(screen.showSignIn());
    EXPECT_EQ(screen.hint(), u"This PIN is tied to me@example.com. Sign in with that account to recover it."_s);
    screen.forgotPin();
    EXPECT_EQ(screen.step(), u"signIn"_s) << "another account must sign in first";
    EXPECT_FALSE(lock().hasRecoveryGrant());
    screen.backToPin();

    // Now the id matches, the email is verified and the sign-in is fresh, so the same call goes
    // straight on to a new PIN and records the grant.
    identity->uid = u"uid-1"_s;
    identity->lastSignInTime = QDateTime::currentDateTime();
    screen.forgotPin();
    ASSERT_EQ(screen.step(), u"newPin"_s);
    EXPECT_TRUE(lock().hasRecoveryGrant());
    // A new PIN is typed twice. The second entry differs, so both are dropped and the entry starts
    // over.
    for (const char *pin : {"1111", "2222"})
        for (char c : std::string(pin))
            screen.pressDigit(QString(QChar(c)));
    EXPECT_EQ(screen.subtitle(), u"PINs didn’t match. Try again."_s);
    EXPECT_TRUE(screen.showLengthChoice());
    screen.chooseLength(6);
    // The first round enters the six digits and the second confirms them; saving then starts
    // without a further step.
    for (int round = 0; round < 2; ++round)
        for (char c : std::string("123456"))
            screen.pressDigit(QString(QChar(c)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lock().isLocked(); }));
    EXPECT_EQ(lock().pinLength(), 6);
    EXPECT_TRUE(TestUtil::await(lock().verifyPin(u"123456"_s)));
}

TEST_F(AppLockPin, SheetsAndSettingsPage)
{
    // The setup model only collects a PIN and reports it; the lock itself is turned on later
    // through the settings page.
    AppLockSetupModel setup;
    QSignalSpy done(&setup, &AppLockSetupModel::completed);
    setup.setInitialLength(6);
    // Five of six digits are in when the length changes. They must not carry over into the four
    // digit entry.
    for (char c : std::string("12345"))
        setup.pressDigit(QString(QChar(c)));
    setup.chooseLength(4);
    EXPECT_TRUE(setup.value().isEmpty()) << "a new length starts over";
    setup.pressDigit(u"1"_s);
    setup.pressBackspace();
    // The second backspace meets an empty field and must do nothing.
    setup.pressBackspace();
    EXPECT_TRUE(setup.value().isEmpty());
    // Keys that don't stand for one digit are reported as not handled, so others can use them: a
    // letter, and a function key whose text is two characters.
    EXPECT_FALSE(setup.handleKey(Qt::Key_A, u"a"_s));
    EXPECT_FALSE(setup.handleKey(Qt::Key_F1, u"12"_s));
    // 9731 is typed twice, as entry and confirmation. Each digit goes in as a key press with the
    // matching key code and text.
    for (char c : std::string("97319731"))
        EXPECT_TRUE(setup.handleKey(Qt::Key_0 + (c - '0'), QString(QChar(c))));
    ASSERT_EQ(done.count(), 1);
    // The signal carries the length first, then the PIN.
    EXPECT_EQ(done.at(0).at(0).toInt(), 4);
    EXPECT_EQ(done.at(0).at(1).toString(), u"9731"_s);

    AppLockSettingsModel page;
    QSignalSpy toasts(&page, &AppLockSettingsModel::toast);
    EXPECT_EQ(page.recoverySubtitle(), u"Sign in so you can recover a lost PIN"_s);
    EXPECT_TRUE(page.showReinstallWarning());
    page.enableWith(u"9731"_s, 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.count() == 1; }));
    EXPECT_EQ(toasts.at(0).at(0).toString(), AppLocalizations::instance().text(u"appLockEnabledToast"_s));
    // The second argument of a toast is its kind: ok here, error for the failures below.
    EXPECT_EQ(toasts.at(0).at(1).toString(), u"ok"_s);
    EXPECT_TRUE(page.isEnabled());
    // The page writes through to the service: 300 seconds is stored there and shown as 5 minutes.
    page.setTimeout(300);
    EXPECT_EQ(lock().timeoutSeconds(), 300);
    EXPECT_EQ(page.timeoutLabel(), u"5 minutes"_s);
    EXPECT_EQ(page.timeoutChoices().size(), 6);

    AppLockPinSheetModel sheet;
    sheet.setSheetTitle(u"Enter current PIN"_s);
    QSignalSpy verified(&sheet, &AppLockPinSheetModel::verified);
    // The check may end before pressDigit returns on a busy machine, so the
    // wait is seen through the change notices rather than read afterwards.
    bool inputWaited = false;
    QObject::connect(&sheet, &AppLockPinSheetModel::changed, &sheet,
                     [&] { inputWaited = inputWaited || !sheet.inputEnabled(); });
    for (char c : std::string("1111"))
        sheet.pressDigit(QString(QChar(c)));
    EXPECT_TRUE(inputWaited) << "input waits for the check";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.busy(); }));
    EXPECT_EQ(sheet.subtitle(), u"Wrong PIN. Try again."_s);
    EXPECT_TRUE(sheet.value().isEmpty());
    for (char c : std::string("9731"))
        sheet.pressDigit(QString(QChar(c)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return verified.count() == 1; }));
    // Despite the wrong 1111 before it, this sheet adds nothing to the count that leads to a
    // lockout.
    EXPECT_EQ(lock().failedAttempts(), 0) << "checking the current PIN counts nothing";

    // A wrong PIN gives an error toast and leaves the lock on, so the next call can still turn it
    // off.
    page.disableWith(u"0000"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.count() == 2; }));
    EXPECT_EQ(toasts.at(1).at(0).toString(), u"Wrong PIN. Try again."_s);
    EXPECT_EQ(toasts.at(1).at(1).toString(), u"error"_s);
    page.disableWith(u"9731"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.count() == 3; }));
    EXPECT_EQ(toasts.at(2).at(0).toString(), AppLocalizations::instance().text(u"appLockDisabledToast"_s));
    EXPECT_FALSE(page.isEnabled());
}

// Without a keyring the verifier cannot be kept: turning the lock on fails with
// a message and changes nothing. A lock whose verifier cannot be read later
// neither counts PINs as wrong nor opens without one: it stays until the
// keyring answers again.
TEST_F(AppLockPin, WithoutAKeyringTheLockIsRefusedAndAnUncheckablePinKeepsTheAppLocked)
{
    AppLockSettingsModel page;
    QSignalSpy toasts(&page, &AppLockSettingsModel::toast);
    keys->setAvailable(false);
    page.enableWith(u"2580"_s, 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.count() == 1; }));
    EXPECT_EQ(toasts.at(0).at(0).toString(), AppLocalizations::instance().text(u"appLockNoSecretStore"_s));
    EXPECT_EQ(toasts.at(0).at(1).toString(), u"error"_s);
    // The refusal leaves no trace: neither the enabled flag nor the note on where the verifier
    // lives. Otherwise the next start would find a lock that no PIN can open.
    EXPECT_FALSE(lock().isEnabled());
    EXPECT_FALSE(prefs->contains(u"app_lock.enabled"_s));
    EXPECT_FALSE(prefs->contains(u"app_lock.verifier_in_secure_store"_s));
    // The keyring coming back later never receives the refused PIN.
    keys->setAvailable(true);
    // Gives the store a chance to write what it could not write before; the refused verifier must
    // not be among it.
    TestUtil::await(secrets->retryDegraded());
    EXPECT_FALSE(keys->entries().contains(AppLockService::verifierEntry()));
    restart();
    EXPECT_FALSE(lock().isLocked());

    // Changing the PIN without a keyring keeps the old one.
    enable(u"1111"_s);
    keys->setAvailable(false);
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(lock().enable(u"2222"_s, 4))), u"no_secret_store"_s);
    keys->setAvailable(true);
    // The old verifier has to survive the failed change, or the user would be locked out by both
    // PINs.
    EXPECT_TRUE(TestUtil::await(lock().verifyPin(u"1111"_s)));
    EXPECT_FALSE(TestUtil::await(lock().verifyPin(u"2222"_s)));

    struct Case {
        const char *name;
        bool keyringAnswers;
    };
    // Two ways to lose the verifier: the keyring holds it but doesn't answer, or it answers and
    // the entry is gone. Both must end in the same locked state.
    for (const Case c : {Case{"no keyring answers", false}, Case{"the keyring lost the entry", true}}) {
        SCOPED_TRACE(c.name);
        enable(u"2580"_s);
        // The next start meets a keyring without the verifier.
        auto fresh = std::make_unique<InMemorySecureStore>();
        if (!c.keyringAnswers) {
            // Copied from the old store while it still exists, since it is about to be replaced.
            for (auto it = keys->entries().begin(); it != keys->entries().end(); ++it)
                fresh->setEntry(it.key(), it.value());
        }
        fresh->setAvailable(c.keyringAnswers);
        // The borrowed pointer has to follow the new backend before that is moved away.
        keys = fresh.get();
        secrets->setBackend(std::move(fresh));
        restart();
        ASSERT_TRUE(lock().isLocked()) << "the lock stays on: the user chose it";
        EXPECT_TRUE(lock().verifierUnreadable());

        AppLockUnlockModel screen;
        EXPECT_TRUE(screen.verifierUnreadable());
        EXPECT_EQ(screen.subtitle(), AppLocalizations::instance().text(u"appLockKeyringUnreadable"_s));
        // Six tries, one more than the five that would start a lockout if they were counted.
        for (int i = 0; i < 6; ++i) {
            for (QChar digit : u"2580"_s)
                screen.pressDigit(QString(digit));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.busy(); }));
        }
        EXPECT_EQ(lock().failedAttempts(), 0) << "a PIN that cannot be checked is not a wrong PIN";
        EXPECT_FALSE(lock().isLockoutActive());
        EXPECT_TRUE(screen.inputEnabled());
        EXPECT_TRUE(lock().isLocked());

        // A PIN lock never opens without its PIN: asking the keyring again
        // while it still gives nothing leaves the app locked, also after a restart.
        screen.retryKeyring();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.busy(); }));
        EXPECT_TRUE(lock().isLocked());
        EXPECT_TRUE(lock().isEnabled());
        EXPECT_TRUE(screen.verifierUnreadable());
        restart();
        EXPECT_TRUE(lock().isLocked());
        // Makes the store writable again, so that the next case can enable a PIN in it.
        keys->setAvailable(true);
    }

    // Once the keyring answers again with the verifier, the PIN works and the way back is not offered.
    enable(u"2580"_s);
    keys->setAvailable(false);
    auto saved = keys->entries();
    auto fresh = std::make_unique<InMemorySecureStore>();
    // This time the store that refuses to answer does hold the verifier, so the lock can recover
    // once it is switched on.
    for (auto it = saved.begin(); it != saved.end(); ++it)
        fresh->setEntry(it.key(), it.value());
    fresh->setAvailable(false);
    keys = fresh.get();
    secrets->setBackend(std::move(fresh));
    restart();
    EXPECT_TRUE(lock().verifierUnreadable());
    keys->setAvailable(true);
    // "Try again" once the keyring is back: the PIN can be checked and opens the app.
    EXPECT_TRUE(TestUtil::await(lock().retryUnreadableVerifier()));
    EXPECT_TRUE(lock().isEnabled());
    EXPECT_FALSE(lock().verifierUnreadable());
    EXPECT_TRUE(unlock(u"2580"_s));
}
