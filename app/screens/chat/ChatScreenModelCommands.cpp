// The chat screen's commands: sending and stopping, the header menu, message
// deletion and retry, voice mode, and the first-chat name card.
#include "screens/chat/ChatScreenModel.h"

#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/ScreenServices.h"
#include "screens/chat/ChatListScroll.h"
#include "screens/chat/ChatModelLoadPresenter.h"
#include "services/memory/MemoryService.h"
#include "services/storage/Preferences.h"
#include "widgets/composer/AudioSetupGate.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>

namespace
{
// Read by computeFirstChatName and written by skipFirstChatName. Changing the string loses the
// stored answers, so installations without a name would be asked again.
const QString kFirstChatNameAsked = QStringLiteral("first_chat_name_asked");
} // namespace

// ---------------------------------------------------------------------------
// Commands

void ChatScreenModel::send(const QString &text)
{
    // The trimmed copy serves only this test; the text is sent with its blanks intact.
    if (!m_chat || !m_settings || text.trimmed().isEmpty()) return;
    sendAsync(text);
}

void ChatScreenModel::sendComposed(const QString &text, const QStringList &imageUrls,
                                   const QList<FileAttachment> &files)
{
    if (!m_chat || !m_settings) return;
    // One of the three is enough: an image with no text goes through, while blank text with no
    // attachment is dropped.
    if (text.trimmed().isEmpty() && imageUrls.isEmpty() && files.isEmpty()) return;
    // Empty lists become nullopt, so the chat sees "no attachments" in one form only. Text with
    // one image passes nullopt for the files and a list of one for the images.
    sendAsync(text, files.isEmpty() ? std::nullopt : std::optional<QList<FileAttachment>>(files),
              imageUrls.isEmpty() ? std::nullopt : std::optional<QStringList>(imageUrls));
}

void ChatScreenModel::compact()
{
    if (m_chat && m_settings)
        m_chat->compaction().compactCurrentConversation(m_settings->settings(), m_settings, m_presenter);
}

// The parameters are taken by value because the callers return at the first suspension, after
// which references to their arguments could dangle.
QCoro::Task<> ChatScreenModel::sendAsync(QString text, std::optional<QList<FileAttachment>> files,
                                         std::optional<QStringList> imageUrls)
{
    QPointer<ChatScreenModel> self(this);
    // Reset before sending, so that the check after the wait reflects scrolling done in the
    // meantime.
    if (m_autoScroll) m_scroll->setState(false, false);
    co_await m_chat->sendMessage(text, m_settings->settings(), m_settings, m_presenter, std::move(files),
                                 std::move(imageUrls));
    // The send can outlast the screen; without this the members below would be read from a
    // destroyed object.
    if (!self) co_return;
    // Someone who scrolled away while the send was running is left where they are.
    if (m_autoScroll && !m_scroll->userScrolledAway()) Q_EMIT scrollToBottomRequested(true);
}

void ChatScreenModel::stop()
{
    if (m_chat) m_chat->stopGeneration();
}

void ChatScreenModel::selectMenuItem(const QString &id)
{
    // Also false when there is no chat provider, so entries that need a conversation are then
    // ignored without a message.
    const bool open = m_chat && m_chat->currentConversation();
    if (id == u"search") {
        Q_EMIT searchRequested();
    } else if (id == u"export") {
        // Export depends on there being messages, not merely on an open conversation.
        if (m_hasMessages) Q_EMIT dialogRequested(id);
    } else if (id == u"settings" || id == u"group_settings") {
        // A group chat's settings are the same dialog, with its group keys.
        if (open) Q_EMIT dialogRequested(QStringLiteral("settings"));
    } else if (id == u"customize" || id == u"gallery") {
        // These act on the open conversation.
        if (open) Q_EMIT dialogRequested(id);
    } else if (id == u"attach" || id == u"transcribe" || id == u"persona_generator") {
        Q_EMIT dialogRequested(id);
    } else if (id == u"app_settings") {
        Q_EMIT screenRequested(AppScreen::Settings);
    } else if (id == u"quick_support") {
        Q_EMIT screenRequested(AppScreen::FeatureRequests);
    }
}

void ChatScreenModel::deleteMessage(const QString &messageId)
{
    // Ignored while a message is being sent, as is a retry below.
    if (m_chat && !m_chat->isSendingMessage()) m_chat->editing().deleteSingleMessage(messageId);
}

void ChatScreenModel::retryMessage(const QString &messageId)
{
    if (!m_chat || !m_settings || m_chat->isSendingMessage()) return;
    m_chat->failedTurns().retryFailedMessage(messageId, m_settings->settings(), m_settings, m_presenter);
}

void ChatScreenModel::copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

void ChatScreenModel::requestVoiceMode(bool voice)
{
    if (!voice) {
        setVoiceMode(false);
        return;
    }
    // Turning on goes through the audio setup first. The second flag ignores further requests
    // while one is still waiting, so only one activation runs at a time.
    if (!m_voiceMode && !m_activatingVoice) activateVoiceModeAsync();
}

void ChatScreenModel::audioSetupFinished(const QString &result)
{
    if (m_audioGate) m_audioGate->answer(result);
}

void ChatScreenModel::setVoiceMode(bool on)
{
    if (m_voiceMode == on) return;
    // Must be taken before the field changes, since publishChanges works from this earlier state.
    const QList<QVariantList> before = published();
    m_voiceMode = on;
    publishChanges(before);
}

QCoro::Task<bool> ChatScreenModel::ensureAudioSetup()
{
    if (!m_settings) co_return false;
    // Created on first use and kept, so the signals are connected once. The model is its parent
    // and deletes it.
    if (!m_audioGate) {
        m_audioGate = new AudioSetupGate(this);
        connect(m_audioGate, &AudioSetupGate::audioSetupRequested, this, &ChatScreenModel::audioSetupRequested);
        connect(m_audioGate, &AudioSetupGate::notice, this, &ChatScreenModel::toastRequested);
    }
    co_return co_await m_audioGate->ensure(m_settings);
}

QCoro::Task<> ChatScreenModel::activateVoiceModeAsync()
{
    if (!m_settings) co_return;
    QPointer<ChatScreenModel> self(this);
    // Set before the wait, as this is what requestVoiceMode tests; it is lowered whether or not
    // the setup succeeded.
    m_activatingVoice = true;
    const bool ready = co_await ensureAudioSetup();
    if (!self) co_return;
    m_activatingVoice = false;
    if (ready) setVoiceMode(true);
}

// ---------------------------------------------------------------------------
// First chat name

void ChatScreenModel::computeFirstChatName(const AppSettings &s)
{
    // Asked once per installation while no name is set.
    if (!m_firstChatNameAsked && m_services && m_services->preferences) {
        try {
            // A key that was never written counts as not asked. Once the optional holds a value,
            // preferences are not read again by this method.
            m_firstChatNameAsked = m_services->preferences->getBool(kFirstChatNameAsked).value_or(false);
        } catch (...) {
            m_firstChatNameAsked = true; // unreadable preferences: never ask
        }
    }
    // Without preferences to remember the answer the card is never shown.
    m_askFirstChatName =
        m_firstChatNameAsked && !*m_firstChatNameAsked && s.preferredUserName.value_or(QString()).trimmed().isEmpty();
}

void ChatScreenModel::saveFirstChatName(const QString &name)
{
    const QString trimmed = name.trimmed();
    // A blank name changes nothing, so the card is not marked as answered either.
    if (trimmed.isEmpty() || !m_settings) return;
    m_settings->updatePreferredUserName(trimmed);
    // The thank-you is announced against what the screen showed before it.
    const QList<QVariantList> before = published();
    // Set before skipFirstChatName, which recomputes, so that the recomputation already finds the
    // name.
    m_savedFirstChatName = trimmed;
    skipFirstChatName();
    publishChanges(before);
    // Started last and not awaited; the name is taken by value, so the task keeps its own copy.
    rememberUserName(trimmed);
}

QCoro::Task<> ChatScreenModel::rememberUserName(QString name)
{
    // Not waited for, and a failed write is only a fact not remembered: the
    // name stays in the settings.
    try {
        co_await MemoryService::instance().upsertItem(QStringLiteral("Name is ") + name, QStringLiteral("personal"),
                                                      MemoryScope::global, std::nullopt);
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("First chat name not remembered: ") + QString::fromUtf8(error.what());
    }
}

void ChatScreenModel::skipFirstChatName()
{
    // Set in memory before the write, so the card stays away for this model's lifetime even if
    // saving fails.
    m_firstChatNameAsked = true;
    if (m_services && m_services->preferences) {
        try {
            m_services->preferences->setBool(kFirstChatNameAsked, true);
        } catch (...) {
            // Not saved: a later empty chat may ask again.
        }
    }
    recompute();
}
