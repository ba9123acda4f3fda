/*
 * Shows the active job's progress, but only while that job runs and belongs to the chat that is
 * open. The service and the chat provider both trigger refresh(), which works out the four shown
 * values afresh and emits changed() only when the gate reports a difference. No job data is cached
 * here: each getter asks the service again.
 */
#include "screens/transcription/TranscriptionProgressBannerModel.h"

#include "l10n/L10nText.h"
#include "providers/chat/ChatProvider.h"
#include "services/transcription/TranscriptionService.h"

#include <cmath>

TranscriptionProgressBannerModel::TranscriptionProgressBannerModel(QObject *parent) : QObject(parent)
{
    connect(&TranscriptionService::instance(), &TranscriptionService::changed, this,
            &TranscriptionProgressBannerModel::refresh);
}

void TranscriptionProgressBannerModel::refresh()
{
    if (m_shown.changed({shown(), label(), percentText(), progress()})) Q_EMIT changed();
}

QObject *TranscriptionProgressBannerModel::chatProvider() const
{
    return m_chat.data();
}

void TranscriptionProgressBannerModel::setChatProvider(QObject *chat)
{
    ChatProvider *provider = qobject_cast<ChatProvider *>(chat);
    if (m_chat == provider) return;
    // Drops the old provider's connections to this object, so its later changes no longer cause a
    // refresh.
    if (m_chat) m_chat->disconnect(this);
    m_chat = provider;
    if (m_chat) connect(m_chat, &ChatProvider::changed, this, &TranscriptionProgressBannerModel::refresh);
    // The gate compares four values and the provider is not among them, so a swap that leaves them
    // equal needs this to be announced.
    m_shown.forget();
    refresh();
}

bool TranscriptionProgressBannerModel::shown() const
{
    const std::optional<TranscriptionJob> job = TranscriptionService::instance().activeJob();
    if (!job || job->status != TranscriptionJobStatus::running || !m_chat) return false;
    const std::optional<ChatConversation> &open = m_chat->currentConversation();
    return open && job->conversationId == open->id;
}

QString TranscriptionProgressBannerModel::label() const
{
    const std::optional<TranscriptionJob> job = TranscriptionService::instance().activeJob();
    return job ? job->progressLabel.value_or(l10nText("transcriptionJobRunning")) : l10nText("transcriptionJobRunning");
}

double TranscriptionProgressBannerModel::progress() const
{
    const std::optional<TranscriptionJob> job = TranscriptionService::instance().activeJob();
    return job ? std::clamp(job->progress, 0.0, 1.0) : 0.0;
}

QString TranscriptionProgressBannerModel::percentText() const
{
    // Rounds to the nearest whole percent: 0.426 reads 43%, and 0.996 already reads 100% while the
    // job still runs.
    return QString::number(std::llround(progress() * 100)) + u'%';
}
