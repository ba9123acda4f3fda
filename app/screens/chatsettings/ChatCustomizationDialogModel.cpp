/*
 * Holds the editable look of one chat while its dialog is open: wallpaper, avatars, font and
 * colours. The open method loads a working state and keeps a copy of it as the starting point; the
 * edit methods change the working state and call publish, which rebuilds the whole view and
 * signals the change. Saving sends the provider the difference between start and present, not the
 * full settings. An unset value means that the global or default one applies.
 */
#include "screens/chatsettings/ChatCustomizationDialogModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ChatSettingsPatch.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/chatsettings/ChatDialogTarget.h"
#include "services/composer/ImagePickerHelper.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

QString customizationText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

// A stored path as a file URL for an image element, or "" when it does not
// resolve to a file inside the documents folder.
QString customizationImageUrl(const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty()) return {};
    const std::optional<QString> file = ImagePickerHelper::resolveImagePathSync(*stored);
    return file ? QUrl::fromLocalFile(*file).toString() : QString();
}

// Eight digits with alpha first, padded with zeros: 0xFF2196F3 gives "#ff2196f3". An unset colour
// gives an empty string, which the view uses for the default.
QString customizationHex(const std::optional<quint32> &argb)
{
    return argb ? QStringLiteral("#%1").arg(*argb, 8, 16, QLatin1Char('0')) : QString();
}

// A picked file becomes a private copy under the documents folder; its stored form.
std::optional<QString> customizationCopyIn(const QUrl &file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    // Rejects a non-local URL, a path that is not a file, and an unreadable image before anything
    // is copied.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !ImagePickerHelper::isReadableImage(path)) return std::nullopt;
    return ImagePickerHelper::copyToPermanentLocation(path);
}

} // namespace

ChatCustomizationDialogModel::ChatCustomizationDialogModel(QObject *parent) : QObject(parent) {}

ChatCustomizationDialogModel::~ChatCustomizationDialogModel() = default;

QVariantList ChatCustomizationDialogModel::fontChoices()
{
    // The empty value is the system default; setFontFamily turns it back into an unset font.
    QVariantList out{
        QVariantMap{{QStringLiteral("value"), QString()},
                    {QStringLiteral("label"), AppLocalizations::instance().text(QStringLiteral("systemDefault"))}}};
    for (const char *family : {"Inter", "Manrope", "IBM Plex Sans", "Space Grotesk", "Fira Sans", "Merriweather"}) {
        const QString name = QString::fromLatin1(family);
        out.append(QVariantMap{{QStringLiteral("value"), name}, {QStringLiteral("label"), name}});
    }
    return out;
}

QVariantList ChatCustomizationDialogModel::palette()
{
    // Material 500 shades, then black and white.
    static constexpr std::array<quint32, 21> colours{
        0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5, 0xFF2196F3, 0xFF03A9F4,
        0xFF00BCD4, 0xFF009688, 0xFF4CAF50, 0xFF8BC34A, 0xFFCDDC39, 0xFFFFEB3B, 0xFFFFC107,
        0xFFFF9800, 0xFFFF5722, 0xFF795548, 0xFF9E9E9E, 0xFF607D8B, 0xFF000000, 0xFFFFFFFF};
    QVariantList out;
    // The number travels as a double because an opaque ARGB value exceeds a signed 32-bit int:
    // 0xFFF44336 is 4294198070. A double holds it exactly, and setColor takes the same form back.
    for (quint32 c : colours)
        out.append(QVariantMap{{QStringLiteral("argb"), static_cast<double>(c)},
                               {QStringLiteral("hex"), customizationHex(c)}});
    return out;
}

void ChatCustomizationDialogModel::open(const QString &conversationId)
{
    if (!m_chat || !m_settings) return;
    // When the conversation has no target, the method returns before changing anything, so state
    // from an earlier open stays in place.
    const std::optional<ChatDialogTarget> target = ChatDialogTarget::of(*m_chat, conversationId);
    if (!target) return;
    m_conversationId = target->id;
    m_openedMap = target->settings;
    const AppSettings &g = m_settings->settings();
    m_globals = ChatCustomizationGlobals{.backgroundPath = g.chatBackgroundPath,
                                         .userAvatarPath = g.userAvatarPath,
                                         .assistantAvatarPath = g.assistantAvatarPath,
                                         .overlayOpacity = g.chatBackgroundOverlayOpacity};
    m_state = ChatCustomizationState{};
    m_state.load(*m_openedMap, m_globals);
    // Taken after load, so that values filled in by loading are not later mistaken for edits.
    m_initial = m_state;
    publish();
}

void ChatCustomizationDialogModel::clearWallpaper()
{
    m_state.chatBackground.reset();
    // The background has three states: an own image, cleared (no background, even if a global one
    // exists), and neither, which shows the global one. Resetting the path alone would therefore
    // bring the global wallpaper back.
    m_state.backgroundCleared = true;
    publish();
}

void ChatCustomizationDialogModel::useGlobalWallpaper()
{
    m_state.chatBackground.reset();
    m_state.backgroundCleared = false;
    publish();
}

bool ChatCustomizationDialogModel::pickWallpaper(const QUrl &file)
{
    const std::optional<QString> stored = customizationCopyIn(file);
    if (!stored) return false;
    // The relative form is stored, and customizationImageUrl resolves it again for display. The
    // cleared flag must fall as well, because publish lets it win over an own image.
    m_state.chatBackground = ImagePickerHelper::toRelativePath(*stored);
    m_state.backgroundCleared = false;
    publish();
    return true;
}

void ChatCustomizationDialogModel::setOverlayOpacity(double percent)
{
    // NaN would pass through clamp unchanged and reach the rounding in publish, so values that are
    // not finite are dropped; finite ones such as 130 become 100.
    if (!std::isfinite(percent)) return;
    m_state.overlayOpacity = std::clamp(percent, 0.0, 100.0);
    publish();
}

bool ChatCustomizationDialogModel::pickAvatar(const QString &which, const QUrl &file)
{
    std::optional<QString> *slot = m_state.avatar(which);
    // An unknown avatar name is refused before the copy, so no file is left in the documents
    // folder for it.
    if (!slot) return false;
    const std::optional<QString> stored = customizationCopyIn(file);
    if (!stored) return false;
    *slot = ImagePickerHelper::toRelativePath(*stored);
    publish();
    return true;
}

void ChatCustomizationDialogModel::clearAvatar(const QString &which)
{
    if (std::optional<QString> *slot = m_state.avatar(which)) {
        slot->reset();
        publish();
    }
}

void ChatCustomizationDialogModel::setFontFamily(const QString &family)
{
    // Unset rather than an empty name, so the chat keeps no font of its own.
    m_state.chatFontFamily = family.isEmpty() ? std::nullopt : std::optional<QString>(family);
    publish();
}

void ChatCustomizationDialogModel::setColor(const QString &which, double argb)
{
    std::optional<quint32> *slot = m_state.color(which);
    // The upper bound is 0xFFFFFFFF. Converting a double outside the range of quint32 is
    // undefined, so the check has to come before the cast.
    if (!slot || !std::isfinite(argb) || argb < 0 || argb > 4294967295.0) return;
    *slot = static_cast<quint32>(argb);
    publish();
}

void ChatCustomizationDialogModel::resetColor(const QString &which)
{
    if (std::optional<quint32> *slot = m_state.color(which)) {
        slot->reset();
        publish();
    }
}

void ChatCustomizationDialogModel::save()
{
    saveAsync();
}

json ChatCustomizationDialogModel::resultMap() const
{
    // Before a successful open there is no base map to build on, and the result is an empty
    // object.
    return m_openedMap ? m_state.buildResult(*m_openedMap) : json::object();
}

ChatSettingsPatch ChatCustomizationDialogModel::changes() const
{
    if (!m_openedMap) return {};
    // Both sides are built from the same opened map, so untouched keys come out equal and just the
    // user's edits enter the patch. Comparing with the raw opened map could report differences
    // that come from buildResult itself.
    return ChatSettingsPatch::between(m_initial.buildResult(*m_openedMap), resultMap());
}

QCoro::Task<bool> ChatCustomizationDialogModel::saveAsync()
{
    // Refuses to run without a provider or an opened conversation, and while an earlier save is
    // still waiting; in these cases finished is not emitted.
    if (!m_chat || m_conversationId.isEmpty() || m_saving) co_return false;
    QPointer<ChatCustomizationDialogModel> self(this);
    QPointer<ChatProvider> chat = m_chat;
    m_saving = true;
    const bool ok = co_await chat->applyChatSettingsPatch(m_conversationId, changes());
    // The dialog may be closed during the save; the result still goes to the awaiting caller, but
    // members and signals are off limits.
    if (!self) co_return ok;
    m_saving = false;
    Q_EMIT finished(ok, customizationText(ok ? "chatCustomizationSaved" : "chatCustomizationSaveFailed"));
    co_return ok;
}

// Each edit must end here, since the view is a separate snapshot that does not follow m_state by
// itself. It is filled completely before being stored, so listeners to changed see one consistent
// set.
void ChatCustomizationDialogModel::publish()
{
    const ChatCustomizationState &s = m_state;
    ChatCustomizationView v;
    // Wallpaper card.
    const bool own = s.chatBackground && !s.chatBackground->isEmpty();
    // Cleared wins over an own image, and an own image over the global one.
    const std::optional<QString> shown = s.backgroundCleared ? std::nullopt
                                         : own               ? s.chatBackground
                                                             : m_globals.backgroundPath;
    const QString wallpaper = customizationImageUrl(shown);
    const bool globalSet = m_globals.backgroundPath && !m_globals.backgroundPath->isEmpty();
    v.wallpaperUrl = wallpaper;
    v.noWallpaper = s.backgroundCleared;
    v.hasOwnWallpaper = own;
    v.wallpaperStatus = s.backgroundCleared ? QStringLiteral("No background")
                        : own               ? customizationText("custom")
                                            : customizationText("usingGlobal");
    // Also offered when a path is set but its file no longer resolves: the URL is empty then, yet
    // there is still a setting to clear.
    v.showClearWallpaper = !s.backgroundCleared && (!wallpaper.isEmpty() || own || globalSet);
    v.showUseGlobal = s.backgroundCleared || own;
    v.overlayOpacity = s.overlayOpacity;
    // Rounds for display while overlayOpacity keeps its fraction: 62.5 is shown as "63%".
    v.overlayText = QString::number(std::lround(s.overlayOpacity)) + QStringLiteral("%");
    // Avatars.
    auto avatar = [](const std::optional<QString> &mine, const std::optional<QString> &global, QString &url,
                     bool &custom, QString &status) {
        // An empty stored path counts as not set, so the avatar falls back to the global image and
        // its status says so.
        custom = mine && !mine->isEmpty();
        url = customizationImageUrl(custom ? mine : global);
        status = customizationText(custom ? "custom" : "usingGlobal");
    };
    avatar(s.userAvatar, m_globals.userAvatarPath, v.userAvatarUrl, v.userAvatarCustom, v.userAvatarStatus);
    avatar(s.assistantAvatar, m_globals.assistantAvatarPath, v.assistantAvatarUrl, v.assistantAvatarCustom,
           v.assistantAvatarStatus);
    // Font and colours.
    v.fontFamily = s.chatFontFamily.value_or(QString());
    // The text and bubble colours pass through as hex, with an empty string where the chat has no
    // colour of its own.
    v.userBubbleColor = customizationHex(s.userBubbleColor);
    v.userTextColor = customizationHex(s.userTextColor);
    v.assistantBubbleColor = customizationHex(s.assistantBubbleColor);
    v.assistantTextColor = customizationHex(s.assistantTextColor);
    m_view = v;
    Q_EMIT changed();
}
