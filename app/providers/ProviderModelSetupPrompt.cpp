#include "providers/ProviderModelSetupPrompt.h"

#include "providers/settings/SettingsProvider.h"

#include <qcoro/qcorosignal.h>

namespace
{
// The newest prompt wins: a window that opens later takes the questions.
QPointer<ProviderModelSetupPrompt> &currentSetupPrompt()
{
    static QPointer<ProviderModelSetupPrompt> prompt;
    return prompt;
}
} // namespace

ProviderModelSetupPrompt::ProviderModelSetupPrompt(QObject *parent) : QObject(parent)
{
    currentSetupPrompt() = this;
}

ProviderModelSetupPrompt::~ProviderModelSetupPrompt()
{
    // Nobody waits forever for a window that went away.
    if (m_pending) answer(false);
}

bool ProviderModelSetupPrompt::available()
{
    return !currentSetupPrompt().isNull();
}

QCoro::Task<bool> ProviderModelSetupPrompt::show(QPointer<SettingsProvider> settings)
{
    QPointer<ProviderModelSetupPrompt> prompt = currentSetupPrompt();
    if (!prompt || prompt->m_pending || !settings) co_return false;
    prompt->m_pending = true;
    Q_EMIT prompt->requested(settings.data());
    if (!prompt->m_pending) co_return prompt->m_lastAnswer; // answered inside the signal
    const bool confirmed = co_await qCoro(prompt.data(), &ProviderModelSetupPrompt::answered);
    co_return confirmed;
}

void ProviderModelSetupPrompt::answer(bool confirmed)
{
    if (!m_pending) return;
    m_pending = false;
    m_lastAnswer = confirmed;
    Q_EMIT answered(confirmed);
}
