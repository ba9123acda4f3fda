/*
 * Takes the draft from typing to a finished message and keeps the values QML shows in step with
 * the chat and the settings. Typed edits arrive in setDraftText; changes made by code go through
 * replaceText, which also tells the field. send copies the draft and the staged items and has
 * images turned into data URLs on a worker thread; finishSend then announces the message and
 * clears what it took, or leaves everything in place on an error. Provider signals pass through
 * refreshSettings and refreshContextForMessages, which compare with remembered values before
 * emitting.
 */
#include "widgets/composer/ComposerModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "models/AppSettings.h"
#include "models/ContextUsage.h"
#include "models/LMStudioModel.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/FailedMessages.h"
#include "providers/settings/SettingsProvider.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "widgets/composer/ComposerContextMeter.h"
#include "widgets/composer/MessageInputController.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <tuple>

using namespace Qt::StringLiterals;

ComposerModel::ComposerModel(QObject *parent) : QObject(parent)
{
    // The context line and the ring's tooltip are worded in the app's language.
    connect(&AppLocalizations::instance(), &AppLocalizations::languageChanged, this, &ComposerModel::contextChanged);
}

ComposerModel::~ComposerModel()
{
    // The QPointer reads null when the controller was destroyed first, so detach is called on a
    // living object.
    if (m_controller) m_controller->detach(this);
}

ChatProvider *ComposerModel::chatProvider() const
{
    return m_chat;
}

SettingsProvider *ComposerModel::settingsProvider() const
{
    return m_settings;
}

MessageInputController *ComposerModel::controller() const
{
    return m_controller;
}

void ComposerModel::setController(MessageInputController *controller)
{
    if (m_controller == controller) return;
    if (m_controller) m_controller->detach(this);
    m_controller = controller;
    if (m_controller) m_controller->attach(this);
    Q_EMIT inputsChanged();
}

void ComposerModel::setInitialImages(const QStringList &images)
{
    // The comparison is with the last list set, not with the staged images: setting [a] twice
    // stages a once, while [a], [], [a] stages it twice.
    if (images == m_initialImages) return;
    m_initialImages = images;
    Q_EMIT inputsChanged();
    if (images.isEmpty()) return;
    m_images.append(images);
    Q_EMIT stagedChanged();
    Q_EMIT initialImagesTaken();
}

void ComposerModel::setChatProvider(ChatProvider *chat)
{
    if (m_chat == chat) return;
    m_chat = chat;
    rewire();
}

void ComposerModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    m_settings = settings;
    rewire();
}

void ComposerModel::rewire()
{
    // The former providers' connections go first; otherwise a replaced chat that is still alive
    // would keep triggering refreshes here.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    if (m_chat) {
        m_connections.append(
            connect(m_chat, &ChatProvider::messagesChanged, this, &ComposerModel::refreshContextForMessages));
        m_connections.append(connect(m_chat, &ChatProvider::changed, this, &ComposerModel::refreshSettings));
    }
    if (m_settings) {
        m_connections.append(connect(m_settings, &SettingsProvider::changed, this, &ComposerModel::refreshSettings));
    }
    Q_EMIT inputsChanged();
    m_settingsShown.forget();
    refreshSettings();
}

void ComposerModel::setGenerating(bool generating)
{
    if (m_generating == generating) return;
    m_generating = generating;
    // The generating flag is no field of SettingsShown, so the gate could not see this change; the
    // signal is emitted directly instead.
    m_settingsShown.forget();
    Q_EMIT inputsChanged();
    Q_EMIT settingsChanged(); // chips disable while a reply is generated
}

void ComposerModel::setNarrow(bool narrow)
{
    if (m_narrow == narrow) return;
    m_narrow = narrow;
    m_settingsShown.forget();
    Q_EMIT inputsChanged();
    Q_EMIT settingsChanged();
}

void ComposerModel::setDraftText(const QString &text)
{
    if (m_text == text) return;
    // hasSendableContent is notified by stagedChanged, so its value is taken before the text
    // changes and the signal follows only a flip. With nothing staged, "" to "h" emits it, "h" to
    // "hi" does not, and neither does typing blanks into an empty draft.
    const bool sendableBefore = hasSendableContent();
    m_text = text;
    if (!m_text.isEmpty() && m_accessoriesRevealed) {
        m_accessoriesRevealed = false;
        Q_EMIT layoutChanged();
    }
    Q_EMIT textChanged();
    if (sendableBefore != hasSendableContent()) Q_EMIT stagedChanged();
    Q_EMIT contextChanged();
}

void ComposerModel::replaceText(const QString &text, int cursor)
{
    setDraftText(text);
    // Emitted even when setDraftText returned early on equal text, so the caret still moves. Typed
    // edits skip this signal, as the field already shows them.
    Q_EMIT textReplaced(text, cursor);
}

QVariantList ComposerModel::filesList() const
{
    QVariantList list;
    // Keeps the order of m_files, so a row's position in the list is the index removeFile expects.
    for (const FileAttachment &file : m_files) {
        list.append(QVariantMap{{u"name"_s, file.fileName},
                                {u"kind"_s, fileAttachmentTypeName(file.type)},
                                {u"typeLabel"_s, file.shownTypeName()},
                                {u"size"_s, file.fileSizeDisplay()}});
    }
    return list;
}

bool ComposerModel::hasSendableContent() const
{
    return !m_text.trimmed().isEmpty() || !m_images.isEmpty() || !m_files.isEmpty();
}

void ComposerModel::setBarsExpanded(bool expanded)
{
    if (m_barsExpanded == expanded) return;
    m_barsExpanded = expanded;
    Q_EMIT layoutChanged();
}

void ComposerModel::revealAccessories()
{
    if (m_accessoriesRevealed) return;
    m_accessoriesRevealed = true;
    Q_EMIT layoutChanged();
}

void ComposerModel::setNotice(const QString &notice)
{
    if (m_notice == notice) return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void ComposerModel::dismissNotice()
{
    setNotice(QString());
}

void ComposerModel::setBusy(bool preparing, bool attachBusy)
{
    // Both flags change under one signal; a caller that means to change one passes the other's
    // current value, as send does.
    if (m_preparing == preparing && m_attachBusy == attachBusy) return;
    m_preparing = preparing;
    m_attachBusy = attachBusy;
    Q_EMIT busyChanged();
}

AppSettings ComposerModel::effectiveSettings() const
{
    const AppSettings global = m_settings ? m_settings->settings() : AppSettings{};
    return m_chat ? m_chat->effectiveSettings().apply(global) : global;
}

QString ComposerModel::enterMode() const
{
    const QString behavior = effectiveSettings().enterKeyBehavior;
    // Any stored value other than "newline" counts as "send", so handleKey has just two cases.
    return behavior == u"newline" ? behavior : u"send"_s;
}

bool ComposerModel::legacyLayout() const
{
    // Reads the global settings alone; a chat's overrides do not reach the layout.
    return m_settings ? m_settings->settings().useLegacyComposer : AppSettings{}.useLegacyComposer;
}

bool ComposerModel::visionModelSelected() const
{
    const AppSettings s = effectiveSettings();
    // An on-device model reads pictures when its catalogue entry says so.
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(s.activeProviderKind))) {
        // The answer for an on-device model ends here: without a catalogue entry it is false, and
        // the provider's model list is not consulted.
        const std::optional<OnDeviceModel> model = OnDeviceLLMService::specForSettings(s);
        return model && model->supportsVision;
    }
    if (!s.selectedModel || s.selectedModel->isEmpty() || !m_settings) return false;
    if (const std::optional<LMStudioModel> model = m_settings->resolveLmStudioModel(s.selectedModel)) {
        return model->isVLM();
    }
    // Fallback when the id does not resolve. Two passes let an exact id anywhere in the list win
    // over an earlier entry that merely shares the friendly label, which is compared without
    // regard to case.
    const QString wanted = LMStudioModel::friendlyLabel(*s.selectedModel).toLower();
    for (const LMStudioModel &m : m_settings->availableModels()) {
        if (m.id == *s.selectedModel) return m.isVLM();
    }
    for (const LMStudioModel &m : m_settings->availableModels()) {
        if (LMStudioModel::friendlyLabel(m.id).toLower() == wanted) return m.isVLM();
    }
    return false;
}

bool ComposerModel::compacting() const
{
    return m_chat && m_chat->isCompacting();
}

ComposerModel::SettingsShown ComposerModel::settingsShown() const
{
    // Filled by position, so the order must follow the fields of SettingsShown; two swapped bools
    // would still compile.
    return {enterMode(),   legacyLayout(), visionModelSelected(), cameraAvailable(), compacting(),
            hasMcpTools(), desktopChips(), fullMcpBar(),          collapsedIcons(),  mcpSheetRows()};
}

void ComposerModel::refreshSettings()
{
    // Runs outside the gate because the context values are not in SettingsShown; it does its own
    // comparison and emits contextChanged itself.
    refreshContextBase();
    if (m_settingsShown.changed(settingsShown())) Q_EMIT settingsChanged();
}

ComposerModel::CountedMessages ComposerModel::countedMessages() const
{
    CountedMessages counted;
    if (!m_chat) return counted;
    for (const ChatMessage &m : m_chat->currentMessages()) {
        // Messages with a temporary id add nothing to the count, the length or the last id. Two
        // stored messages of 5 and 7 characters plus a temporary one give 2, 12 and the second
        // message's id.
        if (FailedMessages::isTempId(m.id)) continue;
        ++counted.count;
        counted.chars += m.content.size();
        counted.lastId = m.id;
    }
    return counted;
}

void ComposerModel::refreshContextForMessages()
{
    if (countedMessages() != m_counted) refreshContextBase();
}

void ComposerModel::refreshContextBase()
{
    // Copies of the three values, compared at the end, so a recount with the same outcome wakes no
    // binding.
    const auto before = std::tuple(m_contextBase, m_contextMax, m_loadedContext);
    m_counted = countedMessages();
    static const AppSettings noSettings;
    const AppSettings &global = m_settings ? m_settings->settings() : noSettings;
    const AppSettings effective = m_chat ? m_chat->effectiveSettings().apply(global) : global;
    // Cleared first, so a model that is not resolved or reports no loaded length does not keep the
    // previous model's value.
    m_loadedContext.reset();
    if (m_settings) {
        if (const std::optional<LMStudioModel> model = m_settings->resolveLmStudioModel(effective.selectedModel)) {
            if (model->loadedContextLength) m_loadedContext = *model->loadedContextLength;
        }
    }
    m_contextMax = ComposerContextMeter::maxContextLength(effective, m_loadedContext);
    // The draft adds its own estimate on top (see contextUsed), so the chat's
    // part is counted once per change of the chat, not per keystroke.
    m_contextBase = m_chat ? m_chat->contextUsage().count(QString(), global).total()
                           : ContextUsage::estimate(effective.effectiveSystemPrompt());
    if (std::tuple(m_contextBase, m_contextMax, m_loadedContext) != before) Q_EMIT contextChanged();
}

qint64 ComposerModel::contextUsed() const
{
    // The base was counted with an empty draft, so nothing is counted twice: a base of 1200 and a
    // draft estimated at 30 give 1230.
    return m_contextBase + (m_text.isEmpty() ? 0 : ContextUsage::estimate(m_text));
}

qint64 ComposerModel::contextMax() const
{
    return m_contextMax;
}

double ComposerModel::contextFraction() const
{
    return ComposerContextMeter::fraction(contextUsed(), m_contextMax);
}

int ComposerModel::contextBand() const
{
    return ComposerContextMeter::band(contextFraction());
}

QString ComposerModel::contextPercent() const
{
    return ComposerContextMeter::percentText(contextFraction());
}

QString ComposerModel::contextLine() const
{
    return l10nText("contextUsageLine", {{u"used"_s, ComposerContextMeter::groupedNumber(contextUsed())},
                                         {u"max"_s, ComposerContextMeter::groupedNumber(m_contextMax)}});
}

QString ComposerModel::contextTooltip() const
{
    return ComposerContextMeter::ringTooltip(contextFraction());
}

bool ComposerModel::contextLoadedKnown() const
{
    return m_loadedContext.has_value();
}

bool ComposerModel::showCompact() const
{
    return ComposerContextMeter::shouldShowCompactButton(contextFraction());
}

bool ComposerModel::handleKey(int key, int modifiers, bool autoRepeat)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // A held Enter does not send repeatedly, and during a reply the key is left unconsumed.
    if (autoRepeat || m_generating) return false;
    if (enterMode() == u"send" && !(modifiers & Qt::ShiftModifier)) {
        // The key counts as consumed even when send refuses, so Enter on an empty draft does not
        // fall through to the field.
        send();
        return true;
    }
    return false;
}

bool ComposerModel::send()
{
    if (!hasSendableContent() || m_generating) return false;
    // The images of an earlier send are still being read: a second send would
    // deliver the same message twice.
    if (m_preparing) return false;
    // Copies, because the draft and the strips can change before the worker is done; finishSend
    // removes items by comparing with these.
    const QString text = m_text.trimmed();
    const QStringList images = m_images;
    const QList<FileAttachment> files = m_files;
    if (images.isEmpty()) {
        finishSend(text, images, files, {});
        return true;
    }
    // Set before the work starts, so a second send, removeImage and removeFile are refused until
    // the result is in.
    setBusy(true, m_attachBusy);
    auto *watcher = new QFutureWatcher<QList<ImageDataUrlResult>>(this);
    // Connected before setFuture, so a conversion that ends at once is not missed. The watcher is
    // a child of this object, and the handler does not run once the composer is gone.
    connect(watcher, &QFutureWatcher<QList<ImageDataUrlResult>>::finished, this, [this, watcher, text, images, files] {
        const QList<ImageDataUrlResult> converted = watcher->result();
        watcher->deleteLater();
        setBusy(false, m_attachBusy);
        finishSend(text, images, files, converted);
    });
    // Runs on a pool thread and captures just the path list, never this, so no member is read off
    // the object's own thread.
    watcher->setFuture(QtConcurrent::run([images] {
        QList<ImageDataUrlResult> out;
        for (const QString &path : images)
            out.append(ImagePickerHelper::toDataUrl(path));
        return out;
    }));
    // True means the send was accepted; with images it can still end in a notice instead of a
    // message.
    return true;
}

void ComposerModel::finishSend(const QString &text, const QStringList &images, const QList<FileAttachment> &files,
                               const QList<ImageDataUrlResult> &converted)
{
    QStringList urls;
    for (const ImageDataUrlResult &r : converted) {
        // One failed image stops the whole message, even when those before it converted.
        if (!r.error.isEmpty()) {
            // Nothing is sent and nothing is cleared: the user can remove the
            // image and send again.
            setNotice(r.error);
            return;
        }
        urls.append(r.dataUrl);
    }
    Q_EMIT messageReady(text, urls, files);

    // Only what was sent leaves the strips: files dropped while the images
    // were read stay for the next message.
    for (const QString &path : images)
        m_images.removeOne(path);
    // Files are matched by id, not by position, since the list may have grown since the send
    // began.
    for (const FileAttachment &file : files) {
        m_files.removeIf([&file](const FileAttachment &f) { return f.id == file.id; });
    }
    setNotice(QString());
    replaceText(QString(), 0);
    // Needed for a message without text: replaceText then finds the draft already empty and emits
    // no stagedChanged, though the strips have changed.
    Q_EMIT stagedChanged();
    Q_EMIT focusReleased();
}

void ComposerModel::removeImage(int index)
{
    // Refused while a send is being prepared: that send holds its own copy of the list, so the
    // image would go out although the strip no longer showed it.
    if (m_preparing || index < 0 || index >= m_images.size()) return;
    m_images.removeAt(index);
    Q_EMIT stagedChanged();
}

void ComposerModel::removeFile(int index)
{
    if (m_preparing || index < 0 || index >= m_files.size()) return;
    m_files.removeAt(index);
    Q_EMIT stagedChanged();
}

void ComposerModel::setText(const QString &text)
{
    replaceText(text, int(text.size()));
    // Covers what setDraftText leaves alone: an empty text, or one equal to the current draft,
    // does not hide the accessories there.
    if (m_accessoriesRevealed) {
        m_accessoriesRevealed = false;
        Q_EMIT layoutChanged();
    }
}

void ComposerModel::compact()
{
    if (m_generating || compacting()) return;
    Q_EMIT compactRequested();
}
