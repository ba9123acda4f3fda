// The ComfyUI section of the image-generation settings page: workflow choice,
// LoRA, the saved name, loading a workflow's settings and its other fields.

#include "ImageGenerationSettingsModel.h"

#include "l10n/L10nText.h"
#include "models/AppSettings.h"
#include "providers/settings/SettingsProvider.h"
#include "services/imagegen/ComfyUIService.h"
#include "services/imagegen/ImageGenerationFacade.h"
#include "utils/ComfyUiGraphConversion.h"
#include "utils/ComfyUiResponseParsing.h"
#include "utils/ComfyUiWorkflowNames.h"
#include "utils/ComfyUiWorkflowPatching.h"

#include <QSet>

#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace
{

// Value of the "none" row in the LoRA list. comfySection() hands it out while no LoRA is stored,
// and chooseLora() turns it back into an unset name, so the marker itself doesn't end up in the
// settings.
const QString kNoLora = u"__parvel_none_comfyui_lora__"_s;

// Doubles go through numberText() so that a whole number keeps its decimal part: 3.0 is shown as
// "3.0", not "3". An invalid or null value becomes an empty text.
QString fieldValueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) return {};
    if (value.typeId() == QMetaType::Double) return ImageGenerationSettingsModel::numberText(value.toDouble());
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? u"true"_s : u"false"_s;
    return value.toString();
}

// Integers become qint64 and floats become double, and that kind later decides how typed text is
// parsed. A null, an array or an object yields an invalid QVariant.
QVariant variantOf(const nlohmann::ordered_json &value)
{
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return QVariant::fromValue(value.get<qint64>());
    if (value.is_number_float()) return value.get<double>();
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return {};
}

// variantOf() produces LongLong. The other integer types count the same, so a field keeps its
// integer parsing whichever of them holds its value.
bool isIntegerKind(const QVariant &v)
{
    const int t = v.typeId();
    return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::UInt || t == QMetaType::ULongLong;
}

} // namespace

// The node id is part of the key because two nodes may carry a field of the same name: "shift" on
// node 12 becomes "12|shift". The typed texts, the rows of comfySection() and the two setters
// match fields by this key, so its format must stay the same for all of them.
QString ImageGenerationSettingsModel::extraFieldKey(const ComfyUiWorkflowField &field)
{
    return field.nodeId + u'|' + field.name;
}

// The kind of the current value decides how the text is read, so an edit can't turn a number into
// a string. With an integer, "12" gives 12 while "12.5" gives nothing; with a double, "12.5" is
// accepted and "nan" or "inf" is refused. Other kinds take the text as it is, spaces included. A
// nullopt tells the caller to leave the stored value alone.
std::optional<QVariant> ImageGenerationSettingsModel::parseExtraFieldValue(const QVariant &current, const QString &text)
{
    bool ok = false;
    if (isIntegerKind(current)) {
        const qint64 value = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant::fromValue(value)) : std::nullopt;
    }
    if (current.typeId() == QMetaType::Double || current.typeId() == QMetaType::Float) {
        const double value = text.trimmed().toDouble(&ok);
        return ok && std::isfinite(value) ? std::optional<QVariant>(value) : std::nullopt;
    }
    return QVariant(text);
}

bool ImageGenerationSettingsModel::workflowJsonEditable(const std::optional<QString> &path)
{
    const QString p = path.value_or(QString()).trimmed();
    return p.isEmpty() || isComfyBuiltinWorkflowPath(p);
}

// The first match wins: stored JSON, whatever the path; the Z-Image template if its path is
// chosen, or if there is no path and the server has no classic checkpoints; nothing for a path
// other than the SD checkpoint one; otherwise the SD template. Since one case depends on the
// server's lists, the result can change after a refresh although the settings did not.
QString ImageGenerationSettingsModel::workflowFieldTextFor(const AppSettings &s) const
{
    if (s.comfyUiWorkflowJson && !s.comfyUiWorkflowJson->trimmed().isEmpty()) return *s.comfyUiWorkflowJson;
    const QString path = s.comfyUiWorkflowPath.value_or(QString()).trimmed();
    if (path == QString::fromUtf16(ComfyWorkflowIds::zImageTurbo)) return comfyZImageTurboTemplate().trimmed();
    if (path.isEmpty() && !ComfyUIService::instance().hasClassicCheckpoints())
        return comfyZImageTurboTemplate().trimmed();
    if (!path.isEmpty() && !isComfySdCheckpointWorkflowPath(path)) return {};
    return comfySdCheckpointTemplate().trimmed();
}

void ImageGenerationSettingsModel::syncWorkflowJsonText()
{
    const QString text = workflowFieldTextFor(current());
    if (m_texts.value(u"workflowJson"_s).toString() == text) return;
    m_texts[u"workflowJson"_s] = text;
    Q_EMIT textsChanged();
}

// Missing keys are added and keys without a field are dropped. With replace false, text already
// there is kept even if it differs from the field's value, for example a half-typed number; with
// replace true the field's value wins. An empty list therefore empties the map.
void ImageGenerationSettingsModel::syncExtraTexts(const QList<ComfyUiWorkflowField> &fields, bool replace)
{
    QSet<QString> keys;
    for (const ComfyUiWorkflowField &field : fields) {
        // Booleans have no text, as comfySection() passes them on in boolValue. Skipping the key
        // here also lets the loop below remove an old text stored under it.
        if (field.value.typeId() == QMetaType::Bool) continue;
        const QString key = extraFieldKey(field);
        keys.insert(key);
        const QString text = fieldValueText(field.value);
        if (!m_extraTexts.contains(key) || (replace && m_extraTexts.value(key).toString() != text))
            m_extraTexts.insert(key, text);
    }
    // erase() returns the next element, so the iterator is advanced by hand only when nothing was
    // removed.
    for (auto it = m_extraTexts.begin(); it != m_extraTexts.end();) {
        if (!keys.contains(it.key()))
            it = m_extraTexts.erase(it);
        else
            ++it;
    }
    Q_EMIT textsChanged();
}

// Built from the settings and from the lists ComfyUIService holds at this moment, so it has to be
// read again after a refresh. For another provider the view keeps its default values.
ImageGenComfyView ImageGenerationSettingsModel::comfySection() const
{
    const AppSettings &s = current();
    ImageGenComfyView v;
    if (s.imageGenProvider != u"comfyui"_s) return v;
    const ComfyUIService &client = ComfyUIService::instance();
    // LoRA.
    const QString lora = s.comfyUiLoraName.value_or(QString());
    v.showLoraChoice = !client.loras.isEmpty() || s.comfyUiLoraName.has_value();
    QVariantList loraEntries{QVariantMap{{u"value"_s, kNoLora}, {u"text"_s, l10nText("none")}}};
    for (const QString &name : client.loras)
        loraEntries.append(QVariantMap{{u"value"_s, name}, {u"text"_s, name}});
    // A stored LoRA that the server doesn't list still gets a row; otherwise loraValue would name
    // an entry that isn't there.
    if (!lora.isEmpty() && !client.loras.contains(lora))
        loraEntries.append(QVariantMap{{u"value"_s, lora}, {u"text"_s, QString(lora + u" (currently unavailable)"_s)}});
    v.loraEntries = loraEntries;
    v.loraValue = lora.isEmpty() ? kNoLora : lora;
    v.loraName = lora;
    // The number is held within 0..2 while the text shows the stored weight: 2.5 gives 2.0 and
    // "2.50". The setting itself is not changed.
    v.loraWeight = std::clamp(s.comfyUiLoraWeight, 0.0, 2.0);
    v.loraWeightText = QString::number(s.comfyUiLoraWeight, 'f', 2);
    // Workflows.
    const QList<ComfyUiSavedWorkflow> options = client.workflowOptions();
    const QString path = s.comfyUiWorkflowPath.value_or(QString());
    QVariantList workflows;
    bool listed = false;
    bool anySaved = false;
    for (const ComfyUiSavedWorkflow &option : options) {
        workflows.append(QVariantMap{{u"value"_s, option.path}, {u"text"_s, option.displayName()}});
        listed = listed || option.path == path;
        // Built-in and last-run rows don't count as saved, so the hint about having no saved
        // workflow stays until another kind of path turns up.
        anySaved = anySaved || !(isComfyBuiltinWorkflowPath(option.path) || isComfyLastRunWorkflowPath(option.path));
    }
    if (!path.isEmpty() && !listed) {
        workflows.append(QVariantMap{{u"value"_s, path},
                                     {u"text"_s, isComfyLastRunWorkflowPath(path)
                                                     ? u"Last run in ComfyUI (run a graph, then Refresh)"_s
                                                     : QString(path + u" (currently unavailable)"_s)}});
    }
    v.workflowEntries = workflows;
    // With no path stored, the selection shows which built-in graph applies, by the same
    // checkpoint test that workflowFieldTextFor() uses. The two must agree, or the list would name
    // one graph and the JSON field show the other.
    v.workflowValue = !path.isEmpty()
                          ? path
                          : QString::fromUtf16(client.hasClassicCheckpoints() ? ComfyWorkflowIds::sdCheckpoint
                                                                              : ComfyWorkflowIds::zImageTurbo);
    v.showNoSavedHint = !anySaved;
    const bool editable = workflowJsonEditable(s.comfyUiWorkflowPath);
    const QString json = s.comfyUiWorkflowJson.value_or(QString());
    // JSON equal to a built-in template counts as no copy of the user's own, so there is nothing
    // to reset.
    const bool builtInJson = json.isEmpty() || isComfyDefaultWorkflowJson(json);
    v.workflowJsonEditable = editable;
    v.workflowJsonNote =
        !editable ? u"Ignored while a saved or last-run workflow is selected"_s
        : builtInJson
            ? u"Parvel’s built-in graph. Seed, width, and height come from Image Generation. Edit to save your own copy."_s
            : QString(u"Saved copy of the graph ("_s + QString::number(json.size()) + u" chars)"_s);
    v.resetJsonEnabled = !builtInJson;
    // loadWorkflowSettings() stores the key of the workflow it read. While the key worked out from
    // the present path and JSON still equals it, the fields below belong to this workflow;
    // otherwise the note asks for a load.
    const QString key = comfyWorkflowSettingsKey(s.comfyUiWorkflowPath, s.comfyUiWorkflowJson);
    if (path == QString::fromUtf16(ComfyWorkflowIds::zImageTurbo))
        v.workflowSettingsNote = u"Built-in Z-Image stays at 8 steps, CFG 1, and res_multistep / simple. Load "
                                 u"still fills the fields below so you can see them."_s;
    else if (s.comfyUiControlsLoadedFrom && *s.comfyUiControlsLoadedFrom == key)
        v.workflowSettingsNote =
            u"Steps, CFG, sampler, and scheduler below are sent with each image. Other widgets from the workflow follow."_s;
    else
        v.workflowSettingsNote = u"The steps below are sent with each image. Load the workflow to copy its CFG, "
                                 u"sampler, scheduler, size, and other widgets."_s;
    v.clientId = s.comfyUiClientId.value_or(QString());
    // Other workflow fields, with a sub-heading where the node class changes.
    QVariantList extra;
    QString lastHeading;
    for (const ComfyUiWorkflowField &field : s.comfyUiWorkflowFields) {
        QVariantMap row;
        // The list isn't sorted, so a heading marks a change from the last one shown. Classes
        // CLIPLoader, CLIPLoader, VAELoader give headings on the first and third rows. A field
        // without a class gets none and doesn't end the running group.
        if (!field.classType.isEmpty() && field.classType != lastHeading) {
            row[u"heading"_s] = field.classType;
            lastHeading = field.classType;
        }
        row[u"key"_s] = extraFieldKey(field);
        row[u"label"_s] = QString(field.name).replace(u'_', u' ');
        row[u"isBool"_s] = field.value.typeId() == QMetaType::Bool;
        row[u"boolValue"_s] = field.value.typeId() == QMetaType::Bool && field.value.toBool();
        row[u"numeric"_s] = isIntegerKind(field.value) || field.value.typeId() == QMetaType::Double;
        extra.append(row);
    }
    v.extraFields = extra;
    return v;
}

// The JSON, the loaded key and the fields belong to the previous workflow and go in the same save
// as the new path. Leftover JSON would matter most, since workflowFieldTextFor() prefers it to the
// path. The save comes first because the calls after it read the new settings through current().
void ImageGenerationSettingsModel::chooseWorkflow(const QString &path)
{
    if (path.isEmpty()) return;
    save([path](AppSettings &s) {
        s.comfyUiWorkflowPath = path;
        s.comfyUiWorkflowJson.reset();
        s.comfyUiControlsLoadedFrom.reset();
        s.comfyUiWorkflowFields.clear();
    });
    syncExtraTexts({}, false);
    syncWorkflowJsonText();
    loadWorkflowSettings();
}

// Both the marker row and an empty value mean no LoRA and are stored as an unset name.
void ImageGenerationSettingsModel::chooseLora(const QString &value)
{
    save([value](AppSettings &s) {
        s.comfyUiLoraName = value == kNoLora || value.isEmpty() ? std::nullopt : std::optional(value);
    });
}

void ImageGenerationSettingsModel::setLoraFileName(const QString &text)
{
    const QString t = text.trimmed();
    save([t](AppSettings &s) { s.comfyUiLoraName = t.isEmpty() ? std::nullopt : std::optional(t); });
}

// Rounding to two decimals stores what the page displays: 0.7500001 becomes 0.75. The range isn't
// limited here; comfySection() does that for display.
void ImageGenerationSettingsModel::setLoraWeight(double weight)
{
    if (!std::isfinite(weight)) return;
    const double rounded = QString::number(weight, 'f', 2).toDouble();
    save([rounded](AppSettings &s) { s.comfyUiLoraWeight = rounded; });
}

// A blank id is stored as none, but any other text is kept exactly as typed, with its outer
// spaces.
void ImageGenerationSettingsModel::setClientId(const QString &text)
{
    save([text](AppSettings &s) { s.comfyUiClientId = text.trimmed().isEmpty() ? std::nullopt : std::optional(text); });
}

// Shows the template but stores no JSON, because an unset value is what marks the built-in graph
// elsewhere. The path decides which template is shown.
void ImageGenerationSettingsModel::resetWorkflowJsonToBuiltIn()
{
    const bool zImage = current().comfyUiWorkflowPath.value_or(QString()).trimmed() ==
                        QString::fromUtf16(ComfyWorkflowIds::zImageTurbo);
    m_texts[u"workflowJson"_s] = (zImage ? comfyZImageTurboTemplate() : comfySdCheckpointTemplate()).trimmed();
    Q_EMIT textsChanged();
    save([](AppSettings &s) { s.comfyUiWorkflowJson.reset(); });
}

// The typed text is kept even when it can't be stored, so the user can pass through unfinished
// input: "-" in an integer field stays visible while the setting keeps its old number. The stored
// value's kind guides the parsing, and the parsed result has that kind again, so the next edit is
// read the same way.
void ImageGenerationSettingsModel::setExtraFieldText(const QString &key, const QString &text)
{
    m_extraTexts.insert(key, text);
    Q_EMIT textsChanged();
    const QList<ComfyUiWorkflowField> fields = current().comfyUiWorkflowFields;
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [&key](const ComfyUiWorkflowField &f) { return extraFieldKey(f) == key; });
    if (found == fields.end()) return;
    const std::optional<QVariant> value = parseExtraFieldValue(found->value, text);
    if (!value) return;
    const QVariant stored = *value;
    save([key, stored](AppSettings &s) {
        for (ComfyUiWorkflowField &f : s.comfyUiWorkflowFields)
            if (extraFieldKey(f) == key) f.value = stored;
    });
}

// The type check keeps a wrong key from overwriting a number or a text with a boolean.
void ImageGenerationSettingsModel::setExtraFieldBool(const QString &key, bool on)
{
    save([key, on](AppSettings &s) {
        for (ComfyUiWorkflowField &f : s.comfyUiWorkflowFields)
            if (extraFieldKey(f) == key && f.value.typeId() == QMetaType::Bool) f.value = on;
    });
}

// Takes the settings by value because the task can be suspended while it fetches, and a reference
// to the provider's record might not outlive that wait. Failures leave as exceptions, which
// loadWorkflowSettings() turns into a message.
QCoro::Task<QString> ImageGenerationSettingsModel::workflowTemplateFor(AppSettings s)
{
    const QString path = s.comfyUiWorkflowPath.value_or(QString()).trimmed();
    const QString json = s.comfyUiWorkflowJson.value_or(QString()).trimmed();
    if (path.isEmpty() || isComfyBuiltinWorkflowPath(path)) {
        // Without a path, the user's JSON is the graph and is returned unfilled. With a built-in
        // path, stored JSON arrives through workflowFieldTextFor() instead, which also prefers it.
        // A saved or last-run path skips this whole block, so stored JSON is ignored there.
        if (path.isEmpty() && !json.isEmpty()) co_return json;
        const QString text = workflowFieldTextFor(s).trimmed();
        if (!text.isEmpty()) {
            if (!isComfyDefaultWorkflowJson(text)) co_return text;
            // A built-in template is no JSON until its placeholders are filled: fill
            // them from the current settings as a generation would.
            Txt2ImgParams params{.prompt = u"prompt"_s,
                                 .negativePrompt = s.effectiveImageGenNegativePrompt(),
                                 .steps = int(s.imageGenSteps),
                                 .cfgScale = s.imageGenCfgScale,
                                 .width = int(s.imageGenWidth),
                                 .height = int(s.imageGenHeight),
                                 .samplerName = s.imageGenSamplerName,
                                 .scheduler = s.imageGenScheduler,
                                 .seed = s.imageGenSeed,
                                 .batchSize = int(s.imageGenBatchSize),
                                 .loraName = s.comfyUiLoraName,
                                 .loraWeight = s.comfyUiLoraWeight};
            const ComfyUIService &client = ComfyUIService::instance();
            // A negative seed can't go into the graph as a number to show, so -1 is filled in as
            // 0. The model is the selected one, then the client's current one, then empty.
            co_return ComfyUIService::substituteWorkflowPlaceholders(
                text, params, s.imageGenSeed < 0 ? 0 : s.imageGenSeed,
                client._resolveSamplerName(s.imageGenSamplerName), client._resolveSchedulerName(s.imageGenScheduler),
                s.imageGenSelectedModel.value_or(client.currentModel.value_or(QString())));
        }
    }
    const QString address = serverAddress(s);
    if (address.isEmpty()) throw std::runtime_error("Set the ComfyUI server URL first.");
    co_return co_await ComfyUIService::instance().fetchSavedWorkflowTemplate(address, path, s.imageGenRelayHeaders());
}

// Runs one load at a time and reads the graph before it changes any setting, so a failed fetch or
// an unreadable graph leaves the settings as they were. Values found in the graph then go to both
// the text fields and the settings, since the texts don't follow the settings on their own.
QCoro::Task<void> ImageGenerationSettingsModel::loadWorkflowSettings()
{
    if (m_loadingWorkflow || !m_settings) co_return;
    const std::weak_ptr<int> alive = m_life;
    m_loadingWorkflow = true;
    Q_EMIT changed();
    std::optional<QString> failure;
    try {
        const AppSettings before = current();
        const QString text = co_await workflowTemplateFor(before);
        // The model may have been destroyed during the wait. Its members, the busy flag among
        // them, must not be touched then.
        if (alive.expired()) co_return;
        const std::optional<nlohmann::ordered_json> graph = comfyGraphFromWorkflowText(text);
        if (!graph || graph->empty()) throw std::runtime_error("That workflow has no prompt graph Parvel can read.");
        const ComfyWorkflowControls controls = extractComfyWorkflowControls(*graph);
        QList<ComfyUiWorkflowField> fields;
        for (const ComfyWorkflowField &f : controls.fields)
            fields.append({.nodeId = f.nodeId, .classType = f.classType, .name = f.name, .value = variantOf(f.value)});
        // Read again after the wait, because the user may have changed settings meanwhile. Values
        // the graph lacks fall back to these: a graph with 30 steps and no width sets steps to
        // "30" and leaves a width of 512.
        const AppSettings s = current();
        m_texts[u"steps"_s] = QString::number(controls.steps.value_or(s.imageGenSteps));
        m_texts[u"cfgScale"_s] = numberText(controls.cfg.value_or(s.imageGenCfgScale));
        m_texts[u"width"_s] = QString::number(controls.width.value_or(s.imageGenWidth));
        m_texts[u"height"_s] = QString::number(controls.height.value_or(s.imageGenHeight));
        if (controls.seed) m_texts[u"seed"_s] = QString::number(*controls.seed);
        if (controls.batchSize) m_texts[u"batchSize"_s] = QString::number(*controls.batchSize);
        Q_EMIT textsChanged();
        // Loaded values replace typed text here, unlike in chooseWorkflow(), where the list is
        // empty.
        syncExtraTexts(fields, true);
        const QString key = comfyWorkflowSettingsKey(s.comfyUiWorkflowPath, s.comfyUiWorkflowJson);
        // Capturing by reference works because save() runs the edit before it returns. The key and
        // the fields are stored together so that the note in comfySection() matches the rows.
        save([&controls, &fields, key](AppSettings &n) {
            n.imageGenSteps = controls.steps.value_or(n.imageGenSteps);
            n.imageGenCfgScale = controls.cfg.value_or(n.imageGenCfgScale);
            n.imageGenWidth = controls.width.value_or(n.imageGenWidth);
            n.imageGenHeight = controls.height.value_or(n.imageGenHeight);
            n.imageGenSeed = controls.seed.value_or(n.imageGenSeed);
            n.imageGenBatchSize = controls.batchSize.value_or(n.imageGenBatchSize);
            n.imageGenSamplerName = controls.sampler.value_or(n.imageGenSamplerName);
            if (controls.scheduler) n.imageGenScheduler = controls.scheduler;
            if (controls.model) n.imageGenSelectedModel = controls.model;
            n.comfyUiControlsLoadedFrom = key;
            n.comfyUiWorkflowFields = fields;
        });
        const bool zImage =
            s.comfyUiWorkflowPath.value_or(QString()).trimmed() == QString::fromUtf16(ComfyWorkflowIds::zImageTurbo);
        showMessage(zImage
                        ? u"Loaded Z-Image settings. This built-in graph stays at 8 steps, CFG 1, and res_multistep."_s
                        : u"Loaded settings from the workflow"_s);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Needed a second time: if the wait ended in an exception, the check inside the try block was
    // skipped.
    if (alive.expired()) co_return;
    if (failure) showMessage(u"Could not load workflow settings: Exception: "_s + *failure);
    m_loadingWorkflow = false;
    Q_EMIT changed();
}

// Uses a copy of the settings, as the provider's record can be replaced during the wait. Without a
// provider or an address it ends without a signal.
QCoro::Task<void> ImageGenerationSettingsModel::refreshLists()
{
    if (!m_settings) co_return;
    const std::weak_ptr<int> alive = m_life;
    const AppSettings s = current();
    if (serverAddress(s).isEmpty()) co_return;
    co_await ImageGenerationFacade::refreshBackendForSettings(s);
    if (alive.expired()) co_return;
    if (s.imageGenProvider == u"comfyui"_s) {
        ComfyUIService &client = ComfyUIService::instance();
        const QString stored = s.imageGenSelectedModel.value_or(QString()).trimmed();
        const bool listed = std::any_of(client.models.begin(), client.models.end(),
                                        [&stored](const SDModel &m) { return m.title == stored; });
        // The stored model is replaced by the first listed one if it is empty, no weight file, or
        // unknown to the server. An empty list proves nothing about the stored name, so it is kept
        // then. The client is switched along with the setting to keep the two equal.
        if (!client.models.isEmpty() && (stored.isEmpty() || !isComfyWeightFilename(stored) || !listed)) {
            const QString first = client.models.first().title;
            save([first](AppSettings &n) { n.imageGenSelectedModel = first; });
            client.switchModel(first);
        }
        // Makes the implied choice explicit: with no path and no classic checkpoints, Z-Image is
        // what the page already shows.
        if (s.comfyUiWorkflowPath.value_or(QString()).trimmed().isEmpty() && !client.hasClassicCheckpoints())
            save([](AppSettings &n) { n.comfyUiWorkflowPath = QString::fromUtf16(ComfyWorkflowIds::zImageTurbo); });
    }
    // Comes after the lists and the path are settled, since both decide which template the JSON
    // field shows.
    syncWorkflowJsonText();
    Q_EMIT changed();
}
