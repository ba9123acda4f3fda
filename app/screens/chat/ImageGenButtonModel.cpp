/*
 * Works out what the image button of one message shows, starts and cancels its picture jobs, and
 * sizes the editor in which a prompt is reviewed. The button's state is computed afresh from the
 * chat provider, the settings and the message id; only the last snapshot is kept, so that
 * refresh() can stay silent when nothing visible changed. prepare() tells the caller whether a
 * picture can be made and with which prompt, and generate() starts the job with the prompt it is
 * given. ImagePromptReviewModel is independent of the button and deals in heights only.
 */
#include "screens/chat/ImageGenButtonModel.h"

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace
{
constexpr int kPromptCut = 200;
} // namespace

ImageGenButtonModel::ImageGenButtonModel(QObject *parent) : QObject(parent) {}

void ImageGenButtonModel::setChatProvider(ChatProvider *provider)
{
    if (m_chat == provider) return;
    // Drops only the link made here; without this the former provider would go on triggering
    // refresh(). On the first call the handle is empty and nothing happens.
    disconnect(m_changed);
    m_chat = provider;
    if (provider) {
        m_changed = connect(provider, &ChatProvider::changed, this, &ImageGenButtonModel::refresh);
        // Not messagesChanged: that fires every frame while a reply streams, and the queue
        // notifies through changed() whenever a job starts, moves or ends.
    }
    inputsSet();
}

ChatProvider *ImageGenButtonModel::chatProvider() const
{
    return m_chat;
}

SettingsProvider *ImageGenButtonModel::settingsProvider() const
{
    return m_settings;
}

void ImageGenButtonModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    disconnect(m_settingsChanged);
    m_settings = provider;
    if (provider)
        m_settingsChanged = connect(provider, &SettingsProvider::changed, this, &ImageGenButtonModel::refresh);
    inputsSet();
}

void ImageGenButtonModel::setMessageId(const QString &id)
{
    if (m_messageId == id) return;
    m_messageId = id;
    inputsSet();
}

void ImageGenButtonModel::inputsSet()
{
    // New inputs announce themselves even if the values come out the same. The snapshot is still
    // recorded, so the next refresh() compares against the new message.
    m_shown.forget();
    m_shown.changed(shown());
    Q_EMIT inputsChanged();
    Q_EMIT changed();
}

ImageGenButtonModel::Shown ImageGenButtonModel::shown() const
{
    // A value the button shows has to be part of this snapshot, or refresh() would not announce a
    // change in it.
    return {ready(), face(), progress(), generatedImagePaths()};
}

void ImageGenButtonModel::refresh()
{
    if (m_shown.changed(shown())) Q_EMIT changed();
}

const ChatMessage *ImageGenButtonModel::message() const
{
    if (!m_chat || m_messageId.isEmpty()) return nullptr;
    // From the newest back: every reply on screen asks again each time the engine
    // notifies (each streamed chunk), and those replies are mostly the newest ones.
    const QList<ChatMessage> &messages = m_chat->currentMessages();
    const auto it =
        std::find_if(messages.crbegin(), messages.crend(), [&](const ChatMessage &m) { return m.id == m_messageId; });
    // The pointer aims into the provider's list, so use it at once and do not keep it across a
    // change of messages.
    return it == messages.crend() ? nullptr : &*it;
}

bool ImageGenButtonModel::ready() const
{
    const ChatMessage *msg = message();
    SettingsProvider *settings = m_settings.data();
    if (!msg || !settings) return false;
    // Asks for the settings that apply to this message, which may differ from the plain ones.
    return m_chat->images().settingsForImageGeneration(settings->settings(), *msg).isImageGenReady();
}

ImageGenButtonModel::Face ImageGenButtonModel::face() const
{
    if (!m_chat || m_messageId.isEmpty()) return Face::Generate;
    const ChatMessage *msg = message();
    return faceFor(m_chat->images().isImageGeneratingFor(m_messageId), m_chat->images().isImageGenQueued(m_messageId),
                   m_chat->images().imageGenProgressFor(m_messageId), msg && !msg->allGeneratedImagePaths().isEmpty());
}

double ImageGenButtonModel::progress() const
{
    if (!m_chat || m_messageId.isEmpty()) return 0;
    const double p = m_chat->images().imageGenProgressFor(m_messageId);
    // NaN would pass through clamp() unchanged, so it is caught first.
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

QStringList ImageGenButtonModel::generatedImagePaths() const
{
    const ChatMessage *msg = message();
    return msg ? msg->allGeneratedImagePaths() : QStringList{};
}

ImageGenButtonModel::Face ImageGenButtonModel::faceFor(bool generating, bool queued, double progress, bool hasPictures)
{
    // Queued and progress count only while a job exists; existing pictures matter only when there
    // is none.
    if (generating) {
        if (queued) return Face::Queued;
        // A progress that is not a number counts as "not started yet".
        return std::isfinite(progress) && progress >= 0.05 ? Face::Progress : Face::Generating;
    }
    return hasPictures ? Face::Regenerate : Face::Generate;
}

QString ImageGenButtonModel::labelFor(Face face, double progress)
{
    if (face == Face::Queued) return u"Queued..."_s;
    if (face == Face::Generating) return u"Generating..."_s;
    if (face == Face::Progress) {
        const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
        // Truncated, not rounded: 0.999 reads 99%, and 100% appears only at 1.
        return QString::number(static_cast<int>(std::trunc(p * 100))) + u'%';
    }
    // Generate and Regenerate have no text here.
    return {};
}

QString ImageGenButtonModel::promptFor(const QString &role, const QString &content,
                                       const std::optional<QString> &imagePrompt)
{
    // The user's own text is used whole, however long it is.
    if (role == u"user"_s) return content;
    // An empty stored prompt counts as none, and the message text is used instead.
    if (imagePrompt && !imagePrompt->isEmpty()) return *imagePrompt;
    if (content.size() <= kPromptCut) return content;
    // The cut counts UTF-16 units, but never leaves half of a surrogate pair behind.
    qsizetype cut = kPromptCut;
    // If a pair sits at positions 199 and 200, the cut moves from 200 to 199 and the whole pair is
    // left out.
    if (content.at(cut - 1).isHighSurrogate()) --cut;
    return content.left(cut);
}

QString ImageGenButtonModel::bannerTextFor(const QString &provider)
{
    if (provider == u"onDevice"_s)
        return u"No on-device SD checkpoint selected. Go to Settings → Image Generation and download/activate a model."_s;
    return u"No image generation server configured. Go to Settings → Image Generation to set the server URL."_s;
}

QVariantMap ImageGenButtonModel::prepare() const
{
    // Returned unchanged when the message or the settings are gone. The empty banner tells that
    // case from missing configuration, which fills it.
    QVariantMap out{{u"ready"_s, false}, {u"banner"_s, QString()}, {u"prompt"_s, QString()}, {u"review"_s, false}};
    const ChatMessage *msg = message();
    SettingsProvider *settings = m_settings.data();
    if (!msg || !settings) return out;
    const AppSettings effective = m_chat->images().settingsForImageGeneration(settings->settings(), *msg);
    if (!effective.isImageGenReady()) {
        out[u"banner"_s] = bannerTextFor(effective.imageGenProvider);
        return out;
    }
    out[u"ready"_s] = true;
    out[u"prompt"_s] = promptFor(msg->role, msg->content, msg->imagePrompt);
    out[u"review"_s] = effective.imageGenReviewPrompt;
    return out;
}

void ImageGenButtonModel::generate(const QString &prompt)
{
    const ChatMessage *msg = message();
    SettingsProvider *settings = m_settings.data();
    // The message is looked up again, as it may have gone since prepare(); then nothing starts.
    if (!msg || !settings) return;
    // The plain settings: the engine derives the message's effective ones itself.
    m_chat->images().generateImageForMessage(settings->settings(), *msg, prompt, settings);
}

void ImageGenButtonModel::cancel()
{
    if (m_chat && !m_messageId.isEmpty()) m_chat->images().cancelImageGeneration(m_messageId);
}

ImagePromptReviewModel::ImagePromptReviewModel(QObject *parent) : QObject(parent) {}

double ImagePromptReviewModel::lineHeight() const
{
    // A font size of zero or less falls back to 14, which gives a line of 18.9.
    return (m_fontSize > 0 ? m_fontSize : 14) * 1.35;
}

double ImagePromptReviewModel::available() const
{
    const double screen = std::max(0.0, m_screenHeight);
    // With a screen of 800, a keyboard of 300 and an inset of 24, 452 is left. The screen was
    // raised to at least 0 above, since clamp() needs its upper bound not to lie below the lower.
    return std::clamp(screen - m_keyboardHeight - 2 * verticalInset(), 0.0, screen);
}

double ImagePromptReviewModel::maxEditorHeight() const
{
    // On a screen too short for 48 units the room itself wins, so the bounds never cross.
    const double room = available();
    // A room of 400 gives 232, a room of 200 gives 48, and a room of 30 gives 30.
    return std::min(std::max(room - 168, 48.0), room);
}

double ImagePromptReviewModel::minEditorHeight() const
{
    // Capped by the maximum, so the clamps below get bounds in the right order.
    return std::min(heightForLines(3), maxEditorHeight());
}

double ImagePromptReviewModel::editorHeight() const
{
    // Clamped on each read while m_dragged is kept: a dragged height shrinks when the keyboard
    // takes room and returns when it closes. Without a drag the editor asks for six lines.
    return std::clamp(m_dragged.value_or(heightForLines(6)), minEditorHeight(), maxEditorHeight());
}

void ImagePromptReviewModel::dragBy(double delta)
{
    // A NaN would survive the clamp and stay in m_dragged.
    if (!std::isfinite(delta)) return;
    // Starts from the height on screen and stores a clamped result, so dragging past a bound
    // builds up no hidden distance to undo.
    m_dragged = std::clamp(editorHeight() + delta, minEditorHeight(), maxEditorHeight());
    Q_EMIT changed();
}

void ImagePromptReviewModel::reset()
{
    m_dragged.reset();
    Q_EMIT changed();
}
