/*
 * Backs four QML pieces: the changelog list, the update dialog, the publishing form and the sheet
 * for a user's roles. Entries from the changelog service become variant maps through one shared
 * helper, so list and dialog show the same fields. Work that waits runs in coroutines that hold a
 * QPointer to their model and test it after a wait before touching members, since QML may destroy
 * the model meanwhile. The test version, the preferences and the store addresses are statics
 * shared by all instances, so they have to be set before the calls that read them.
 */
#include "screens/community/ChangelogModels.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "screens/community/CommunityScreenSupport.h"
#include "services/community/ChangelogService.h"
#include "services/community/CommunityAdmin.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <exception>

using namespace CommunityScreenSupport;

namespace
{
// Hands out a reference to a function-local static, so the same call serves for reading and for
// assigning, and the string is built on first use.
QString &installedForTests()
{
    static QString version;
    return version;
}
// The pointer is not owned here: whoever sets it must keep the object alive, or set null again,
// before the next check or dismissal.
Preferences *&changelogPrefs()
{
    static Preferences *prefs = nullptr;
    return prefs;
}
// The index is not checked: 0 is the App Store address, 1 the Play Store address, and nothing else
// is valid.
QString &storeUrl(int which)
{
    static QString urls[2];
    return urls[which];
}
// The date is taken after converting to local time, so an entry created on Dec 29 at 23:30 UTC
// reads Dec 30 for a reader two hours ahead. A missing store address becomes an empty string,
// which the dialog's address check turns down.
QVariantMap changelogRow(const ChangelogEntry &e)
{
    const QString language = AppLocalizations::instance().localeName();
    return QVariantMap{
        {QStringLiteral("id"), e.id},
        {QStringLiteral("version"), e.version},
        {QStringLiteral("title"), e.title},
        {QStringLiteral("changes"), e.changes},
        {QStringLiteral("dateText"), ChangelogScreenModel::dateText(e.createdAt.toLocalTime().date(), language)},
        {QStringLiteral("appStoreUrl"), e.appStoreUrl.value_or(QString())}};
}
} // namespace

ChangelogScreenModel::ChangelogScreenModel(QObject *parent) : QObject(parent) {}

QString ChangelogScreenModel::dateText(const QDate &date, const QString &language)
{
    // The abbreviated month, the day and the year in the order and marks of the app's language.
    const QString code = language.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
    // Only the language part is kept: "de_DE" and "de-DE" both give "de". The locale supplies the
    // month names, the pattern only their order, so a language without its own branch gets its own
    // month names in the English order.
    const QLocale locale(code.isEmpty() ? QStringLiteral("en") : code);
    QString pattern = QStringLiteral("MMM d, yyyy");
    if (code == u"de")
        pattern = QStringLiteral("d. MMM yyyy");
    else if (code == u"fr" || code == u"es")
        pattern = QStringLiteral("d MMM yyyy");
    else if (code == u"ru")
        pattern = QStringLiteral("d MMM yyyy 'г.'");
    else if (code == u"zh")
        pattern = QStringLiteral("yyyy年M月d日");
    return locale.toString(date, pattern);
}

void ChangelogScreenModel::start()
{
    // Keeps a second call from subscribing twice. If the feed has been destroyed the QPointer is
    // null, and a new start fetches another.
    if (m_feed) return;
    m_canPublish = ChangelogService::isAdmin();
    m_feed = ChangelogService::getAllChangelogs(this);
    connect(m_feed, &ChangelogFeed::updated, this, &ChangelogScreenModel::changed);
    connect(m_feed, &ChangelogFeed::failed, this, &ChangelogScreenModel::changed);
    Q_EMIT changed();
}

// The error is tested before the value, so a feed that fails after delivering rows reports Error,
// although entries() still returns whatever rows it holds.
CommunityFeedState::State ChangelogScreenModel::state() const
{
    if (!m_feed) return CommunityFeedState::Loading;
    if (m_feed->error()) return CommunityFeedState::Error;
    if (!m_feed->hasValue()) return CommunityFeedState::Loading;
    return m_feed->entries().isEmpty() ? CommunityFeedState::Empty : CommunityFeedState::List;
}

QVariantList ChangelogScreenModel::entries() const
{
    QVariantList out;
    if (!m_feed) return out;
    for (const ChangelogEntry &e : m_feed->entries()) {
        out.append(changelogRow(e));
    }
    return out;
}

ChangelogDialogModel::ChangelogDialogModel(QObject *parent) : QObject(parent) {}

void ChangelogDialogModel::setInstalledVersionForTests(const QString &version)
{
    installedForTests() = version;
}

void ChangelogDialogModel::setPreferencesForTests(Preferences *preferences)
{
    changelogPrefs() = preferences;
}

bool ChangelogDialogModel::storeUrlAllowed(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

void ChangelogDialogModel::checkAtStart()
{
    runCheck(500);
}

// Waits up to twice, for the service and then for the delay, and tests the model after each wait.
// Without an entry nothing changes and no signal is sent. A delay of 0 skips the timer and shows
// the dialog right after the check.
QCoro::Task<void> ChangelogDialogModel::runCheck(int delayMs)
{
    QPointer<ChangelogDialogModel> self(this);
    std::function<QString()> installed;
    // Left as an empty function unless a test has set a version.
    if (!installedForTests().isEmpty()) installed = [] { return installedForTests(); };
    const std::optional<ChangelogEntry> entry =
        co_await ChangelogService::checkForNewChangelog(installed, changelogPrefs());
    if (!self || !entry) co_return;
    if (delayMs > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delayMs);
        co_await timer;
    }
    if (!self) co_return;
    // Entry and flag are both set before the single signal, so QML never sees the dialog shown
    // with the old entry.
    m_entry = changelogRow(*entry);
    m_shown = true;
    Q_EMIT changed();
}

void ChangelogDialogModel::notNow()
{
    ChangelogService::dismiss(m_entry.value(QStringLiteral("id")).toString(), changelogPrefs());
    m_shown = false;
    Q_EMIT changed();
}

// Dismisses first, so the dialog closes for good even when the address is refused. This relies on
// notNow() leaving m_entry filled, because the address is read from it afterwards.
QString ChangelogDialogModel::update()
{
    notNow();
    const QString url = m_entry.value(QStringLiteral("appStoreUrl")).toString().trimmed();
    if (!storeUrlAllowed(url)) return {};
    QDesktopServices::openUrl(QUrl(url));
    return url;
}

// Hides the dialog without telling the service, so the entry is not recorded as dismissed.
void ChangelogDialogModel::closeWithoutDismissing()
{
    m_shown = false;
    Q_EMIT changed();
}

ChangelogAdminFormModel::ChangelogAdminFormModel(QObject *parent) : QObject(parent) {}

QString ChangelogAdminFormModel::appStoreUrl() const
{
    return storeUrl(0);
}

QString ChangelogAdminFormModel::playStoreUrl() const
{
    return storeUrl(1);
}

// The matching properties are CONSTANT and send no signal, so call this before a form reads them.
void ChangelogAdminFormModel::setStoreUrls(const QString &appStore, const QString &playStore)
{
    storeUrl(0) = appStore;
    storeUrl(1) = playStore;
}

void ChangelogAdminFormModel::start()
{
    if (m_saving) return;
    m_lines = QStringList{QString()};
    m_versionError.clear();
    Q_EMIT changed();
}

void ChangelogAdminFormModel::addLine()
{
    m_lines.append(QString());
    Q_EMIT changed();
}

void ChangelogAdminFormModel::removeLine(int index)
{
    // The form keeps at least one line: with a single line left, or an index outside the list,
    // nothing is removed.
    if (m_lines.size() < 2 || index < 0 || index >= m_lines.size()) return;
    m_lines.removeAt(index);
    Q_EMIT changed();
}

void ChangelogAdminFormModel::setLine(int index, const QString &text)
{
    if (index < 0 || index >= m_lines.size()) return;
    // No signal on purpose of the bindings: changed() would make QML read the whole list again
    // while the user is typing. The text is picked up from m_lines when publishing.
    m_lines[index] = text;
}

void ChangelogAdminFormModel::publish(const QString &version, const QString &title, const QString &appStore,
                                      const QString &playStore)
{
    runPublish(version, title, appStore, playStore);
}

// The strings are taken by value because the coroutine outlives the call; references could dangle
// once it suspends.
QCoro::Task<void> ChangelogAdminFormModel::runPublish(QString version, QString title, QString appStore,
                                                      QString playStore)
{
    if (m_saving) co_return;
    if (version.trimmed().isEmpty()) {
        m_versionError = QStringLiteral("Required");
        Q_EMIT changed();
        co_return;
    }
    m_versionError.clear();
    m_saving = true;
    Q_EMIT changed();
    QStringList changes;
    // Blank lines are dropped and the rest trimmed: "Fix ", "", " Speed" become "Fix", "Speed".
    // The list may end up empty, as only the version is required. It is built before the wait, so
    // later edits do not alter what is sent.
    for (const QString &line : m_lines) {
        if (!line.trimmed().isEmpty()) changes.append(line.trimmed());
    }
    QPointer<ChangelogAdminFormModel> self(this);
    try {
        co_await ChangelogService::addChangelog(appStore.trimmed(), changes, playStore.trimmed(), title.trimmed(),
                                                version.trimmed());
        if (!self) co_return;
        // The form is opened again for the next entry: it must not stay busy.
        m_saving = false;
        Q_EMIT changed();
        Q_EMIT message(QStringLiteral("Changelog published!"), QStringLiteral("success"));
        Q_EMIT published();
        co_return;
    } catch (const std::exception &e) {
        if (!self) co_return;
        // The lines stay as they were, so the user can try again without retyping.
        m_saving = false;
        Q_EMIT changed();
        Q_EMIT message(QStringLiteral("Failed: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
    }
}

AdminUserManageModel::AdminUserManageModel(QObject *parent) : QObject(parent) {}

void AdminUserManageModel::setUserId(const QString &id)
{
    if (id == m_userId) return;
    m_userId = id;
    // Clears the previous user's roles at once, so they are not shown under the new id until
    // load() has run.
    m_moderator = m_experienced = false;
    Q_EMIT changed();
}

void AdminUserManageModel::load()
{
    runLoad();
}

QCoro::Task<void> AdminUserManageModel::runLoad()
{
    if (m_userId.isEmpty()) co_return;
    QPointer<AdminUserManageModel> self(this);
    CommunityAdminService profiles(*backend());
    const std::optional<CommunityUserProfile> profile = co_await profiles.getProfile(m_userId);
    if (!self) co_return;
    // An account without a profile counts as having neither role.
    m_moderator = profile && profile->isModerator;
    m_experienced = profile && profile->isExperiencedUser;
    Q_EMIT changed();
}

void AdminUserManageModel::setModerator(bool flag)
{
    runWrite(true, flag);
}

void AdminUserManageModel::setExperienced(bool flag)
{
    runWrite(false, flag);
}

// One write at a time; the flag picks which role is written. The switches are not changed ahead of
// the answer: after the write the profile is loaded again, so they show what is stored. Success
// and failure both reach the end, where busy is cleared.
QCoro::Task<void> AdminUserManageModel::runWrite(bool moderatorFlag, bool value)
{
    if (m_busy || m_userId.isEmpty()) co_return;
    QPointer<AdminUserManageModel> self(this);
    m_busy = true;
    Q_EMIT changed();
    try {
        CommunityAdminWrites writes(*backend());
        if (moderatorFlag)
            co_await writes.setModerator(m_userId, value);
        else
            co_await writes.setExperiencedUser(m_userId, value);
        if (!self) co_return;
        co_await runLoad();
        if (self) Q_EMIT message(l10nText("adminUserUpdated"), QStringLiteral("success"));
    } catch (const std::exception &e) {
        if (self) Q_EMIT message(errorText(e), QStringLiteral("error"));
    }
    if (!self) co_return;
    m_busy = false;
    Q_EMIT changed();
}

void AdminUserManageModel::copyUserId()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(m_userId);
}
