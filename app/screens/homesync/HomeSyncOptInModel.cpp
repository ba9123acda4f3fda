/*
 * Asks once whether home sync should be switched on, in two coroutines joined by a dialog.
 * offerNow checks the settings, awaits a preview of both sides, checks the settings again and
 * emits showDialog. answerNow hands the reply to the settings callback and, on a yes, awaits a
 * sync pass and reports its outcome through toast. A process-wide flag spans both halves, so an
 * offer that shows the dialog relies on a later answer to end the question.
 */
#include "screens/homesync/HomeSyncOptInModel.h"

#include "l10n/AppLocalizations.h"
#include "screens/homesync/HomeSyncScreenActions.h"
#include "services/homesync/HomeSyncService.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>
#include <exception>

namespace
{

// Not a member, so a second model instance cannot open another question while one is pending.
// While it is true, offerNow returns false at once.
bool optInShowing = false;

QString optInText(const QString &key)
{
    return AppLocalizations::instance().text(key);
}

} // namespace

HomeSyncOptInModel::HomeSyncOptInModel(QObject *parent) : QObject(parent) {}

HomeSyncService &HomeSyncOptInModel::service() const
{
    return m_service ? *m_service : HomeSyncService::instance();
}

bool HomeSyncOptInModel::isShowing()
{
    return optInShowing;
}

QString HomeSyncOptInModel::body() const
{
    switch (m_preview.kind()) {
    case HomeSyncPromptKind::both:
        // A host count that is absent is filled in as 0: with 12 local chats and no host figure,
        // the text gets phoneChats 12 and homeChats 0.
        return AppLocalizations::fill(optInText(QStringLiteral("homeSyncBodyBoth")),
                                      {{QStringLiteral("phoneChats"), m_preview.localConversations},
                                       {QStringLiteral("homeChats"), m_preview.hostConversations.value_or(0)}});
    case HomeSyncPromptKind::phoneOnly:
        return optInText(QStringLiteral("homeSyncBodyPhoneOnly"));
    case HomeSyncPromptKind::macOnly:
        return optInText(QStringLiteral("homeSyncBodyMacOnly"));
    case HomeSyncPromptKind::generic:
        break;
    }
    return optInText(QStringLiteral("homeSyncBodyGeneric"));
}

void HomeSyncOptInModel::offer()
{
    // A QCoro task starts at once and runs on after its handle is dropped, so this returns at the
    // first suspension and the result is discarded.
    offerNow();
}

void HomeSyncOptInModel::answer(bool enable)
{
    answerNow(enable);
}

QCoro::Task<bool> HomeSyncOptInModel::offerNow()
{
    const HomeSyncScreenActions &actions = HomeSyncScreenActions::current();
    // Nothing suspends between this test and raising the flag, so two offers on one thread cannot
    // both get through. Leaving here or at the next check keeps the flag down, and a later offer
    // can try again.
    if (optInShowing || !actions.settings) co_return false;
    const std::optional<AppSettings> before = actions.settings();
    if (!before || !HomeSyncService::shouldPrompt(*before)) co_return false;
    optInShowing = true;
    m_busy = true;
    Q_EMIT changed();
    const QPointer<HomeSyncOptInModel> guard(this);
    HomeSyncService &sync = service();
    HomeSyncPreview preview;
    bool previewed = true;
    try {
        preview = co_await sync._proPreview();
    } catch (const std::exception &error) {
        // No question this time; the next offer asks again.
        qWarning().noquote() << QStringLiteral("Home sync preview failed: ") + QString::fromUtf8(error.what());
        previewed = false;
    }
    // The flag outlives the model, so it is lowered even when the model was destroyed during the
    // wait; otherwise later offers would be refused. Members and signals are touched only behind
    // the guard.
    if (!guard || !previewed) {
        optInShowing = false;
        if (guard) {
            m_busy = false;
            Q_EMIT changed();
        }
        co_return false;
    }
    m_preview = preview;
    m_busy = false;
    Q_EMIT changed();
    // Switched on elsewhere meanwhile: no question.
    const std::optional<AppSettings> after = actions.settings ? actions.settings() : std::nullopt;
    // The first copy of the settings predates the wait, so the decision is made again on a fresh
    // one.
    if (!after || !HomeSyncService::shouldPrompt(*after)) {
        optInShowing = false;
        co_return false;
    }
    Q_EMIT showDialog();
    // The flag stays raised on this path, and answerNow lowers it.
    co_return true;
}

QCoro::Task<void> HomeSyncOptInModel::answerNow(bool enable)
{
    const HomeSyncScreenActions &actions = HomeSyncScreenActions::current();
    const QPointer<HomeSyncOptInModel> guard(this);
    // However the answer goes, the question is over: a later one may come.
    struct Closing {
        // Runs on each way out, including the early return after a failed store. On a yes that is
        // after the sync pass, so an offer made during the pass is still refused.
        ~Closing() { optInShowing = false; }
    } closing;
    try {
        if (actions.setHomeSyncEnabled) co_await actions.setHomeSyncEnabled(enable);
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("Home sync answer not stored: ") + QString::fromUtf8(error.what());
        if (guard) Q_EMIT toast(QString::fromUtf8(error.what()), QStringLiteral("error"));
        co_return;
    }
    if (enable) {
        m_busy = true;
        Q_EMIT changed();
        HomeSyncService &sync = service();
        // A pass can end without an exception and still not complete, so success is measured by
        // this counter: 4 before and 5 after is a success, 4 and 4 is reported as an error.
        const int completedBefore = sync.completedPasses();
        std::optional<QString> failure;
        try {
            co_await sync._proSyncNow();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (guard && failure) {
            m_busy = false;
            Q_EMIT changed();
            Q_EMIT toast(*failure, QStringLiteral("error"));
        } else if (guard) {
            m_busy = false;
            Q_EMIT changed();
            // The merged text only after a pass that ran and completed.
            const std::optional<QString> error = sync.lastError();
            const bool synced = sync.completedPasses() > completedBefore;
            if (synced)
                Q_EMIT toast(optInText(QStringLiteral("homeSyncMergedToast")), QStringLiteral("sync"));
            else
                Q_EMIT toast(error.value_or(QString::fromLatin1(HomeSyncService::kUnreachableText)),
                             QStringLiteral("error"));
        }
    }
}
