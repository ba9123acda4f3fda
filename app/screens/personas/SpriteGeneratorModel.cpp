/*
 * Produces expression sprites for one persona by building a prompt per label and awaiting the
 * images one by one in a coroutine. Choosing a persona fills the form with an appearance text and
 * a seed; a run then takes its own copies of labels, appearance, seed and settings, so later form
 * edits do not reach it. Each image is written to a file and saved into the persona before the
 * next is requested. Cancelling, closing and destruction reach a run through shared flags, which
 * it checks before each request and again after each await. Progress goes out through runChanged,
 * and finished follows a run that ended without failure or cancel.
 */
#include "screens/personas/SpriteGeneratorModel.h"
#include "screens/personas/SavedPrompt.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "services/imagegen/ImageGenerationFacade.h"
#include "services/personas/CharacterCardImportService.h"
#include "utils/ExpressionTags.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <exception>
#include <utility>

namespace
{

qint64 spriteRandomSeed()
{
    // The upper bound is exclusive, so the seed lies between 0 and 2147483647 and fits a signed
    // 32-bit integer.
    return QRandomGenerator::global()->bounded(qint64(0), qint64(2147483648LL));
}

std::optional<QString> spriteGeneratorPathFor(const std::optional<SystemPrompt::SpriteMap> &sprites,
                                              const QString &label)
{
    // No map and a map without the label give the same answer, which labelsFor reads as "missing".
    if (!sprites) return std::nullopt;
    for (const auto &[key, path] : *sprites)
        if (key == label) return path;
    return std::nullopt;
}

} // namespace

const QStringList &SpriteGeneratorModel::coreLabels()
{
    static const QStringList labels{
        QStringLiteral("neutral"),  QStringLiteral("joy"),  QStringLiteral("sadness"), QStringLiteral("anger"),
        QStringLiteral("surprise"), QStringLiteral("fear"), QStringLiteral("love"),    QStringLiteral("embarrassment")};
    return labels;
}

QString SpriteGeneratorModel::descriptorFor(const QString &label)
{
    static const QHash<QString, QString> descriptors{
        {QStringLiteral("admiration"), QStringLiteral("admiring expression, starry eyes, soft smile")},
        {QStringLiteral("amusement"), QStringLiteral("amused expression, laughing")},
        {QStringLiteral("anger"), QStringLiteral("angry expression, furrowed brows, clenched teeth")},
        {QStringLiteral("annoyance"), QStringLiteral("annoyed expression, frowning, rolling eyes")},
        {QStringLiteral("approval"), QStringLiteral("approving expression, nodding, slight smile")},
        {QStringLiteral("caring"), QStringLiteral("caring expression, gentle warm smile")},
        {QStringLiteral("confusion"), QStringLiteral("confused expression, tilted head, raised eyebrow")},
        {QStringLiteral("curiosity"), QStringLiteral("curious expression, wide eyes, leaning forward")},
        {QStringLiteral("desire"), QStringLiteral("longing expression, half-lidded eyes, blushing")},
        {QStringLiteral("disappointment"), QStringLiteral("disappointed expression, downcast eyes")},
        {QStringLiteral("disapproval"), QStringLiteral("disapproving expression, frown, crossed arms")},
        {QStringLiteral("disgust"), QStringLiteral("disgusted expression, wrinkled nose")},
        {QStringLiteral("embarrassment"), QStringLiteral("embarrassed expression, blushing, looking away")},
        {QStringLiteral("excitement"), QStringLiteral("excited expression, big smile, sparkling eyes")},
        {QStringLiteral("fear"), QStringLiteral("scared expression, wide eyes, trembling")},
        {QStringLiteral("gratitude"), QStringLiteral("grateful expression, warm smile, hand on chest")},
        {QStringLiteral("grief"), QStringLiteral("grieving expression, tears streaming")},
        {QStringLiteral("joy"), QStringLiteral("happy expression, big smile")},
        {QStringLiteral("love"), QStringLiteral("loving expression, blushing, heart-warm smile")},
        {QStringLiteral("nervousness"), QStringLiteral("nervous expression, sweat drop, awkward smile")},
        {QStringLiteral("neutral"), QStringLiteral("neutral expression, calm")},
        {QStringLiteral("optimism"), QStringLiteral("hopeful expression, bright smile, looking up")},
        {QStringLiteral("pride"), QStringLiteral("proud expression, confident smirk, chin up")},
        {QStringLiteral("realization"), QStringLiteral("realization expression, eyes wide, mouth open")},
        {QStringLiteral("relief"), QStringLiteral("relieved expression, sighing, relaxed smile")},
        {QStringLiteral("remorse"), QStringLiteral("remorseful expression, guilty look, eyes down")},
        {QStringLiteral("sadness"), QStringLiteral("sad expression, teary eyes, frown")},
        {QStringLiteral("surprise"), QStringLiteral("surprised expression, open mouth, raised eyebrows")},
    };
    // A label without a descriptor stands for itself, so promptFor still gets a usable phrase.
    return descriptors.value(label, label);
}

QString SpriteGeneratorModel::initialAppearance(const std::optional<SystemPrompt> &persona)
{
    if (!persona) return QString();
    // The section an imported card writes under the persona's own name; the
    // name is escaped, so "\1" or "(" in it stay plain text.
    const QRegularExpression section(QStringLiteral("## ") + QRegularExpression::escape(persona->name) +
                                     QStringLiteral("\\n([\\s\\S]*?)(\\n## |$)"));
    // The capture is lazy and ends at the next "## " heading or the end of the text. For the name
    // Mia, "## Mia\nA quiet baker.\n## Scenario" yields "A quiet baker.", and the result is "Mia,
    // A quiet baker."
    QString description;
    if (const QRegularExpressionMatch match = section.match(persona->content); match.hasMatch())
        description = match.captured(1).trimmed();
    if (description.size() > 240) {
        QString cut = description.left(240);
        // Trailing spaces go first so the ellipsis sits directly on the last word; the description
        // is then at most 241 characters long.
        while (!cut.isEmpty() && cut.back().isSpace())
            cut.chop(1);
        description = cut + QChar(0x2026);
    }
    return description.isEmpty() ? persona->name : persona->name + QStringLiteral(", ") + description;
}

QString SpriteGeneratorModel::extensionFor(const QByteArray &bytes)
{
    if (bytes.size() > 3 && uchar(bytes.at(0)) == 0xFF && uchar(bytes.at(1)) == 0xD8) return QStringLiteral("jpg");
    // The WebP mark occupies bytes 8 to 11, after "RIFF" and a four-byte length, so shorter data
    // cannot be told apart and counts as PNG.
    if (bytes.size() <= 12) return QStringLiteral("png");
    if (bytes.left(4) == "RIFF" && bytes.mid(8, 4) == "WEBP") return QStringLiteral("webp");
    // PNG is also the fallback for formats not recognised here; the bytes themselves are not
    // converted.
    return QStringLiteral("png");
}

QString SpriteGeneratorModel::promptFor(const QString &appearance, const QString &label)
{
    // The appearance leads, the expression follows and the framing stays constant, so two prompts
    // of one run differ just in the descriptor. With the shared seed this helps the character look
    // the same from sprite to sprite.
    return appearance + QStringLiteral(", ") + descriptorFor(label) +
           QStringLiteral(", solo, upper body portrait, looking at viewer, simple plain background, same character "
                          "design");
}

QString SpriteGeneratorModel::negativePromptFor(const AppSettings &settings)
{
    QStringList parts;
    // A blank setting is left out, otherwise the joined text would begin with a stray separator.
    if (const QString own = settings.effectiveImageGenNegativePrompt(); !own.trimmed().isEmpty()) parts.append(own);
    parts.append(QStringLiteral("multiple people, text, watermark, cropped head"));
    return parts.join(QStringLiteral(", "));
}

QStringList SpriteGeneratorModel::labelsFor(const SystemPrompt &persona, bool allLabels, bool onlyMissing)
{
    QStringList out;
    // A label counts as present once the map has an entry for it; whether the file still exists is
    // not checked. With five of the eight core labels filled, onlyMissing leaves three.
    for (const QString &label : allLabels ? ExpressionTags::labels() : coreLabels())
        if (!onlyMissing || !spriteGeneratorPathFor(persona.expressionSprites, label)) out.append(label);
    return out;
}

Txt2ImgParams SpriteGeneratorModel::requestFor(const QString &appearance, const QString &label, qint64 seed,
                                               const AppSettings &settings)
{
    Txt2ImgParams request;
    request.prompt = promptFor(appearance, label);
    request.negativePrompt = negativePromptFor(settings);
    request.steps = int(settings.imageGenSteps);
    request.cfgScale = settings.imageGenCfgScale;
    request.width = int(settings.imageGenWidth);
    request.height = int(settings.imageGenHeight);
    request.samplerName = settings.imageGenSamplerName;
    request.scheduler = settings.imageGenScheduler;
    request.restoreFaces = settings.imageGenRestoreFaces;
    request.loraName = settings.comfyUiLoraName;
    request.loraWeight = settings.comfyUiLoraWeight;
    request.seed = seed;
    // One picture per request, because generateAsync stores a single image for each label.
    request.batchSize = 1;
    request.enableHr = false;
    request.tiling = false;
    return request;
}

SpriteGeneratorModel::SpriteGeneratorModel(QObject *parent) : QObject(parent) {}

// A run may still be waiting for an image when the model goes. It holds its own references to both
// flags, so it can read them afterwards and stop.
SpriteGeneratorModel::~SpriteGeneratorModel()
{
    *m_closed = true;
    *m_cancelled = true;
}

SettingsProvider *SpriteGeneratorModel::settingsProvider() const
{
    return m_settings;
}

void SpriteGeneratorModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    if (m_settings)
        connect(m_settings, &SettingsProvider::changed, this, [this] {
            // Announces the change without reloading the form, so an appearance or seed the user
            // has typed survives unrelated settings edits.
            Q_EMIT personaChanged();
            Q_EMIT formChanged();
        });
    Q_EMIT settingsProviderChanged();
    // The id is emptied first because setPersonaId returns early on an equal id; this way
    // appearance and seed are read again from the new provider. With no persona chosen, the call
    // does nothing.
    const QString id = std::exchange(m_personaId, QString());
    setPersonaId(id);
}

void SpriteGeneratorModel::setPersonaId(const QString &id)
{
    if (m_personaId == id) return;
    m_personaId = id;
    const std::optional<SystemPrompt> p = persona();
    m_appearance = initialAppearance(p);
    // A stored seed of 0 or more is reused, so new sprites match earlier ones; a missing or
    // negative one is replaced by a random seed.
    m_seedText = QString::number(p && p->imageGenSeed && *p->imageGenSeed >= 0 ? *p->imageGenSeed : spriteRandomSeed());
    Q_EMIT personaChanged();
    Q_EMIT formChanged();
}

std::optional<SystemPrompt> SpriteGeneratorModel::persona() const
{
    if (!m_settings || m_personaId.isEmpty()) return std::nullopt;
    return savedPrompt(m_settings->settings(), m_personaId);
}

int SpriteGeneratorModel::labelCount() const
{
    const std::optional<SystemPrompt> p = persona();
    // Uses the same selection as a run, so the number shown is the total a run started now would
    // have.
    return p ? int(labelsFor(*p, m_allLabels, m_onlyMissing).size()) : 0;
}

// Just raises the flag: the model stays running until the awaited image returns or fails, and
// generateAsync then resets the state.
void SpriteGeneratorModel::cancel()
{
    *m_cancelled = true;
}

void SpriteGeneratorModel::close()
{
    // The run in flight keeps the stopped flags and drops its image; the
    // sheet opens again idle, with flags of its own, as a new sheet would.
    *m_closed = true;
    *m_cancelled = true;
    // New objects are needed here: writing false through the old pointers would set the abandoned
    // run going again, since it shares them.
    m_closed = std::make_shared<bool>(false);
    m_cancelled = std::make_shared<bool>(false);
    m_running = false;
    m_done = 0;
    m_total = 0;
    m_currentLabel.clear();
    m_error.clear();
    // The choices return to their defaults, while the appearance and seed texts are kept.
    m_allLabels = false;
    m_onlyMissing = true;
    Q_EMIT runChanged();
    Q_EMIT formChanged();
}

void SpriteGeneratorModel::generate()
{
    // The returned task is dropped on purpose: a QCoro::Task starts at once and runs on without
    // its handle.
    generateAsync();
}

void SpriteGeneratorModel::storeSprite(const SystemPrompt &first, const QString &label, const QString &path)
{
    // Starting from the record read when the run began would lose the sprites stored since by the
    // same run, as well as edits made elsewhere.
    const SystemPrompt latest = persona().value_or(first);
    SystemPrompt::SpriteMap sprites = latest.expressionSprites.value_or(SystemPrompt::SpriteMap());
    std::optional<QString> old;
    bool found = false;
    for (auto &[key, value] : sprites)
        if (key == label) {
            old = value;
            value = path;
            found = true;
        }
    if (!found) sprites.append({label, path});
    if (m_settings) m_settings->updateSavedSystemPrompt(latest.copyWith({.expressionSprites = sprites}));
    // Deleted after the save, so the saved map no longer names the file. The comparison matters
    // when the new sprite has the same path: deleting it would remove the image just written.
    if (old && *old != path) {
        try {
            // An exception escaping from here would reach the catch in generateAsync and end the
            // run as failed, although the sprite is already saved.
            CharacterCardImportService::deleteSpriteFiles({*old});
        } catch (const std::exception &) {
            // A file left behind is only disk space.
        }
    }
}

QCoro::Task<> SpriteGeneratorModel::generateAsync()
{
    // These early returns are silent and leave the state untouched. The m_running test keeps a
    // second press from starting a parallel run.
    if (m_running || !m_settings) co_return;
    const std::optional<SystemPrompt> first = persona();
    if (!first) co_return;
    const QStringList labels = labelsFor(*first, m_allLabels, m_onlyMissing);
    const QString appearance = m_appearance.trimmed();
    if (labels.isEmpty() || appearance.isEmpty()) co_return;
    bool isNumber = false;
    qint64 seed = m_seedText.trimmed().toLongLong(&isNumber);
    if (!isNumber) seed = spriteRandomSeed(); // the field keeps what the user typed

    const AppSettings &current = m_settings->settings();
    // On-device generation needs no server address; other providers do. This is checked before
    // m_running is set, so there is nothing to undo.
    if (current.imageGenProvider != QLatin1String("onDevice") && current.effectiveImageGenUrl().trimmed().isEmpty()) {
        m_error = AppLocalizations::instance().text(QStringLiteral("spriteGenerateNeedsImageGen"));
        Q_EMIT runChanged();
        co_return;
    }
    // A copy, because settings can change while images are awaited and the run should keep one
    // configuration. The persona's own workflow replaces the general one in this copy alone.
    AppSettings generation = current;
    generation.imageGenSeed = seed;
    if (first->comfyUiWorkflowPath) generation.comfyUiWorkflowPath = first->comfyUiWorkflowPath;
    if (first->comfyUiWorkflowJson) generation.comfyUiWorkflowJson = first->comfyUiWorkflowJson;

    // A new run gets flags of its own: an older run still awaiting its image keeps the stopped ones.
    *m_cancelled = true;
    m_cancelled = std::make_shared<bool>(false);
    m_closed = std::make_shared<bool>(false);
    // Local references keep the flags alive if the model is destroyed, and still point at this
    // run's flags after close() has put new ones into the members.
    const std::shared_ptr<bool> cancelled = m_cancelled;
    const std::shared_ptr<bool> closed = m_closed;
    m_running = true;
    m_error.clear();
    m_done = 0;
    m_total = int(labels.size());
    Q_EMIT runChanged();
    // An empty optional compares unequal to a number, so a persona without a seed gets one saved
    // too. It is stored before the first image and so survives a failed run.
    if (first->imageGenSeed != seed) m_settings->updateSavedSystemPrompt(first->copyWith({.imageGenSeed = seed}));

    QPointer<SpriteGeneratorModel> self(this);
    // Named: a default argument made inside the co_await below would be a temporary there.
    const ImageGenerationFacade::ProgressCallback noProgress;
    QString failure;
    for (const QString &label : labels) {
        if (*cancelled || *closed || !self) break;
        m_currentLabel = label;
        Q_EMIT runChanged();
        try {
            const Txt2ImgParams request = requestFor(appearance, label, seed, generation);
            // Control returns to the event loop here, so cancel(), close() or the model's
            // destruction can happen before the next line runs.
            const GeneratedImage image =
                co_await ImageGenerationFacade::generateImageForSettings(request, generation, noProgress);
            // Checked again before members are touched or a file is written; an image arriving
            // after a stop is dropped.
            if (*cancelled || *closed || !self) break;
            const QByteArray bytes =
                image.imageBytes.isEmpty() && !image.images.isEmpty() ? image.images.first() : image.imageBytes;
            // Thrown so that an empty answer takes the same path as a back-end error and names the
            // label in the message.
            if (bytes.isEmpty()) throw std::runtime_error("The image server returned no picture.");
            const QString path =
                CharacterCardImportService::saveSpriteBytes(first->id, label, bytes, extensionFor(bytes));
            // Saved before the counter moves, so m_done counts stored sprites and a later failure
            // leaves the earlier ones in place.
            storeSprite(*first, label, path);
            ++m_done;
            Q_EMIT runChanged();
        } catch (const std::exception &error) {
            if (!self) co_return;
            // An error that follows a stop is not shown, since the user has already ended the run.
            if (*cancelled || *closed) break;
            failure = AppLocalizations::instance().format(
                QStringLiteral("spriteGenerateFailed"),
                {{QStringLiteral("expression"), label}, {QStringLiteral("error"), QString::fromUtf8(error.what())}});
            break;
        }
    }
    // After close() the members are already reset and may belong to a newer run, so this one must
    // not write to them.
    if (!self || *closed) co_return;
    m_running = false;
    m_currentLabel.clear();
    m_error = failure;
    Q_EMIT runChanged();
    // Stored sprites change what is missing, so labelCount has to be read again: eight missing
    // labels with three made leave five.
    Q_EMIT formChanged();
    if (failure.isEmpty() && !*cancelled)
        Q_EMIT finished(AppLocalizations::instance().plural(QStringLiteral("spriteGenerateDone"), m_done));
}
