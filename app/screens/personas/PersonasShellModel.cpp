/*
 * Turns the saved prompts of a settings provider into value maps for the view. The gallery list
 * and the profile pane both go through the same entry builder, and nothing is cached: settings are
 * read again on each call, so the changed signal, forwarded from the provider, is what makes the
 * view refresh. A separate busy flag goes up before a chat start is requested and comes down on a
 * refusal, on the finished signal, on a new selection or when the tab is shown again.
 */
#include "screens/personas/PersonasShellModel.h"
#include "screens/personas/SavedPrompt.h"

#include "l10n/L10nText.h"
#include "models/PersonaAppearance.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/personas/PersonaChatRequests.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/personas/PersonaPalette.h"

#include <QUrl>

#include <algorithm>

// The handler ignores the signal's argument, so the end of any start clears this model's busy
// flag. Passing this as context drops the connection when the model is destroyed.
PersonasShellModel::PersonasShellModel(QObject *parent) : QObject(parent)
{
    // "Chat Now" spins until the start is over, whether the chat opened or not.
    connect(&PersonaChatRequests::instance(), &PersonaChatRequests::finished, this,
            [this](const QString &) { setBusy(false); });
}

SettingsProvider *PersonasShellModel::settingsProvider() const
{
    return m_settings;
}

void PersonasShellModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    // Without this the previous provider would go on triggering changed here.
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &PersonasShellModel::changed);
    Q_EMIT settingsProviderChanged();
    Q_EMIT changed();
}

QColor PersonasShellModel::accentOf(const SystemPrompt &persona)
{
    // A colour set on the persona wins even when a palette is cached. An invalid QColor is the "no
    // accent" answer, which entryOf reports as hasAccent.
    if (persona.color) return QColor::fromRgba(QRgb(*persona.color));
    if (const std::optional<AvatarPalette> palette = PersonaPalette::cachedOf(persona))
        return QColor::fromRgba(palette->primary.toArgb());
    return QColor();
}

QColor PersonasShellModel::secondOf(const SystemPrompt &persona, const QColor &accent)
{
    if (const std::optional<AvatarPalette> palette = PersonaPalette::cachedOf(persona))
        return QColor::fromRgba(palette->secondary.toArgb());
    if (!accent.isValid()) return QColor();
    const QColor blue = blendTarget();
    // Moves 45 % of the way from a to b: a red of 255 against the target's 43 gives 255 - 212 *
    // 0.45, about 160. Alpha moves toward opaque in the same way.
    const auto mix = [](double a, double b) { return a + (b - a) * 0.45; };
    return QColor::fromRgbF(float(mix(accent.redF(), blue.redF())), float(mix(accent.greenF(), blue.greenF())),
                            float(mix(accent.blueF(), blue.blueF())), float(mix(accent.alphaF(), 1.0)));
}

QStringList PersonasShellModel::tagsOf(const SystemPrompt &persona)
{
    QStringList tags;
    if (persona.defaultModelId && !persona.defaultModelId->isEmpty()) tags.append(*persona.defaultModelId);
    if (persona.kokoroSpeakerId) tags.append(l10nText("personaVoiceSection"));
    if (persona.shareMemories) tags.append(l10nText("personaMemoryTag"));
    return tags;
}

QSizeF PersonasShellModel::tileSize(double panelWidth)
{
    // Two tiles share what is left after 34 pixels: a panel of 394 gives a width of 180 and a
    // height of 320 + 28 = 348. Panels under 34 give width 0, not a negative size.
    const double width = std::max(0.0, (panelWidth - 10 - 24) / 2);
    return {width, width * 16.0 / 9.0 + 28};
}

double PersonasShellModel::portraitWidth(double paneWidth, double paneHeight)
{
    const double height = std::clamp(paneHeight - 48, 280.0, 720.0);
    // When 42 % of the width is under 180 the lower bound gives way: the portrait never crowds out the text.
    const double upper = paneWidth * 0.42;
    // A 1000 x 800 pane has height 720 and upper 420, so the result is 405; a pane 400 wide gives
    // 168. The test also keeps std::clamp defined, as its lower bound must not exceed the upper.
    return upper < 180 ? upper : std::clamp(height * 0.5625, 180.0, upper);
}

QVariantMap PersonasShellModel::entryOf(const SystemPrompt &persona, bool selected)
{
    const std::optional<QString> file =
        persona.avatarPath ? ImagePickerHelper::resolveImagePathSync(*persona.avatarPath) : std::nullopt;
    const QColor accent = accentOf(persona);
    const QString prompt = persona.content.trimmed();
    return {{QStringLiteral("id"), persona.id},
            {QStringLiteral("name"), persona.name},
            {QStringLiteral("selected"), selected},
            {QStringLiteral("avatarSource"), file ? QUrl::fromLocalFile(*file).toString() : QString()},
            {QStringLiteral("isPack"), PersonaAppearance::isPackAvatar(persona.avatarPath)},
            {QStringLiteral("hasAccent"), accent.isValid()},
            {QStringLiteral("accent"), accent},
            {QStringLiteral("second"), secondOf(persona, accent)},
            {QStringLiteral("prompt"), prompt.isEmpty() ? QStringLiteral("No system prompt yet.") : prompt},
            {QStringLiteral("tags"), tagsOf(persona)}};
}

QVariantList PersonasShellModel::personas() const
{
    QVariantList out;
    if (!m_settings) return out;
    for (const SystemPrompt &p : m_settings->settings().savedSystemPrompts.value_or(QList<SystemPrompt>()))
        if (p.isPersona()) out.append(entryOf(p, p.id == m_selectedId));
    return out;
}

void PersonasShellModel::select(const QString &id)
{
    if (m_selectedId == id) return;
    m_selectedId = id;
    // Another persona's pane starts afresh.
    setBusy(false);
    Q_EMIT changed();
}

std::optional<SystemPrompt> PersonasShellModel::selectedPersona() const
{
    if (!m_settings || m_selectedId.isEmpty()) return std::nullopt;
    // Looked up again on each call; if the persona has been deleted the id stays selected, but
    // detail is empty and chatNow returns false.
    return savedPrompt(m_settings->settings(), m_selectedId);
}

QVariantMap PersonasShellModel::detail() const
{
    const std::optional<SystemPrompt> persona = selectedPersona();
    return persona ? entryOf(*persona, true) : QVariantMap();
}

bool PersonasShellModel::chatNow()
{
    if (m_busy) return false;
    const std::optional<SystemPrompt> persona = selectedPersona();
    if (!persona) return false;
    // Raised before start, so that a finished signal arriving during the call can still lower it;
    // raised afterwards, it would stay on.
    setBusy(true);
    if (!PersonaChatRequests::instance().start(persona->id, QString())) {
        setBusy(false);
        return false;
    }
    return true;
}

void PersonasShellModel::shownAgain()
{
    setBusy(false);
}

void PersonasShellModel::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    Q_EMIT busyChanged();
}
