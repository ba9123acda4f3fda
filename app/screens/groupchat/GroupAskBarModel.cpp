/*
 * Drives the bar from two sources: the chat provider says whether a cycle runs and which turn mode
 * applies, and the settings decide which participants can be asked. The getters compute their
 * values afresh from the provider, and refresh() compares the four visible ones as a snapshot so
 * that the frequent changed signal of the provider reaches QML only when the bar would look
 * different. Requests go the other way, to the group chat engine, which owns the participant list;
 * edits read that list, replace one entry and hand it back.
 */
#include "screens/groupchat/GroupAskBarModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/groupchat/GroupParticipantEditorModel.h"
#include "services/composer/ImagePickerHelper.h"
#include "widgets/GlassToast.h"

#include <QUrl>

namespace
{
// The file URL of a stored avatar picture, or "" when it resolves to no file.
QString askChipAvatarSource(const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty()) return {};
    const std::optional<QString> file = ImagePickerHelper::resolveImagePathSync(*stored);
    return file ? QUrl::fromLocalFile(*file).toString() : QString();
}
} // namespace

GroupAskBarModel::GroupAskBarModel(QObject *parent) : QObject(parent) {}

void GroupAskBarModel::setChatProvider(ChatProvider *chat)
{
    if (m_chat == chat) return;
    // The old provider's two connections go first, otherwise its changes and pause messages would
    // still arrive here after the switch.
    QObject::disconnect(m_connection);
    QObject::disconnect(m_pausedConnection);
    m_chat = chat;
    if (chat) {
        m_connection = connect(chat, &ChatProvider::changed, this, &GroupAskBarModel::refresh);
        m_pausedConnection = connect(&chat->groupChat(), &GroupChatEngine::autonomousPaused, this, [] {
            GlassToast::instance().show(QStringLiteral("info"),
                                        AppLocalizations::instance().text(QStringLiteral("groupAutonomousPaused")));
        });
    }
    // The new provider may yield the same four values as the old one. Dropping the last snapshot
    // lets refresh() still emit changed, which is also the notify signal of chatProvider.
    m_shown.forget();
    refresh();
}

ChatProvider *GroupAskBarModel::chatProvider() const
{
    return m_chat;
}

void GroupAskBarModel::refresh()
{
    if (m_shown.changed({isVisible(), cycleRunning(), nudgeVisible(), chips()})) Q_EMIT changed();
}

bool GroupAskBarModel::manualMode() const
{
    return m_chat && m_chat->isGroupChat() && m_chat->groupTurnMode() == QLatin1String("manual");
}

bool GroupAskBarModel::cycleRunning() const
{
    return m_chat && m_chat->isAutonomousRunning();
}

bool GroupAskBarModel::isVisible() const
{
    return cycleRunning() || manualMode();
}

bool GroupAskBarModel::nudgeVisible() const
{
    // manualMode() is true only with a chat set, so it must stand before the dereference of
    // m_chat.
    return !cycleRunning() && manualMode() && m_chat->groupChat().showManualAskNudge();
}

QVariantList GroupAskBarModel::chips() const
{
    QVariantList out;
    if (cycleRunning() || !manualMode()) return out;
    QList<GroupChatParticipant> cast;
    try {
        cast = m_chat->groupChat().participants();
    } catch (const std::exception &) {
        return out; // the chat's banner says the list cannot be read
    }
    // Without a settings provider the ask check runs on default settings.
    const AppSettings settings = m_settings ? m_settings->settings() : AppSettings{};
    const bool nudge = nudgeVisible();
    for (const GroupChatParticipant &p : cast) {
        const bool disabled = m_chat->groupChat().isAskDisabled(p, settings);
        // With the nudge on, an askable participant gets disabled=false and highlighted=true, and
        // a disabled one is not highlighted. The color key is left out when the participant has
        // none.
        QVariantMap chip{{QStringLiteral("id"), p.id},
                         {QStringLiteral("name"), p.displayName},
                         {QStringLiteral("initial"),
                          p.displayName.isEmpty() ? QStringLiteral("?") : p.displayName.left(1).toUpper()},
                         {QStringLiteral("avatarSource"), askChipAvatarSource(p.avatarPath)},
                         {QStringLiteral("disabled"), disabled},
                         {QStringLiteral("highlighted"), nudge && !disabled}};
        if (p.color) chip.insert(QStringLiteral("color"), quint32(*p.color));
        out.append(chip);
    }
    return out;
}

void GroupAskBarModel::ask(const QString &participantId)
{
    if (!m_chat || !m_settings) return;
    m_chat->groupChat().triggerParticipantResponse(participantId, m_settings->settings());
}

// The participant is looked up by id in the current list, because it may have been removed since
// the chips were built.
bool GroupAskBarModel::editParticipant(GroupParticipantEditorModel *editor, const QString &participantId)
{
    if (!m_chat || !editor) return false;
    try {
        for (const GroupChatParticipant &p : m_chat->groupChat().participants()) {
            if (p.id != participantId) continue;
            editor->edit(p);
            return true;
        }
    } catch (const std::exception &) {
        // An unreadable list has its own banner; there is nothing to edit.
    }
    return false;
}

void GroupAskBarModel::storeEdited(GroupParticipantEditorModel *editor)
{
    if (!m_chat || !editor) return;
    const GroupChatParticipant edited = editor->result();
    QList<GroupChatParticipant> list;
    try {
        list = m_chat->groupChat().participants();
    } catch (const std::exception &) {
        return;
    }
    bool found = false;
    for (GroupChatParticipant &p : list)
        if (p.id == edited.id) {
            p = edited;
            found = true;
        }
    // When the edited id is no longer in the list nothing is stored, so a participant removed
    // meanwhile does not come back.
    if (found) m_chat->groupChat().updateGroupChatSettings(list);
}

void GroupAskBarModel::stop()
{
    if (m_chat) m_chat->stopGeneration();
}
