/*
 * Takes a start request from QML, passes it to the launcher with the chat and speech language, and
 * turns the outcome into one signal. start() is the entry for QML and startNow() the coroutine
 * that does the work. The m_starting flag spans the launcher call, so a second request in that
 * time is dropped without a signal.
 */
#include "screens/transcription/TranscriptionLauncherModel.h"

#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "providers/transcription/TranscriptionLauncher.h"

#include <QDebug>

QObject *TranscriptionLauncherModel::chatProvider() const
{
    return m_chat.data();
}

void TranscriptionLauncherModel::setChatProvider(QObject *chat)
{
    // An object of another type casts to null, and a later start then ends in failed().
    m_chat = qobject_cast<ChatProvider *>(chat);
    Q_EMIT providersChanged();
}

QObject *TranscriptionLauncherModel::settingsProvider() const
{
    return m_settings.data();
}

void TranscriptionLauncherModel::setSettingsProvider(QObject *settings)
{
    m_settings = qobject_cast<SettingsProvider *>(settings);
    Q_EMIT providersChanged();
}

void TranscriptionLauncherModel::start(const QString &audioPath, const QString &optionsJson)
{
    startNow(audioPath, optionsJson);
}

// The strings are taken by value because the coroutine outlives the caller's references once it
// suspends.
QCoro::Task<void> TranscriptionLauncherModel::startNow(QString audioPath, QString optionsJson)
{
    if (m_starting || audioPath.isEmpty()) co_return;
    QPointer<TranscriptionLauncherModel> self(this);
    if (!m_chat) {
        Q_EMIT failed(QStringLiteral("Transcription is not available here."));
        co_return;
    }
    m_starting = true;
    Q_EMIT startingChanged();
    std::optional<TranscriptionOptions> options;
    // Blank text leaves the options empty instead of parsing them, so the launcher can tell "none
    // given" from a choice.
    if (!optionsJson.trimmed().isEmpty()) options = TranscriptionOptions::fromJsonText(optionsJson);
    const QString sttLanguage = m_settings ? m_settings->settings().voiceSttLanguage : QStringLiteral("en-US");
    TranscriptionLauncher::StartOutcome outcome = TranscriptionLauncher::StartOutcome::noConversation;
    QString failure;
    try {
        outcome = co_await TranscriptionLauncher::startTranscriptionFromFile(m_chat, audioPath, options, sttLanguage);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // The model may be destroyed during the await, so no member is touched before this check.
    if (!self) co_return;
    m_starting = false;
    Q_EMIT startingChanged();
    // An exception with an empty text still reaches the last branch, because outcome keeps its
    // noConversation start value.
    if (!failure.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Transcription not started: ") + failure;
        Q_EMIT failed(failure);
    } else if (outcome == TranscriptionLauncher::StartOutcome::modelMissing) {
        Q_EMIT modelRequired();
    } else if (outcome == TranscriptionLauncher::StartOutcome::started) {
        Q_EMIT started();
    } else {
        Q_EMIT failed(QStringLiteral("The transcription could not be added to a chat."));
    }
}
