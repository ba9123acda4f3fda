/*
 * Drives a two-step choice of a persona's preferred model: first a source, then one of its models.
 * choose() fills the rows at once for the two fixed sources, while those of a configured provider
 * arrive later through the editor's providerModelsLoaded signal. m_source decides which step
 * shows, and an empty one means the list of sources. pick() hands the row to the editor, whose
 * draft holds the choice, and isChosen() compares against that draft to mark the selected row.
 */
#include "screens/personas/PersonaModelPicker.h"

#include "l10n/AppLocalizations.h"
#include "models/CloudApiProvider.h"
#include "models/LMStudioModel.h"
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/personas/PersonaChoices.h"
#include "screens/personas/PersonaEditorModel.h"
#include "services/cloudapi/CloudApiService.h"

#include <QVariantMap>

namespace
{
QString pickerText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

std::optional<CloudApiProvider> pickerProvider(const QString &id)
{
    // Gives back a copy, so the caller does not depend on the service's list staying unchanged. An
    // unknown id yields no value, which choose() treats as a return to the source list.
    for (const CloudApiProvider &p : CloudApiService::instance().providers())
        if (p.id == id) return p;
    return std::nullopt;
}

// A configured provider's kind as a persona stores it: the local server types by name, the rest "cloud".
QString pickerKindOf(const CloudApiProvider &provider)
{
    return CloudApiTypes::isFreeLocalServer(provider.type) ? CloudApiTypes::name(provider.type)
                                                           : ProviderKinds::name(ProviderKind::cloud);
}
} // namespace

PersonaModelPicker::PersonaModelPicker(QObject *parent) : QObject(parent) {}

void PersonaModelPicker::setEditor(PersonaEditorModel *editor)
{
    if (m_editor == editor) return;
    // Uses the stored handle, so only this one link to the old editor is cut. A handle that was
    // never connected does no harm.
    disconnect(m_listing);
    m_editor = editor;
    if (editor)
        m_listing =
            connect(editor, &PersonaEditorModel::providerModelsLoaded, this, &PersonaModelPicker::onProviderModels);
    Q_EMIT changed();
}

PersonaEditorModel *PersonaModelPicker::editor() const
{
    return m_editor;
}

QString PersonaModelPicker::title() const
{
    // The two fixed sources are tested before the last line because choose() sets m_sourceName
    // only for configured providers.
    if (m_source.isEmpty()) return pickerText("personaChooseProviderTitle");
    if (m_source == QLatin1String("lm-studio")) return pickerText("selectPreferredModelTitle");
    if (m_source == QLatin1String("this-computer")) return QStringLiteral("Select on-device model");
    return QStringLiteral("Select model from ") + m_sourceName;
}

QString PersonaModelPicker::subtitle() const
{
    return m_source.isEmpty() ? pickerText("personaChooseProviderSubtitle") : QString();
}

QVariantList PersonaModelPicker::providerRows() const
{
    // The keys come back through choose(), which compares them with the same two texts; any other
    // key is looked up as a provider id.
    QVariantList local{
        QVariantMap{{QStringLiteral("key"), QStringLiteral("lm-studio")},
                    {QStringLiteral("title"), QStringLiteral("LM Studio")},
                    {QStringLiteral("subtitle"), QStringLiteral("Use the connected LM Studio server")},
                    {QStringLiteral("icon"), QStringLiteral("dns")},
                    {QStringLiteral("cloud"), false}},
        QVariantMap{{QStringLiteral("key"), QStringLiteral("this-computer")},
                    {QStringLiteral("title"), pickerText("onDeviceProviderLabel")},
                    {QStringLiteral("subtitle"), QStringLiteral("Downloaded local models (GGUF/MLX)")},
                    {QStringLiteral("icon"), QStringLiteral("computer")},
                    {QStringLiteral("cloud"), false}},
    };
    QVariantList cloud;
    // Listed whether enabled or not: the persona may be set up before the provider is turned on.
    for (const CloudApiProvider &p : CloudApiService::instance().providers()) {
        // Free local servers join the two fixed rows, and everything else is collected separately,
        // so cloud providers end up last whatever order they were configured in.
        const bool isCloud = !CloudApiTypes::isFreeLocalServer(p.type);
        (isCloud ? cloud : local)
            .append(QVariantMap{{QStringLiteral("key"), p.id},
                                {QStringLiteral("title"), p.name},
                                {QStringLiteral("subtitle"), CloudApiTypes::displayName(p.type)},
                                {QStringLiteral("icon"), isCloud ? QStringLiteral("cloud") : QStringLiteral("dns")},
                                {QStringLiteral("cloud"), isCloud}});
    }
    return local + cloud;
}

QString PersonaModelPicker::noCloudLine()
{
    return QStringLiteral("No cloud providers configured. Add one in Settings → Cloud Providers.");
}

QString PersonaModelPicker::emptyText() const
{
    // Speaks only once a source is chosen, loading has ended without an error and no rows came.
    // Otherwise the list, the error or the loading state has the say.
    if (m_source.isEmpty() || m_loading || !m_error.isEmpty() || !m_rows.isEmpty()) return QString();
    if (m_source == QLatin1String("lm-studio"))
        return QStringLiteral("No LM Studio models available. Connect to a server in Settings.");
    if (m_source == QLatin1String("this-computer"))
        return QStringLiteral("No downloaded models. Download one from Settings → Local Models.");
    return QStringLiteral("No models returned by this provider.");
}

bool PersonaModelPicker::isChosen(const Row &row) const
{
    if (!m_editor) return false;
    const PersonaEditorDraft &d = m_editor->draft();
    // All three parts must match, as two providers can offer the same model id. Local rows have an
    // empty provider id, which equals an unset one in the draft.
    return d.defaultProviderKind.value_or(QString()) == row.providerKind &&
           d.defaultCloudProviderId.value_or(QString()) == row.cloudProviderId &&
           d.defaultModelId.value_or(QString()) == row.modelId;
}

QVariantList PersonaModelPicker::modelRows() const
{
    QVariantList out;
    // Keeps the order of m_rows, because pick() takes the position in this list as its index.
    for (const Row &r : m_rows)
        out.append(QVariantMap{{QStringLiteral("title"), r.title},
                               {QStringLiteral("subtitle"), r.subtitle},
                               {QStringLiteral("selected"), isChosen(r)}});
    return out;
}

void PersonaModelPicker::start()
{
    // Back to the list of sources. Clearing m_source and m_loading also makes onProviderModels
    // ignore a reply still on its way.
    m_source.clear();
    m_sourceName.clear();
    m_sourceKind.clear();
    m_rows.clear();
    m_loading = false;
    m_error.clear();
    Q_EMIT changed();
}

void PersonaModelPicker::choose(const QString &key)
{
    // Cleared before the new source is known, so rows or an error of the previous one never show
    // under the new title.
    m_rows.clear();
    m_error.clear();
    m_loading = false;
    m_source = key;
    if (key == QLatin1String("lm-studio")) {
        // The chat models of the server in use, as the editor last saw them.
        const SettingsProvider *settings = m_editor ? m_editor->settingsProvider() : nullptr;
        for (const LMStudioModel &m : settings ? settings->chatAvailableModels() : QList<LMStudioModel>()) {
            if (!m.isLLM()) continue;
            // The title is the part after the last slash, while the full id is kept for saving:
            // "maker/model-8b" shows as "model-8b". An id without a slash is shown whole.
            m_rows.append(Row{m.id.section(QLatin1Char('/'), -1), m.arch + QStringLiteral(" \u2022 ") + m.quantization,
                              ProviderKinds::name(ProviderKind::lmStudio), QString(), m.id});
        }
    } else if (key == QLatin1String("this-computer")) {
        // Each entry brings its own kind, so the kind is taken from the entry and not fixed for
        // the whole source.
        for (const QVariant &v : PersonaChoices::readyOnDeviceModels()) {
            const QVariantMap e = v.toMap();
            m_rows.append(
                Row{e.value(QStringLiteral("title")).toString(), e.value(QStringLiteral("subtitle")).toString(),
                    e.value(QStringLiteral("kind")).toString(), QString(), e.value(QStringLiteral("id")).toString()});
        }
    } else if (const std::optional<CloudApiProvider> provider = pickerProvider(key)) {
        m_sourceName = provider->name;
        m_sourceKind = pickerKindOf(*provider);
        // Set before the request, because onProviderModels drops replies while m_loading is false,
        // and one emitted during the call would be lost.
        m_loading = true;
        if (m_editor) m_editor->loadProviderModels(key);
    } else {
        // The key matches no source, for example when the provider was removed after the rows were
        // built, so the picker stays on the source list.
        m_source.clear();
    }
    Q_EMIT changed();
}

void PersonaModelPicker::onProviderModels(const QString &providerId, const QStringList &ids, const QString &error)
{
    // A list that comes back after the user moved on is dropped.
    if (providerId != m_source || !m_loading) return;
    m_loading = false;
    m_rows.clear();
    if (!error.isEmpty()) {
        QString text = error;
        // Cuts the 11 characters of the prefix, blank included: "Exception: timeout" is shown as
        // "Failed to load models: timeout".
        if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);
        m_error = QStringLiteral("Failed to load models: ") + text;
    } else {
        // The provider sends ids only, so the id serves both as title and as the value to save,
        // and the subtitle stays empty.
        for (const QString &id : ids)
            m_rows.append(Row{id, QString(), m_sourceKind, providerId, id});
    }
    Q_EMIT changed();
}

bool PersonaModelPicker::pick(int row)
{
    // The index comes from QML and may belong to a list replaced since, so one out of range is
    // refused with false.
    if (!m_editor || row < 0 || row >= m_rows.size()) return false;
    // A copy, so the row stays valid even if the editor's reaction to the choice clears m_rows
    // during the call.
    const Row r = m_rows.at(row);
    m_editor->choosePreferredModel(r.providerKind, r.cloudProviderId, r.modelId);
    return true;
}
