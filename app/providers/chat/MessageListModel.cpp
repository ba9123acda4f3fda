/*
 * Mirrors the open chat's messages as rows, each joined with a mark telling whether its turn
 * failed. A sync rebuilds the whole target list and then either resets the model, when another
 * chat was opened, or lets the keyed base apply the difference. For a kept row that differs, the
 * base asks changedRoles which roles to announce, and an empty answer stands for all of them.
 * Views read the copies made at the last sync, not the live chat.
 */
#include "providers/chat/MessageListModel.h"

#include "providers/chat/ChatFailedTurns.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/OpenChat.h"
#include "services/imagegen/GeneratedImageInfo.h"

#include <QDateTime>
#include <QSet>

namespace
{
// Element by element: GCC 12 cannot compare an optional list of the message
// type inside that type's own comparison.
bool messageListSameVersions(const std::optional<QList<ChatMessage>> &a, const std::optional<QList<ChatMessage>> &b)
{
    if (a.has_value() != b.has_value()) return false;
    // The presence check above has passed, so a missing list here means both are missing, which
    // counts as equal.
    if (!a) return true;
    if (a->size() != b->size()) return false;
    for (qsizetype i = 0; i < a->size(); ++i)
        if (!(a->at(i) == b->at(i))) return false;
    return true;
}
} // namespace

MessageListModel::MessageListModel(const OpenChat &open, const ChatFailedTurns &failed, QObject *parent)
    : KeyedListModel<MessageListRow>(parent), m_open(open), m_failed(failed)
{
}

void MessageListModel::sync()
{
    cancelScheduledSync();
    const QStringList failedIds = m_failed.failedMessageIds();
    // A set keeps the lookup for each message cheap in a long chat.
    const QSet<QString> failed(failedIds.cbegin(), failedIds.cend());
    QList<MessageListRow> target;
    target.reserve(m_open.messages().size());
    for (const ChatMessage &m : m_open.messages())
        target.append({m, failed.contains(m.id)});

    const QString conversationId = m_open.conversationId();
    // A switch of chat replaces the rows in one reset, which also drops the row continuations
    // noted for the old chat. Within one chat the keyed comparison keeps the rows, so views can
    // keep their delegates.
    if (conversationId != m_conversationId) {
        m_conversationId = conversationId;
        resetRows(std::move(target));
        return;
    }
    applyRows(target);
}

QList<int> MessageListModel::changedRoles(const MessageListRow &before, const MessageListRow &after) const
{
    const ChatMessage &a = before.message;
    const ChatMessage &b = after.message;
    // Another message continues the row (a stored reply in its live row's
    // place): every role may differ.
    if (a.id != b.id) return {};
    QList<int> roles;
    if (a.role != b.role) roles.append(RoleRole);
    if (a.content != b.content) roles.append(ContentRole);
    if (a.timestamp != b.timestamp) roles.append(TimestampRole);
    if (a.model != b.model) roles.append(ModelRole);
    if (a.imageUrls != b.imageUrls) roles.append(ImageUrlsRole);
    // This compares the combined list the role delivers, while the copy further down has to cover
    // both stored path fields.
    if (a.allGeneratedImagePaths() != b.allGeneratedImagePaths()) roles.append(GeneratedImagePathsRole);
    if (a.generatedImageInfo != b.generatedImageInfo) roles.append(ComfyImageInfoRole);
    if (a.expression != b.expression) roles.append(ExpressionRole);
    if (a.participantId != b.participantId) roles.append(ParticipantIdRole);
    // The mark belongs to the row and not to the message, so this test alone catches it; the
    // comparison of the remaining fields below cannot see it.
    if (before.failed != after.failed) roles.append(IsFailedRole);
    if (!messageListSameVersions(a.alternatives, b.alternatives) || a.alternativeIndex != b.alternativeIndex)
        roles.append(VersionsRole);
    // Four fields share one role, so late statistics or a changed token usage each announce it
    // once.
    if (a.stats != b.stats || a.usage != b.usage || a.modelInfo != b.modelInfo || a.runtimeInfo != b.runtimeInfo)
        roles.append(StatisticsRole);
    if (a.fileAttachments != b.fileAttachments) roles.append(FileAttachmentsRole);
    // Anything else that differs (the response id, the image prompt, ...) is
    // shown by no role: say every role changed, rather than leave a view
    // showing what the row had before.
    ChatMessage rest = b;
    // From here rest takes over the old value of each field tested above, so what still differs
    // has no role. If only the content changed, rest equals a and the answer is ContentRole alone;
    // if the response id changed too, the answer is the empty list. A field copied here without a
    // test above would have its change go unannounced whenever another role changes with it.
    rest.role = a.role;
    rest.content = a.content;
    rest.timestamp = a.timestamp;
    rest.model = a.model;
    rest.imageUrls = a.imageUrls;
    rest.generatedImagePath = a.generatedImagePath;
    rest.generatedImagePaths = a.generatedImagePaths;
    rest.generatedImageInfo = a.generatedImageInfo;
    rest.expression = a.expression;
    rest.participantId = a.participantId;
    rest.alternatives = a.alternatives;
    rest.alternativeIndex = a.alternativeIndex;
    rest.stats = a.stats;
    rest.usage = a.usage;
    rest.modelInfo = a.modelInfo;
    rest.runtimeInfo = a.runtimeInfo;
    rest.fileAttachments = a.fileAttachments;
    if (!(rest == a)) return {};
    return roles;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    const MessageListRow *row = rowAt(index);
    if (!row) return {};
    const ChatMessage &m = row->message;
    switch (role) {
    case Qt::DisplayRole:
    case ContentRole:
        return m.content;
    case IdRole:
        return m.id;
    case RoleRole:
        return m.role;
    case TimestampRole:
        return m.timestamp.toDateTime();
    case ModelRole:
        return m.model.value_or(QString());
    case ImageUrlsRole:
        return m.imageUrls.value_or(QStringList());
    case GeneratedImagePathsRole:
        return m.allGeneratedImagePaths();
    case ComfyImageInfoRole:
        // Only ComfyUI's information: the bubble offers its details then.
        return isComfyGeneratedImageInfo(m.generatedImageInfo) ? m.generatedImageInfo.value_or(QString()) : QString();
    case ExpressionRole:
        return m.expression.value_or(QString());
    case ParticipantIdRole:
        return m.participantId.value_or(QString());
    case IsStreamingRole:
        // Follows from the id alone, so it needs no test in changedRoles: when a stored reply
        // takes over a temp_ row the id changes, and that already announces every role.
        return FailedMessages::isTempId(m.id);
    case IsFailedRole:
        return row->failed;
    // The versions, statistics and attachments roles end here with an invalid value; they exist to
    // be named in dataChanged, and a view has to fetch the details elsewhere.
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    // QML delegates bind to these names, so renaming one breaks its bindings without a compile
    // error here. The model's name goes out as modelName, because delegates already have a model
    // object of their own.
    return {{IdRole, "messageId"},
            {RoleRole, "role"},
            {ContentRole, "content"},
            {TimestampRole, "timestamp"},
            {ModelRole, "modelName"},
            {ImageUrlsRole, "imageUrls"},
            {GeneratedImagePathsRole, "generatedImagePaths"},
            {ComfyImageInfoRole, "comfyImageInfo"},
            {ExpressionRole, "expression"},
            {ParticipantIdRole, "participantId"},
            {IsStreamingRole, "isStreaming"},
            {IsFailedRole, "isFailed"},
            {VersionsRole, "versions"},
            {StatisticsRole, "statistics"},
            {FileAttachmentsRole, "attachments"}};
}
