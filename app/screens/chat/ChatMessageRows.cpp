/*
 * Presents a source model in reverse row order and computes extra roles from each message when
 * they are read. Nothing is cached: every call goes through the source's current rows, and the
 * only state kept is the provider, the source and the connections to it. Structural signals are
 * translated with the row count at that moment, then passed on in the same begin/end pairs. Some
 * roles depend on neighbouring messages, so a change to one row may also announce changes for all
 * the others.
 */
#include "screens/chat/ChatMessageRows.h"

#include "providers/chat/ChatProvider.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/MessageListModel.h"
#include "screens/chat/FileAttachmentChips.h"
#include "screens/chat/MessageStatChips.h"
#include "services/composer/ImagePickerHelper.h"
#include "utils/ResponseParser.h"

#include <QDateTime>
#include <QUrl>

#include <utility>

ChatMessageRows::ChatMessageRows(QObject *parent) : QAbstractListModel(parent) {}

// Swaps the source inside one model reset, so views drop all rows of the old one and read the new
// one afresh. The old connections go first; otherwise the previous source would keep sending row
// changes that no longer match the rows shown here. A null provider leaves an empty model.
void ChatMessageRows::setProvider(ChatProvider *provider)
{
    beginResetModel();
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_provider = provider;
    m_source = provider ? provider->messageModel() : nullptr;
    endResetModel();
    if (!m_source) return;
    MessageListModel *src = m_source;
    // Source rows [first, last] of a list of n rows are rows [n-1-last, n-1-first] here.
    m_connections << connect(src, &QAbstractItemModel::rowsAboutToBeInserted, this,
                             [this](const QModelIndex &, int first, int last) {
                                 // The count is still the old one here, as the source has not
                                 // inserted yet. With n = 5, a message appended at 5 arrives as
                                 // row 0, while two older ones put in at 0..1 arrive as rows 5..6.
                                 const int n = sourceCount();
                                 beginInsertRows({}, n - first, n - first + (last - first));
                             });
    m_connections << connect(src, &QAbstractItemModel::rowsInserted, this, [this] {
        // The insertion has to be closed before dataChanged goes out: until then, views don't know
        // the new rows.
        endInsertRows();
        latestTurnsMayHaveChanged();
    });
    m_connections << connect(src, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                             [this](const QModelIndex &, int first, int last) {
                                 // The count still includes the rows about to go. With n = 5,
                                 // removing source rows 3..4 removes rows 0..1 here.
                                 const int n = sourceCount();
                                 beginRemoveRows({}, n - 1 - last, n - 1 - first);
                             });
    m_connections << connect(src, &QAbstractItemModel::rowsRemoved, this, [this] {
        endRemoveRows();
        latestTurnsMayHaveChanged();
    });
    m_connections << connect(src, &QAbstractItemModel::rowsAboutToBeMoved, this,
                             [this](const QModelIndex &, int first, int last, const QModelIndex &, int dest) {
                                 // Qt gives the destination as the row to insert before, a gap
                                 // between rows rather than a row, so it mirrors as n - dest
                                 // without the extra 1. With n = 5, moving source row 0 to the end
                                 // (dest 5) moves row 4 to before row 0.
                                 const int n = sourceCount();
                                 beginMoveRows({}, n - 1 - last, n - 1 - first, {}, n - dest);
                             });
    m_connections << connect(src, &QAbstractItemModel::rowsMoved, this, [this] {
        endMoveRows();
        latestTurnsMayHaveChanged();
    });
    m_connections << connect(src, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    m_connections << connect(src, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    m_connections << connect(src, &QAbstractItemModel::layoutAboutToBeChanged, this,
                             [this] { Q_EMIT layoutAboutToBeChanged(); });
    m_connections << connect(src, &QAbstractItemModel::layoutChanged, this, [this] { Q_EMIT layoutChanged(); });
    m_connections << connect(src, &QAbstractItemModel::dataChanged, this,
                             [this](const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles) {
                                 const int n = sourceCount();
                                 QList<int> mirrored = roles;
                                 // The source's own roles pass through under their values, and the
                                 // roles computed from them are added, since a binding to a
                                 // derived role would otherwise not refresh. A new derived role in
                                 // data() needs its entry here as well.
                                 if (roles.contains(MessageListModel::ContentRole))
                                     mirrored << AnswerRole << ReasoningRole << IsTraceRole << ToolMessagesRole
                                              << ThinkingDurationRole;
                                 if (roles.contains(MessageListModel::ImageUrlsRole)) mirrored << ImagesRole;
                                 if (roles.contains(MessageListModel::TimestampRole)) mirrored << TimeTextRole;
                                 if (roles.contains(MessageListModel::ModelRole)) mirrored << ShortModelRole;
                                 if (roles.contains(MessageListModel::VersionsRole))
                                     mirrored << VersionCountRole << VersionIndexRole;
                                 if (roles.contains(MessageListModel::StatisticsRole))
                                     mirrored << StatChipsRole << InfoChipsRole << TokenLineRole;
                                 if (roles.contains(MessageListModel::FileAttachmentsRole))
                                     mirrored << FileAttachmentsRole;
                                 if (roles.isEmpty()) mirrored.clear();
                                 // Mirroring swaps the ends of the range: with n = 5, source rows
                                 // 1..2 become rows 2..3, the bottom one giving the new top.
                                 Q_EMIT dataChanged(index(n - 1 - br.row()), index(n - 1 - tl.row()), mirrored);
                                 // Whether a reply is in the latest exchange depends on the roles
                                 // and failures of the messages after it, so these changes reach
                                 // beyond the rows in the range.
                                 if (roles.isEmpty() || roles.contains(MessageListModel::IsFailedRole) ||
                                     roles.contains(MessageListModel::RoleRole))
                                     latestTurnsMayHaveChanged();
                             });
}

int ChatMessageRows::sourceCount() const
{
    return m_source ? m_source->rowCount() : 0;
}

int ChatMessageRows::sourceRow(int row) const
{
    return sourceCount() - 1 - row;
}

int ChatMessageRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : sourceCount();
}

void ChatMessageRows::latestTurnsMayHaveChanged()
{
    // A row added or removed also changes which tool steps belong to the reply
    // after it, and a reply just stored has its thinking time now.
    const int n = rowCount();
    // An empty list has no valid first and last index to announce.
    if (n > 0) Q_EMIT dataChanged(index(0), index(n - 1), {IsLatestTurnRole, ToolMessagesRole, ThinkingDurationRole});
}

// Walks back from the reply and prepends each step found, which keeps the result oldest first. For
// user, tool, tool, assistant with index 3 it gives [1, 2]. An index of 0 or out of range, a user
// message or a trace gives an empty list.
QList<int> ChatMessageRows::toolMessageIndexes(const QList<ChatMessage> &messages, int index)
{
    QList<int> found;
    if (index <= 0 || index >= messages.size()) return found;
    const ChatMessage &reply = messages.at(index);
    if (reply.role == u"user" || reply.role == u"tool" || reply.role == u"mcp" || isTraceContent(reply.content))
        return found;
    for (int i = index - 1; i >= 0; --i) {
        const ChatMessage &m = messages.at(i);
        const bool trace =
            m.role == u"tool" || m.role == u"mcp" || (m.role == u"assistant" && isTraceContent(m.content));
        if (trace) {
            found.prepend(i);
            continue;
        }
        // Messages of other roles are stepped over: they neither join the steps nor end the
        // search.
        if (m.role == u"user" || m.role == u"assistant") break;
    }
    return found;
}

QString ChatMessageRows::imageAddress(const QString &stored)
{
    if (stored.startsWith(QLatin1String("data:image"))) return stored;
    if (const std::optional<QString> path = ImagePickerHelper::resolveImagePath(stored))
        return QUrl::fromLocalFile(*path).toString();
    return QString();
}

// Only a prefix at the very start of the text counts, with exact case; a reply that quotes such a
// line further down stays a reply.
bool ChatMessageRows::isTraceContent(const QString &content)
{
    return content.startsWith(QLatin1String("Tool call:")) || content.startsWith(QLatin1String("MCP call:")) ||
           content.startsWith(QStringLiteral("🔧 MCP call:"));
}

QString ChatMessageRows::formatClock(const QDateTime &time)
{
    return time.toString(QStringLiteral("HH:mm"));
}

QString ChatMessageRows::shortModelLabel(const QString &model)
{
    // Without a slash the id is returned whole; "a/b/model" gives "model".
    const qsizetype slash = model.lastIndexOf(u'/');
    return slash < 0 ? model : model.mid(slash + 1);
}

QVariant ChatMessageRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || !m_source) return {};
    const int src = sourceRow(index.row());
    const MessageListRow &row = m_source->rows().at(src);
    const ChatMessage &m = row.message;
    switch (role) {
    case SourceIndexRole:
        return src;
    case IsTraceRole:
        return m.role == u"tool" || m.role == u"mcp" || (m.role == u"assistant" && isTraceContent(m.content));
    // Looks through all newer messages for one that closes this exchange. In a group chat only a
    // user message does, so several replies to the same message all count as latest. Elsewhere
    // another real reply closes it too, while tool steps and user messages that failed to send do
    // not: after user, assistant, failed user, the assistant reply is still the latest.
    case IsLatestTurnRole: {
        if (m.role == u"user" || isTraceContent(m.content)) return false;
        const QList<MessageListRow> &rows = m_source->rows();
        const bool group = m_provider && m_provider->isGroupChat();
        for (int i = src + 1; i < rows.size(); ++i) {
            const ChatMessage &after = rows[i].message;
            if (group) {
                if (after.role == u"user") return false;
                continue;
            }
            if (after.role == u"user") {
                if (rows[i].failed) return false;
                continue;
            }
            if (after.role == u"assistant" && isTraceContent(after.content)) continue;
            if (after.role == u"assistant") return false;
        }
        return true;
    }
    case TimeTextRole:
        return formatClock(m.timestamp.toDateTime());
    case ShortModelRole:
        return shortModelLabel(m.model.value_or(QString()));
    case AnswerRole:
        return m.role == u"user" ? m.content : ResponseParser::parse(m.content).answer;
    case ReasoningRole:
        return m.role == u"user" ? QString() : ResponseParser::parse(m.content).reasoning.value_or(QString());
    case IsGreetingRole:
        return false;
    case VersionCountRole:
        // The shown message counts on top of its stored alternatives: two alternatives make three
        // versions.
        return m.alternatives && !m.alternatives->isEmpty() ? int(m.alternatives->size()) + 1 : 0;
    case VersionIndexRole:
        return ChatEditing::shownAlternativeSlot(m);
    case StatChipsRole:
        return MessageStatChips::toVariantList(MessageStatChips::statistics(m));
    case InfoChipsRole:
        return MessageStatChips::toVariantList(MessageStatChips::modelAndRuntime(m));
    case TokenLineRole:
        return MessageStatChips::tokenLine(m);
    case FileAttachmentsRole:
        return FileAttachmentChips::forMessage(m);
    case ImagesRole: {
        QStringList addresses;
        // A picture that does not resolve keeps its place as "", so positions match those in the
        // stored list.
        for (const QString &stored : m.imageUrls.value_or(QStringList()))
            addresses.append(imageAddress(stored));
        return addresses;
    }
    case ToolMessagesRole: {
        QVariantList steps;
        if (m.role != u"assistant") return steps;
        QList<ChatMessage> messages;
        const QList<MessageListRow> &rows = m_source->rows();
        // Only the rows before this one matter, walked back from it.
        int first = src;
        // Stops at the same messages as toolMessageIndexes, so the copied window holds all it
        // would look at. The copying grows with the number of steps before the reply, not with the
        // length of the chat.
        while (first > 0) {
            const ChatMessage &before = rows.at(first - 1).message;
            if (before.role == u"user" || (before.role == u"assistant" && !isTraceContent(before.content))) break;
            --first;
        }
        for (int i = first; i <= src; ++i)
            messages.append(rows.at(i).message);
        // The indexes refer to the copied window, whose last entry is the reply itself, and not to
        // the source's rows.
        for (int i : toolMessageIndexes(messages, int(messages.size()) - 1))
            steps.append(QVariantMap{{QStringLiteral("role"), messages.at(i).role},
                                     {QStringLiteral("content"), messages.at(i).content}});
        return steps;
    }
    case ThinkingDurationRole: {
        // Unknown is -1.0 rather than an invalid value, so the role yields a number for every row.
        if (m.role != u"assistant" || !m_provider) return -1.0;
        const std::optional<qint64> ms = m_provider->openChat().thinkingDurationFor(m.id);
        return ms ? double(*ms) : -1.0;
    }
    default:
        // Any role not handled above belongs to the source and is read from the mirrored row.
        return m_source->data(m_source->index(src), role);
    }
}

QHash<int, QByteArray> ChatMessageRows::roleNames() const
{
    // Starts from the source's names, so delegates can use both sets side by side. Without a
    // source only the names below exist.
    QHash<int, QByteArray> names = m_source ? m_source->roleNames() : QHash<int, QByteArray>{};
    names.insert(SourceIndexRole, "sourceIndex");
    names.insert(IsTraceRole, "isTrace");
    names.insert(IsLatestTurnRole, "isLatestTurn");
    names.insert(TimeTextRole, "timeText");
    names.insert(ShortModelRole, "shortModel");
    names.insert(AnswerRole, "answer");
    names.insert(ReasoningRole, "reasoning");
    names.insert(IsGreetingRole, "isGreeting");
    names.insert(VersionCountRole, "versionCount");
    names.insert(VersionIndexRole, "versionIndex");
    names.insert(StatChipsRole, "statChips");
    names.insert(InfoChipsRole, "infoChips");
    names.insert(TokenLineRole, "tokenLine");
    names.insert(FileAttachmentsRole, "fileAttachments");
    names.insert(ImagesRole, "images");
    names.insert(ToolMessagesRole, "toolMessages");
    names.insert(ThinkingDurationRole, "thinkingDurationMs");
    return names;
}

int ChatMessageRows::rowForSourceIndex(int sourceIndex) const
{
    if (sourceIndex < 0 || sourceIndex >= sourceCount()) return -1;
    // The mirror is its own inverse, so this is the same formula as in sourceRow: with 5 messages,
    // index 4 is row 0 and row 4 is index 0.
    return sourceCount() - 1 - sourceIndex;
}

int ChatMessageRows::rowForMessageId(const QString &id) const
{
    if (!m_source) return -1;
    // From the newest message back: the ones asked for (the message being read,
    // the reply streaming in) are nearly always near it, and a long chat holds
    // thousands before them.
    const QList<MessageListRow> &rows = m_source->rows();
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        if (rows[i].message.id == id) return rowForSourceIndex(int(i));
    return -1;
}

// Returns a copy, which stays valid when the rows change afterwards.
std::optional<FileAttachment> ChatMessageRows::fileAttachment(const QString &messageId,
                                                              const QString &attachmentId) const
{
    const int row = rowForMessageId(messageId);
    // This also covers a missing source, for which rowForMessageId gives -1, so m_source can be
    // dereferenced below.
    if (row < 0) return std::nullopt;
    const ChatMessage &m = m_source->rows().at(sourceRow(row)).message;
    if (!m.fileAttachments) return std::nullopt;
    for (const FileAttachment &attachment : *m.fileAttachments)
        if (attachment.id == attachmentId) return attachment;
    return std::nullopt;
}
