/*
 * Feeds a persona's profile page and hands its first message on to start a chat. The record
 * getters look the persona up afresh through livePersona(), while the chips, the palette and the
 * glass colours are held in members. A settings change runs rebuild(), which refreshes those
 * members before it signals, so that bindings read matching values. The palette starts as a
 * fallback and gives way to a stored or computed one through adoptPalette(). Edits go back as
 * changed copies of the record through the settings provider.
 */
#include "screens/personas/PersonaProfileModel.h"
#include "screens/personas/SavedPrompt.h"

#include "l10n/AppLocalizations.h"
#include "models/AppSettings.h"
#include "models/PersonaAppearance.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "screens/personas/PersonaChatRequests.h"
#include "services/analytics/PersonaAnalyticsService.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/memory/PersonaMemoryService.h"
#include "services/personas/PersonaPalette.h"
#include "services/speech/TtsLanguageCatalog.h"
#include "utils/AvatarFocus.h"

#include <QUrl>
#include <QVariantMap>

namespace
{

constexpr quint32 kProfileDefaultAccent = 0xFF5CE1FF;

// Per channel, c + (target - c) * t.
PaletteColor profileLerp(const PaletteColor &c, const PaletteColor &target, double t)
{
    // The result is opaque whatever the inputs were; profileColor() gives the opacity later. For
    // instance 0.2 towards 0.7 with t = 0.40 gives 0.2 + 0.5 * 0.40 = 0.4.
    return {c.r + (target.r - c.r) * t, c.g + (target.g - c.g) * t, c.b + (target.b - c.b) * t, 1.0};
}

QColor profileColor(const PaletteColor &c, double opacity = 1.0)
{
    // The alpha comes from the opacity argument alone, not from the palette colour.
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(opacity));
}

// The map's keys are what QML reads, so renaming one here means renaming it there too. The colour
// chip passes an empty icon, and the memory chip is the one that turns on tappable.
QVariantMap profileChip(const QString &kind, const QString &icon, const QString &label, bool tappable = false)
{
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("label"), label},
            {QStringLiteral("tappable"), tappable}};
}

} // namespace

// Derives all four colours from the palette by mixing towards white. With a channel of 0.5 in the
// primary and 1.0 in the secondary, base is 0.5 + 0.5 * 0.40 = 0.7 and light is 0.7 + 0.3 * 0.55 =
// 0.865. The glow starts from the secondary colour instead of the mix.
ProfileGlassTheme ProfileGlassTheme::fromPalette(const AvatarPalette &palette)
{
    const PaletteColor white{1.0, 1.0, 1.0, 1.0};
    const PaletteColor base = profileLerp(palette.primary, palette.secondary, 0.40);
    const PaletteColor light = profileLerp(base, white, 0.55);
    // The values fill the struct by position (fill, sheen, edge, glow), so reordering its fields
    // would swap colours without a compile error.
    return {profileColor(light, 0.38), profileColor(profileLerp(light, white, 0.12), 0.48),
            profileColor(profileLerp(base, white, 0.70), 0.62),
            profileColor(profileLerp(palette.secondary, white, 0.55), 0.32)};
}

PersonaProfileModel::PersonaProfileModel(QObject *parent)
    : QObject(parent), m_analytics(&PersonaAnalyticsService::instance()), m_palette(AvatarPalette::defaults())
{
    // Keeps the glass in step with the default palette, so bindings have usable colours before a
    // persona is set.
    m_glass = ProfileGlassTheme::fromPalette(m_palette);
    connect(m_analytics, &PersonaAnalyticsService::changed, this, &PersonaProfileModel::statsChanged);
}

SettingsProvider *PersonaProfileModel::settingsProvider() const
{
    return m_settings;
}

// Null is accepted: stats() then works with default figures. The new store is not loaded here;
// setPersonaId() does that when the id changes.
void PersonaProfileModel::setAnalytics(PersonaAnalyticsService *analytics)
{
    // Without this the former store would go on triggering statsChanged.
    if (m_analytics) disconnect(m_analytics, nullptr, this, nullptr);
    m_analytics = analytics;
    if (m_analytics) connect(m_analytics, &PersonaAnalyticsService::changed, this, &PersonaProfileModel::statsChanged);
    Q_EMIT statsChanged();
}

void PersonaProfileModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &PersonaProfileModel::rebuild);
    Q_EMIT settingsProviderChanged();
    // If the id came before the provider there was nothing to look it up in, so the same id is set
    // again now that there is.
    if (!m_openedWith) setPersonaId(m_personaId);
    rebuild();
}

// Setting the same id again while its record is held comes down to a rebuild. Without a held
// record the lookup is repeated, which setSettingsProvider() relies on.
void PersonaProfileModel::setPersonaId(const QString &id)
{
    const bool changedId = id != m_personaId;
    m_personaId = id;
    if (changedId || !m_openedWith) {
        // The record the profile was opened with stays shown if the persona is deleted.
        m_openedWith.reset();
        if (m_settings) m_openedWith = savedPrompt(m_settings->settings(), id);
        // A repeated lookup of the same id must not throw away a palette already adopted or allow
        // a second palette check, so this part is for a new id.
        if (changedId) {
            m_paletteChecked = false;
            const std::optional<SystemPrompt> persona = m_openedWith;
            // The persona's own colour seeds the fallback. It is held as a 64-bit number and cut
            // to 32-bit ARGB here; a persona without one uses the default accent.
            m_palette = persona ? PersonaPalette::fallbackFor(
                                      *persona, quint32(persona->color.value_or(qint64(kProfileDefaultAccent))))
                                : AvatarPalette::defaults();
            m_glass = ProfileGlassTheme::fromPalette(m_palette);
            Q_EMIT paletteChanged();
            // The figures of the persona store are read once per profile.
            if (m_analytics && !m_analytics->loaded()) m_analytics->load();
        }
    }
    rebuild();
}

std::optional<SystemPrompt> PersonaProfileModel::livePersona() const
{
    if (m_settings)
        if (std::optional<SystemPrompt> live = savedPrompt(m_settings->settings(), m_personaId)) return live;
    // Reached when the persona is no longer saved, or when the provider is gone and its QPointer
    // has turned null. The result is empty if no record was found at opening either.
    return m_openedWith;
}

// The palette is settled first, since accent() can fall back to its primary colour and is re-read
// on personaChanged, emitted at the end. Comparing the two colours beforehand spares a
// paletteChanged on each settings change that leaves them alone.
void PersonaProfileModel::rebuild()
{
    const std::optional<SystemPrompt> persona = livePersona();
    if (persona)
        if (const std::optional<AvatarPalette> stored = PersonaPalette::cachedOf(*persona);
            stored && !(stored->primary == m_palette.primary && stored->secondary == m_palette.secondary))
            adoptPalette(*stored);

    QVariantList chips;
    if (persona) {
        chips.append(profileChip(QStringLiteral("color"), QString(), QStringLiteral("Color")));
        if (persona->kokoroSpeakerId)
            chips.append(profileChip(QStringLiteral("voice"), QStringLiteral("record_voice_over"),
                                     TtsLanguageCatalog::speakerDisplayName(*persona->kokoroSpeakerId)));
        // Shows the part after the last slash: "org/model-7b" becomes "model-7b". Without a slash
        // lastIndexOf() gives -1, so mid(0) keeps the whole id. An empty id counts as no model.
        if (const QString model = persona->defaultModelId.value_or(QString()); !model.isEmpty())
            chips.append(profileChip(QStringLiteral("model"), QStringLiteral("memory"),
                                     model.mid(model.lastIndexOf(QLatin1Char('/')) + 1)));
        if (persona->defaultProviderKind)
            chips.append(profileChip(QStringLiteral("provider"), QStringLiteral("dns"),
                                     RemoteHostBackends::displayName(*persona->defaultProviderKind)));
        if (const int memories = PersonaMemoryService::instance().countForPersona(persona->id); memories > 0) {
            // The icon tells where the persona writes its memories: a lock for private, a book for
            // lore, a globe for any other scope.
            const QString icon = persona->memoryWriteScope == MemoryScope::private_ ? QStringLiteral("lock")
                                 : persona->memoryWriteScope == MemoryScope::lore   ? QStringLiteral("menu_book")
                                                                                    : QStringLiteral("public");
            chips.append(profileChip(
                QStringLiteral("memory"), icon,
                AppLocalizations::instance().plural(QStringLiteral("memoryCountForPersona"), memories), true));
        }
    }
    // With no persona the list is empty, which clears the chips of the one shown before.
    m_chips = chips;
    Q_EMIT personaChanged();
}

void PersonaProfileModel::adoptPalette(const AvatarPalette &palette)
{
    m_palette = palette;
    // The glass is derived from the palette, so both must change before the signal that covers
    // them.
    m_glass = ProfileGlassTheme::fromPalette(m_palette);
    Q_EMIT paletteChanged();
}

QString PersonaProfileModel::name() const
{
    const std::optional<SystemPrompt> p = livePersona();
    return p ? p->name : QString();
}

QString PersonaProfileModel::promptText() const
{
    const std::optional<SystemPrompt> p = livePersona();
    const QString text = p ? p->content.trimmed() : QString();
    // A prompt made of nothing but whitespace is trimmed to empty and gets the placeholder too.
    return text.isEmpty() ? QStringLiteral("No prompt yet") : text;
}

// Empty when there is no persona, no avatar path or no file that the path resolves to; hasAvatar()
// tests for just that. The file URL form is what a QML image source takes.
QString PersonaProfileModel::avatarSource() const
{
    const std::optional<SystemPrompt> p = livePersona();
    if (!p || !p->avatarPath) return QString();
    const std::optional<QString> file = ImagePickerHelper::resolveImagePathSync(*p->avatarPath);
    return file ? QUrl::fromLocalFile(*file).toString() : QString();
}

bool PersonaProfileModel::isPack() const
{
    const std::optional<SystemPrompt> p = livePersona();
    return p && PersonaAppearance::isPackAvatar(p->avatarPath);
}

double PersonaProfileModel::focusX() const
{
    const std::optional<SystemPrompt> p = livePersona();
    return p ? AvatarFocus::alignmentFromFocus(p->avatarFocusX, p->avatarFocusY).x : AvatarFocus::kDefaultX;
}

double PersonaProfileModel::focusY() const
{
    const std::optional<SystemPrompt> p = livePersona();
    return p ? AvatarFocus::alignmentFromFocus(p->avatarFocusX, p->avatarFocusY).y : AvatarFocus::kDefaultY;
}

double PersonaProfileModel::focusScale() const
{
    const std::optional<SystemPrompt> p = livePersona();
    return AvatarFocus::scaleFromFocus(p ? p->avatarFocusScale : std::nullopt, AvatarFocus::kPickScale);
}

QColor PersonaProfileModel::accent() const
{
    const std::optional<SystemPrompt> p = livePersona();
    // The stored number carries its alpha in the top byte, which fromRgba() keeps and fromRgb()
    // would ignore.
    if (p && p->color) return QColor::fromRgba(QRgb(*p->color));
    return profileColor(m_palette.primary);
}

QColor PersonaProfileModel::palettePrimary() const
{
    return profileColor(m_palette.primary);
}

QColor PersonaProfileModel::paletteSecondary() const
{
    return profileColor(m_palette.secondary);
}

// Scaled counts keep their one decimal even when it is zero, so 2000 gives "2.0k".
// QString::number() ignores the locale, so the separator is a point everywhere.
QString PersonaProfileModel::formatCount(qint64 count)
{
    if (count < 1000) return QString::number(count);
    if (count < 1000000) return QString::number(double(count) / 1000.0, 'f', 1) + QLatin1Char('k');
    return QString::number(double(count) / 1000000.0, 'f', 1) + QLatin1Char('M');
}

// The token figure is an estimate by integer division: 6000 characters show as "6.0k" and give
// 6000 / 4 = 1500 tokens, shown as "1.5k". The speed shows a dash until there is a positive
// average.
QVariantList PersonaProfileModel::stats() const
{
    const PersonaAnalytics figures = m_analytics ? m_analytics->statsFor(m_personaId) : PersonaAnalytics();
    const auto cell = [](const QString &key, const QString &icon, const QString &iconColor, const QString &value,
                         const QString &unit, const QString &tooltip) {
        return QVariantMap{
            {QStringLiteral("key"), key},     {QStringLiteral("icon"), icon}, {QStringLiteral("iconColor"), iconColor},
            {QStringLiteral("value"), value}, {QStringLiteral("unit"), unit}, {QStringLiteral("tooltip"), tooltip}};
    };
    const QString dash = QString(QChar(0x2014));
    return {cell(QStringLiteral("replies"), QStringLiteral("chat_bubble"), QStringLiteral("#FF6B8A"),
                 formatCount(figures.useCount), QString(),
                 QStringLiteral("Uses %1 assistant replies with this persona").arg(dash)),
            cell(QStringLiteral("characters"), QStringLiteral("text_fields"), QStringLiteral("#FFFFFF"),
                 formatCount(figures.charactersGenerated), QString(), QStringLiteral("Characters generated")),
            cell(QStringLiteral("tokens"), QStringLiteral("toll"), QStringLiteral("#FFFFFF"),
                 formatCount(figures.charactersGenerated / 4), QString(),
                 QStringLiteral("Estimated tokens (~chars %1 4)").arg(QChar(0x00F7))),
            cell(QStringLiteral("speed"), QStringLiteral("speed"), QStringLiteral("#FFFFFF"),
                 figures.avgTokensPerSecond > 0 ? QString::number(figures.avgTokensPerSecond, 'f', 1) : dash,
                 QStringLiteral("t/s"), QStringLiteral("Average generation speed"))};
}

bool PersonaProfileModel::startChat(const QString &text)
{
    const QString message = text.trimmed();
    if (message.isEmpty() || m_sending || m_personaId.isEmpty()) return false;
    // Set before the request goes out, so a second call made while it is handled is refused. After
    // a success it stays set, because the profile is about to leave.
    m_sending = true;
    Q_EMIT sendingChanged();
    // The home screen reloads the settings, applies the persona's preferences
    // and opens the chat; the profile only asks and leaves.
    if (!PersonaChatRequests::instance().start(m_personaId, message)) {
        // Cleared before chatUnavailable, so that a handler of that signal can try again.
        m_sending = false;
        Q_EMIT sendingChanged();
        Q_EMIT chatUnavailable();
        return false;
    }
    Q_EMIT chatStarted();
    return true;
}

void PersonaProfileModel::ensurePalette()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on to its end
    // without its handle.
    ensurePaletteAsync();
}

QCoro::Task<> PersonaProfileModel::ensurePaletteAsync()
{
    if (m_paletteRunning || m_paletteChecked) co_return;
    const std::optional<SystemPrompt> persona = livePersona();
    // Leaves before the check is marked as done, so a later call can still succeed once the
    // persona is found.
    if (!persona) co_return;
    // Marked before the work begins, so a check that yields no palette is not repeated until the
    // id changes.
    m_paletteChecked = true;
    if (const std::optional<AvatarPalette> stored = PersonaPalette::cachedOf(*persona)) {
        if (!(stored->primary == m_palette.primary && stored->secondary == m_palette.secondary)) adoptPalette(*stored);
        co_return;
    }
    m_paletteRunning = true;
    // The model can be destroyed while the coroutine is suspended. The guard is tested right after
    // the wait, before any member is touched.
    QPointer<PersonaProfileModel> self(this);
    const SystemPrompt result = co_await PersonaPalette::ensureCached(*persona);
    if (!self) co_return;
    m_paletteRunning = false;
    if (const std::optional<AvatarPalette> computed = PersonaPalette::cachedOf(result)) {
        adoptPalette(*computed);
        // Nothing is written when the returned record has the same two palette fields as the one
        // passed in.
        if (m_settings && (result.palettePrimary != persona->palettePrimary ||
                           result.paletteSecondary != persona->paletteSecondary)) {
            // Only the palette changes: the latest record keeps everything else.
            std::optional<SystemPrompt> latest = livePersona();
            if (latest)
                m_settings->updateSavedSystemPrompt(latest->copyWith(
                    {.palettePrimary = result.palettePrimary, .paletteSecondary = result.paletteSecondary}));
        }
    }
}

void PersonaProfileModel::saveFocus(double x, double y, double scale)
{
    const std::optional<SystemPrompt> persona = livePersona();
    if (!persona || !m_settings) return;
    // Unlike the palette save, this one moves updatedAt. The three values are stored as given,
    // without a range check here.
    m_settings->updateSavedSystemPrompt(persona->copyWith(
        {.updatedAt = Timestamp::now(), .avatarFocusX = x, .avatarFocusY = y, .avatarFocusScale = scale}));
}
