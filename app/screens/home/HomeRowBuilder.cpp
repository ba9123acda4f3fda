/*
 * Turns conversation and folder records into the finished rows of the home lists, with texts,
 * colours and picture URLs already worked out. conversationRows() first prepares what the rows
 * share, the titles by id and the time texts of the current minute, and then has rowFor() fill in
 * each row. Two memos live on between calls, one for title snippets and one for time texts. The
 * helpers at the top read the loosely structured chat settings and answer with empty values when a
 * field is missing or has another type.
 */
#include "screens/home/HomeRowBuilder.h"

#include "l10n/L10nText.h"
#include "models/AppSettings.h"
#include "models/ChatTitle.h"
#include "models/GroupChatParticipant.h"
#include "models/HomeConversationFilter.h"
#include "models/SystemPrompt.h"
#include "providers/chat/ChatProvider.h"
#include "services/composer/ImagePickerHelper.h"

#include <QColor>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cmath>
#include <exception>

namespace
{

// A chat bound to this id is treated in rowFor() as having no persona.
const QString kDefaultPersonaId = QStringLiteral("builtin_persona_default");

QString homeSettingText(const nlohmann::ordered_json &settings, const char *key)
{
    if (!settings.is_object()) return {};
    const auto it = settings.find(key);
    // The type is checked first because get() throws on a value that is not a string.
    if (it == settings.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// The names of a group chat's participants, trimmed, joined by ", "; entries
// that do not read are left out.
QString homeParticipantNames(const nlohmann::ordered_json &settings)
{
    if (!settings.is_object()) return {};
    const auto it = settings.find("participants");
    if (it == settings.end()) return {};
    QStringList names;
    for (const GroupChatParticipant &p : GroupChatParticipant::readableFromJson(*it)) {
        const QString text = p.displayName.trimmed();
        if (!text.isEmpty()) names.append(text);
    }
    return names.join(QStringLiteral(", "));
}

// No path, a blank one and one that does not resolve all give "", meaning no picture.
QString homeImageUrl(const std::optional<QString> &path)
{
    if (!path || path->trimmed().isEmpty()) return {};
    const std::optional<QString> resolved = ImagePickerHelper::resolveImagePathSync(*path);
    return resolved ? QUrl::fromLocalFile(*resolved).toString() : QString();
}

// The stacked circles of a group chat's avatar: its first three members, each
// with its colour, its picture and the first letter of its name.
QVariantList homeGroupMembers(const nlohmann::ordered_json &settings)
{
    QVariantList members;
    if (!settings.is_object()) return members;
    const auto it = settings.find("participants");
    if (it == settings.end() || !it->is_array()) return members;
    for (const nlohmann::ordered_json &entry : *it) {
        if (members.size() == 3) break;
        // An entry that is no member record counts as an empty one.
        GroupChatParticipant member;
        // If fromJson() throws, member keeps its defaults and only the name is rescued, so one bad
        // field does not cost the circle its letter. An entry that is not an object skips the
        // reading and ends up as "?".
        try {
            if (entry.is_object()) member = GroupChatParticipant::fromJson(entry);
        } catch (const std::exception &) {
            if (const auto n = entry.find("displayName"); n != entry.end() && n->is_string())
                member.displayName = QString::fromStdString(n->get<std::string>());
        }
        QString colour;
        // The stored number is taken as 32-bit ARGB: 0xFF336699 gives "#ff336699".
        if (member.color) colour = QColor::fromRgba(QRgb(quint32(*member.color))).name(QColor::HexArgb);
        const QString picture = homeImageUrl(member.avatarPath);
        const QString name = member.displayName.trimmed();
        // Taken from the trimmed name: " anna" gives "A", a blank name "?".
        const QString initial = name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
        members.append(QVariantMap{{QStringLiteral("color"), colour},
                                   {QStringLiteral("avatarUrl"), picture},
                                   {QStringLiteral("initial"), initial}});
    }
    return members;
}

// Relative luminance above 0.55 asks for a dark icon on the fill.
bool folderFillIsLight(const QColor &color)
{
    // Undoes the sRGB curve, since luminance is a weighted sum of linear light.
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    // The weights add up to 1, so black gives 0 and white 1. Pure yellow comes to 0.9278 and gets
    // a dark icon, pure red to 0.2126 and does not. Alpha plays no part.
    const double l =
        0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    return l > 0.55;
}

} // namespace

QList<HomeListRow> HomeRowBuilder::conversationRows(const QList<ChatConversation> &visible, const ChatProvider &chat,
                                                    const AppSettings *settings, const HomeRowMarks &marks,
                                                    const QDateTime &now)
{
    // Built from all conversations rather than the visible ones, so a branch can still borrow the
    // title of a parent that the search or filter hides.
    QHash<QString, QString> titlesById;
    titlesById.reserve(chat.conversations().size());
    for (const ChatConversation &c : chat.conversations())
        titlesById.insert(c.id, c.title);
    // Time texts change with "now" only at whole minutes (a day boundary): a
    // new minute starts a new memo.
    const qint64 minute = now.toMSecsSinceEpoch() / 60000;
    // cachedTimeText() does not check the minute itself, so this has to come before the rows are
    // built. At 119999 ms the minute is 1 and the texts stay; at 120000 ms it is 2 and they are
    // dropped.
    if (minute != m_timeTextsMinute) {
        m_timeTexts.clear();
        m_timeTextsMinute = minute;
    }
    QList<HomeListRow> rows;
    const QList<HomeDisplayItem> items = buildHomeDisplayItems(visible);
    rows.reserve(items.size());
    for (const HomeDisplayItem &item : items)
        rows.append(rowFor(item.conversation, item.isBranch, chat, settings, marks, titlesById, now));
    return rows;
}

QList<HomeFolderRow> HomeRowBuilder::folderRows(const QList<ChatFolder> &folders, const QList<ChatConversation> &listed,
                                                const std::optional<QString> &openFolderId)
{
    QList<HomeFolderRow> rows;
    rows.reserve(folders.size());
    for (const ChatFolder &folder : folders) {
        HomeFolderRow row;
        row.id = folder.id;
        row.name = folder.name;
        row.colorText = folder.color.value_or(QString());
        // Counts within the listed conversations only, so the number follows what the caller
        // passes in.
        row.count = folderConversationCount(listed, folder.id);
        row.isOpen = openFolderId == folder.id;
        // A cover that cannot be resolved leaves imageUrl empty.
        if (const std::optional<QString> image = folder.imagePath()) {
            if (const std::optional<QString> resolved = ImagePickerHelper::resolveImagePathSync(*image))
                row.imageUrl = QUrl::fromLocalFile(*resolved).toString();
        }
        // The fill is the parsed colour in Qt's "#rrggbb" form, while colorText keeps the stored
        // text. A colour that does not parse leaves the fill empty and the icon light.
        if (const std::optional<QColor> color = folder.parsedColor()) {
            row.color = color->name();
            row.darkIcon = folderFillIsLight(*color);
        }
        rows.append(row);
    }
    return rows;
}

QString HomeRowBuilder::cachedTitleSnippet(const QString &title) const
{
    const auto found = m_titleSnippets.constFind(title);
    if (found != m_titleSnippets.cend()) return *found;
    // Renamed chats leave old titles behind; a bound keeps the memo small.
    if (m_titleSnippets.size() > 8192) m_titleSnippets.clear();
    const QString snippet = ChatTitle::titleSnippet(title);
    m_titleSnippets.insert(title, snippet);
    return snippet;
}

// The key holds the time alone, not "now", so an entry is valid only within the minute for which
// conversationRows() keeps the memo.
QString HomeRowBuilder::cachedTimeText(const Timestamp &at, const QDateTime &now) const
{
    const qint64 key = at.microsecondsSinceEpoch();
    const auto found = m_timeTexts.constFind(key);
    if (found != m_timeTexts.cend()) return *found;
    const QString text = formatHomeRowTime(at.toDateTime().toLocalTime(), now);
    m_timeTexts.insert(key, text);
    return text;
}

// Works in a fixed order: the persona comes first because the title depends on it, then the title,
// which the subtitle must not repeat, and last the picture. Group chats leave before the picture
// of a single assistant is chosen.
HomeListRow HomeRowBuilder::rowFor(const ChatConversation &c, bool isBranch, const ChatProvider &chat,
                                   const AppSettings *appSettings, const HomeRowMarks &marks,
                                   const QHash<QString, QString> &titlesById, const QDateTime &now) const
{
    HomeListRow row;
    row.id = c.id;
    row.isBranch = isBranch;
    const nlohmann::ordered_json &settings = c.settings.json();
    row.isGroupChat = c.isGroupChat();
    row.unread = chat.isUnread(c.id);
    row.isGenerating = chat.openChat().backgroundGeneratingConversationId() == c.id;
    row.isOpening = marks.opening == c.id;
    // In selection mode the chat shown beside the list is not marked unless it is selected as
    // well.
    row.isSelected = marks.selectionMode ? marks.selectedIds.contains(c.id) : marks.shownBeside == c.id;

    // The persona bound to the chat gives its name, colour and avatar.
    std::optional<SystemPrompt> persona;
    const QString personaId = homeSettingText(settings, "systemPromptId");
    if (appSettings && !personaId.isEmpty() && personaId != kDefaultPersonaId) {
        for (const SystemPrompt &p : appSettings->savedSystemPrompts.value_or(QList<SystemPrompt>{}))
            if (p.id == personaId) {
                // Copied, because value_or() returns a temporary list that is gone after the loop.
                persona = p;
                break;
            }
    }
    // A persona with a blank name counts as nameless here but still gives its colour and avatar.
    const QString personaName = persona ? persona->name.trimmed() : QString();
    if (persona && persona->color) row.accent = QColor::fromRgba(QRgb(*persona->color)).name(QColor::HexArgb);

    // A branch without a generated title of its own shows its parent's.
    QString generated = cachedTitleSnippet(c.title);
    // Looks one level up only: if the parent is unknown or has no generated title either, the text
    // stays empty and the title falls back further.
    if (generated.isEmpty() && c.parentConversationId) {
        const auto parent = titlesById.constFind(*c.parentConversationId);
        if (parent != titlesById.cend()) generated = cachedTitleSnippet(*parent);
    }
    // The persona's name wins over the generated title, and "newChat" is the last resort.
    row.title = !personaName.isEmpty() ? personaName : !generated.isEmpty() ? generated : l10nText("newChat");

    const QString preview = chat.assistantPreviewFor(c.id).value_or(QString());
    // A group lists its participants; the preview of the last answer steps in only when no names
    // can be read.
    if (row.isGroupChat) {
        row.subtitle = homeParticipantNames(settings);
        if (row.subtitle.isEmpty()) row.subtitle = ChatTitle::homeSnippet(preview);
    } else if (!personaName.isEmpty() && !generated.isEmpty() && generated != personaName) {
        // The title already shows the persona, so the generated title moves down: persona "Chef"
        // and title "Pasta ideas" give "Chef" above "Pasta ideas". Were both "Chef", the preview
        // would be used instead of saying it twice.
        row.subtitle = generated;
    } else {
        row.subtitle = ChatTitle::homeSnippet(preview);
    }
    if (row.subtitle.isEmpty()) row.subtitle = l10nText("newChatSubtitle");

    if (row.isGroupChat) {
        // A group is drawn by its members, never by the single assistant's picture.
        row.groupMembers = homeGroupMembers(settings);
        row.timeText = cachedTimeText(c.updatedAt, now);
        return row;
    }
    // The chat's own picture comes first, then the persona's, then the one from the app settings.
    // The choice is made on the stored text, before resolving: a chosen path that does not resolve
    // leaves the row without a picture and does not fall through to the next.
    std::optional<QString> avatar;
    const QString own = homeSettingText(settings, "assistantAvatar");
    if (!own.isEmpty())
        avatar = own;
    else if (persona && persona->avatarPath && !persona->avatarPath->isEmpty())
        avatar = persona->avatarPath;
    else if (appSettings)
        avatar = appSettings->assistantAvatarPath;
    row.avatarUrl = homeImageUrl(avatar);

    row.timeText = cachedTimeText(c.updatedAt, now);
    return row;
}
