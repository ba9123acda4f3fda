/*
 * Lets a coroutine ask the user something and sleep until the answer comes. Each dialog method
 * stores a question in its slot, emits a signal with the texts, and waits; the matching answer
 * method fills in the choice and wakes it. Each kind of question has its own slot holding at most
 * one, so a new one first ends its predecessor with -1. The blocking progress flag and the snack
 * bar only pass on signals.
 */
#include "screens/chat/ChatModelLoadPresenter.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/PendingOperation.h"

#include <QVariantList>

#include <cmath>

// One open question: the answer lands here, and `done` wakes the waiting task.
// Held by the task's frame as well, so it outlives a presenter that goes away.
struct ChatModelLoadPresenter::Question {
    std::shared_ptr<PendingOperation> done = std::make_shared<PendingOperation>();
    std::optional<int> answer;
};

// Shared so that the destroyed() handler can hold it too: that signal comes from ~QObject, when
// this class's own members are already gone.
struct ChatModelLoadPresenter::OpenQuestions {
    std::shared_ptr<Question> conflict;
    std::shared_ptr<Question> reload;
};

ChatModelLoadPresenter::ChatModelLoadPresenter(QObject *parent)
    : ModelLoadPresenter(parent), m_open(std::make_shared<OpenQuestions>())
{
    // Open questions are answered "none" once the presenter is going: from
    // destroyed(), when the settings owner's QPointer already reads null, so the
    // resumed owner never calls into a half-destroyed presenter.
    connect(this, &QObject::destroyed, [open = m_open] {
        finish(open->conflict, -1);
        finish(open->reload, -1);
    });
}

ChatModelLoadPresenter::~ChatModelLoadPresenter() = default;

bool ChatModelLoadPresenter::hasPendingQuestion() const
{
    return m_open->conflict || m_open->reload;
}

// Empties the slot before waking the waiter, so a question asked in response finds it free and is
// not wiped out afterwards. A second answer, or one with nothing open, does nothing.
void ChatModelLoadPresenter::finish(std::shared_ptr<Question> &slot, int answer)
{
    if (!slot) return;
    std::shared_ptr<Question> question = std::exchange(slot, nullptr);
    question->answer = answer;
    question->done->finish();
}

QString ChatModelLoadPresenter::formatTokenCount(qint64 tokens)
{
    // Units are 1024 tokens, with one decimal below 10240: 1000 gives "1000", 1536 gives "1.5K"
    // and 32768 gives "32K".
    if (tokens < 1024) return QString::number(tokens);
    if (tokens < 10240) return QString::number(double(tokens) / 1024.0, 'f', 1) + u'K';
    return QString::number(std::llround(double(tokens) / 1024.0)) + u'K';
}

QCoro::Task<std::optional<ModelLoadConflictAction>>
ChatModelLoadPresenter::showModelLoadParamsConflictDialog(LMStudioModel model, ModelLoadConfigDiff diff)
{
    finish(m_open->conflict, -1);
    auto question = std::make_shared<Question>();
    // The slot is filled before the signal goes out, so a handler that answers at once finds the
    // question there.
    m_open->conflict = question;
    AppLocalizations &l10n = AppLocalizations::instance();
    QVariantList rows;
    for (const ModelLoadParamMismatch &m : diff.mismatches)
        rows.append(QVariantMap{{QStringLiteral("label"), m.label},
                                {QStringLiteral("loaded"), m.loadedValue},
                                {QStringLiteral("wanted"), m.desiredValue}});
    const QString label = model.displayName();
    Q_EMIT conflictDialogRequested({{QStringLiteral("modelLabel"), label},
                                    {QStringLiteral("body"), l10n.format(QStringLiteral("loadParamsConflictBody"),
                                                                         {{QStringLiteral("modelName"), label}})},
                                    {QStringLiteral("rows"), rows}});
    co_await PendingOperation::wait(question->done, false);
    // `this` may be gone here: only the question is read.
    switch (question->answer.value_or(-1)) {
    case 0:
        co_return ModelLoadConflictAction::useExistingLoaded;
    case 1:
        co_return ModelLoadConflictAction::reloadWithParvelParams;
    case 2:
        co_return ModelLoadConflictAction::loadParallelWithParvelParams;
    // Covers -1, from a dismissed, replaced or abandoned question, and any number outside 0..2.
    default:
        co_return std::nullopt;
    }
}

QCoro::Task<bool> ChatModelLoadPresenter::showReloadModelForContextDialog(QString modelLabel,
                                                                          qint64 loadedContextLength,
                                                                          qint64 wantedContextLength)
{
    finish(m_open->reload, -1);
    auto question = std::make_shared<Question>();
    m_open->reload = question;
    AppLocalizations &l10n = AppLocalizations::instance();
    Q_EMIT reloadDialogRequested(
        {{QStringLiteral("title"), l10n.text(QStringLiteral("reloadModelForContextTitle"))},
         {QStringLiteral("body"),
          l10n.format(QStringLiteral("reloadModelForContextBody"),
                      {{QStringLiteral("modelName"), modelLabel},
                       {QStringLiteral("loadedContext"), formatTokenCount(loadedContextLength)},
                       {QStringLiteral("requestedContext"), formatTokenCount(wantedContextLength)}})}});
    co_await PendingOperation::wait(question->done, false);
    // Only 1 means reload; every other answer, including a replaced question, counts as no.
    co_return question->answer.value_or(-1) == 1;
}

void ChatModelLoadPresenter::answerConflict(int choice)
{
    finish(m_open->conflict, choice);
}

void ChatModelLoadPresenter::answerReload(int choice)
{
    finish(m_open->reload, choice);
}

void ChatModelLoadPresenter::showBlockingProgress()
{
    // A flag and not a counter: after two calls to show, a single hide ends the progress.
    if (m_blocking) return;
    m_blocking = true;
    Q_EMIT blockingProgressChanged();
}

void ChatModelLoadPresenter::hideBlockingProgress()
{
    if (!m_blocking) return;
    m_blocking = false;
    Q_EMIT blockingProgressChanged();
}

void ChatModelLoadPresenter::showSnackBar(const QString &messageKey)
{
    const QString text = AppLocalizations::instance().text(messageKey);
    // A key without a text is shown as it is, so the message is never blank unless the key is.
    Q_EMIT snackBarRequested(text.isEmpty() ? messageKey : text);
}
