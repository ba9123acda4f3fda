/*
 * Fills a grid with generated pictures and videos and handles their selection, deletion, details
 * and the way back to their chat. load takes the items from the chat provider when the wanted
 * conversation is the open one, and otherwise from the library's database. It runs again after a
 * change of provider or conversation and after a deletion. The selection is a set of file keys
 * instead of rows, so it survives a reload and marks tiles of the same file together. Coroutines
 * watch a weak pointer to m_life, which expires with the model, before they touch members after a
 * wait.
 */
#include "GeneratedImageLibraryModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "providers/chat/ChatProvider.h"
#include "services/composer/FilePickerHelper.h"
#include "services/imagegen/GeneratedImageInfo.h"
#include "services/imagegen/GeneratedImageLibraryService.h"
#include "services/storage/DatabaseService.h"

#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

GeneratedImageLibraryModel::GeneratedImageLibraryModel(QObject *parent)
    : QAbstractListModel(parent), m_db(std::make_unique<DatabaseService>())
{
}

// Defined here, where DatabaseService is a complete type; unique_ptr cannot delete it from the
// header's forward declaration.
GeneratedImageLibraryModel::~GeneratedImageLibraryModel() = default;

ChatProvider *GeneratedImageLibraryModel::chatProvider() const
{
    // The QPointer turns null when the provider is destroyed, so callers must expect null.
    return m_chat;
}

void GeneratedImageLibraryModel::setChatProvider(ChatProvider *provider)
{
    if (provider == m_chat) return;
    m_chat = provider;
    Q_EMIT inputsChanged();
    load();
}

void GeneratedImageLibraryModel::setConversationId(const QString &id)
{
    if (id == m_conversationId) return;
    m_conversationId = id;
    Q_EMIT inputsChanged();
    // An id set before the provider loads nothing yet. The provider's arrival then starts the load
    // with the id in place, so the two properties may be set in either order.
    if (m_chat) load();
}

int GeneratedImageLibraryModel::columnsForWidth(double width)
{
    if (width >= 900) return 4;
    if (width >= 600) return 3;
    return 2;
}

QString GeneratedImageLibraryModel::backendLabel(const QString &provider)
{
    if (provider == u"comfyui"_s) return u"ComfyUI"_s;
    if (provider == u"onDevice"_s) return l10nText("voiceSttOnDevice");
    if (provider == u"automatic1111"_s) return u"AUTOMATIC1111"_s;
    // An unknown provider yields an empty label; detail replaces it with a general title, while
    // the badge stays empty.
    return {};
}

QString GeneratedImageLibraryModel::timeChip(const Timestamp &time)
{
    // Converted to local time first, so the day shown can differ from the day in UTC.
    const QDateTime local = time.toDateTime().toLocalTime();
    return QString::number(local.date().year()) + u'-' + local.toString(u"MM-dd  HH:mm"_s);
}

int GeneratedImageLibraryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant GeneratedImageLibraryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size()) return {};
    const GeneratedImageLibraryItem &item = m_items.at(index.row());
    switch (role) {
    case PathRole:
        return item.path;
    case SourceRole:
        // The path is made absolute because a relative one would give a relative URL, which QML
        // resolves against its own base instead of the working directory.
        return QUrl::fromLocalFile(QFileInfo(item.path).absoluteFilePath());
    case FileKeyRole:
        return generatedFileKey(item.path);
    case ExistsRole:
        // The disk is asked at each read, so a file that has gone shows as missing the next time
        // the role is read.
        return QFileInfo(item.path).isFile();
    case VideoRole:
        return isVideoFilePath(item.path);
    case BadgeRole:
        return backendLabel(parseGeneratedImageInfo(item.info, item.prompt).provider);
    case CaptionRole:
        return generatedItemDisplayPrompt(item).value_or(l10nText("generatedImagesNoPrompt"));
    case SelectedRole:
        return m_selected.contains(generatedFileKey(item.path));
    case OrphanRole:
        return item.isOrphan;
    default:
        return {};
    }
}

QHash<int, QByteArray> GeneratedImageLibraryModel::roleNames() const
{
    return {{PathRole, "path"},       {SourceRole, "source"},     {FileKeyRole, "fileKey"},
            {ExistsRole, "exists"},   {VideoRole, "video"},       {BadgeRole, "badge"},
            {CaptionRole, "caption"}, {SelectedRole, "selected"}, {OrphanRole, "orphan"}};
}

void GeneratedImageLibraryModel::openChat(const QString &conversationId, const QString &messageId)
{
    findChat(conversationId, messageId);
}

QCoro::Task<bool> GeneratedImageLibraryModel::findChat(QString conversationId, QString messageId)
{
    // m_life is the one strong reference, so this expires exactly when the model's members are
    // destroyed.
    const std::weak_ptr<int> alive = m_life;
    QPointer<ChatProvider> chat = m_chat;
    // An empty conversation id skips both the lookup and the reload and ends in chatUnavailable.
    bool found = !conversationId.isEmpty() && chat && chat->conversationById(conversationId).has_value();
    if (!found && !conversationId.isEmpty() && chat) {
        // The list may not hold it yet (another window made it): read it again without the spinner.
        co_await chat->loadConversations(true);
        if (alive.expired()) co_return false;
        // The provider may have gone during the wait, so the QPointer is tested again.
        found = chat && chat->conversationById(conversationId).has_value();
    }
    if (found)
        Q_EMIT chatFound(conversationId, messageId);
    else
        Q_EMIT chatUnavailable(AppLocalizations::instance().text(u"generatedImagesChatUnavailable"_s));
    co_return found;
}

QCoro::Task<void> GeneratedImageLibraryModel::load()
{
    if (!m_chat) co_return;
    const std::weak_ptr<int> alive = m_life;
    // Each run takes the next number. If run 1 still waits for the database when run 2 starts, the
    // member holds 2 and run 1 drops its result instead of overwriting newer rows.
    const quint64 token = ++m_loadToken;
    QList<GeneratedImageLibraryItem> items;
    // A copy, so the filter keeps to one conversation even if the property changes during the
    // wait.
    const QString wanted = m_conversationId;
    // This branch does not suspend, so it needs no token check. Its paths are resolved here before
    // file keys are built from them.
    if (!wanted.isEmpty() && m_chat->currentConversationId() == wanted) {
        items = m_chat->images().generatedImagesForCurrentConversation();
        for (GeneratedImageLibraryItem &item : items)
            item.path = GeneratedImageLibraryService::resolvePath(item.path);
    } else {
        GeneratedImageLibraryService library(*m_db);
        QList<GeneratedImageLibraryItem> all = co_await library.listAll();
        if (alive.expired() || token != m_loadToken) co_return;
        // An item without a conversation id counts as an empty string, so it is listed in the
        // whole library but not under a single conversation.
        for (GeneratedImageLibraryItem &item : all)
            if (wanted.isEmpty() || item.conversationId.value_or(QString()) == wanted) items.append(std::move(item));
    }
    beginResetModel();
    m_items = std::move(items);
    QSet<QString> keys;
    for (const GeneratedImageLibraryItem &item : std::as_const(m_items))
        keys.insert(generatedFileKey(item.path));
    // A selection outlives a reload only for items still listed.
    m_selected.intersect(keys);
    // Lowered before the reset ends, so handlers of the reset already read false.
    m_loading = false;
    endResetModel();
    // Also needed for selectedCount, which the intersection above may have lowered.
    Q_EMIT stateChanged();
}

void GeneratedImageLibraryModel::toggleSelectMode()
{
    m_selectMode = !m_selectMode;
    if (!m_selectMode) m_selected.clear();
    // With no items the last index would be row -1, so the signal is left out.
    if (!m_items.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {SelectedRole});
    Q_EMIT stateChanged();
}

bool GeneratedImageLibraryModel::tap(int row)
{
    if (row < 0 || row >= m_items.size()) return false;
    if (!m_selectMode) return true;
    const QString key = generatedFileKey(m_items.at(row).path);
    // remove tells whether the key was present, so a single call both tests and unselects; only a
    // key that was absent is inserted.
    if (!m_selected.remove(key)) m_selected.insert(key);
    // Every tile of the same file shows the same mark.
    Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {SelectedRole});
    Q_EMIT stateChanged();
    return false;
}

void GeneratedImageLibraryModel::longPress(int row)
{
    // Inside select mode a long press does nothing, and a tap does the toggling.
    if (m_selectMode || row < 0 || row >= m_items.size()) return;
    m_selectMode = true;
    m_selected.insert(generatedFileKey(m_items.at(row).path));
    Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {SelectedRole});
    Q_EMIT stateChanged();
}

QCoro::Task<int> GeneratedImageLibraryModel::deleteSelectedItems()
{
    QList<int> rows;
    // Rows are matched by file key, so with one file shown in rows 2 and 5, selecting either
    // passes both on for deletion.
    for (int i = 0; i < m_items.size(); ++i)
        if (m_selected.contains(generatedFileKey(m_items.at(i).path))) rows.append(i);
    co_return co_await deleteRows(rows);
}

QCoro::Task<int> GeneratedImageLibraryModel::deleteRows(QList<int> rows)
{
    if (!m_chat) co_return 0;
    // Items are copied out of the list before the wait, because a reload could replace the rows
    // meanwhile. Rows out of range are skipped.
    QList<GeneratedImageLibraryItem> doomed;
    for (int row : std::as_const(rows))
        if (row >= 0 && row < m_items.size()) doomed.append(m_items.at(row));
    if (doomed.isEmpty()) co_return 0;
    const std::weak_ptr<int> alive = m_life;
    const int deleted = co_await m_chat->images().deleteGeneratedLibraryItems(doomed);
    // The count is still returned when the model is gone, but no member is touched.
    if (alive.expired()) co_return deleted;
    // Select mode ends here whatever the count, also after a single row was deleted outside it.
    m_selectMode = false;
    m_selected.clear();
    Q_EMIT stateChanged();
    co_await load();
    co_return deleted;
}

QVariantMap GeneratedImageLibraryModel::detail(int row) const
{
    if (row < 0 || row >= m_items.size()) return {};
    const GeneratedImageLibraryItem &item = m_items.at(row);
    const ParsedGeneratedImageInfo parsed = parseGeneratedImageInfo(item.info, item.prompt);
    const QString backend = backendLabel(parsed.provider);
    // The order is fixed: back-end, time, the orphan mark if there is one, then the parsed
    // parameters.
    QStringList chips{backend.isEmpty() ? u"Image generation"_s : backend, timeChip(item.createdAt)};
    if (item.isOrphan) chips.append(l10nText("generatedImagesOrphan"));
    for (const auto &[label, value] : parsed.summaryChips())
        chips.append(label + u"  "_s + value);
    const QFileInfo file(item.path);
    // Absent optional texts become empty strings, so the page need not handle undefined values; a
    // missing prompt gets a sentence instead.
    return {
        {u"title"_s, backend.isEmpty() ? u"Image generation"_s : backend},
        {u"path"_s, item.path},
        {u"source"_s, QUrl::fromLocalFile(file.absoluteFilePath())},
        {u"exists"_s, file.isFile()},
        {u"video"_s, isVideoFilePath(item.path)},
        {u"chips"_s, chips},
        {u"prompt"_s, generatedItemDisplayPrompt(item).value_or(l10nText("generatedImagesNoPrompt"))},
        {u"negativePrompt"_s, parsed.negativePrompt.value_or(QString())},
        {u"conversationTitle"_s, item.conversationTitle.value_or(QString()).trimmed()},
        {u"conversationId"_s, item.conversationId.value_or(QString())},
        {u"messageId"_s, item.messageId.value_or(QString())},
        {u"details"_s, parsed.detailLines()},
    };
}
