// The on-device selection rule: engine, model and selected name agree with
// the models that are ready on this machine.
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"

#include <QPointer>

// Keeps the on-device selection consistent with the models that are ready.
// reconciledOnDeviceSelection decides from its arguments alone: it works on copies of kind, id and
// name and returns either the same settings or a changed copy. _reconcileOnDeviceEngineSelection
// passes the current settings to the models service, then stores and saves the answer if it
// differs. Settings with another provider kind pass through unchanged.
AppSettings SettingsProvider::reconciledOnDeviceSelection(const AppSettings &settings, bool keepEngineChoice,
                                                          const QList<ReadyLocalModel> &ready,
                                                          const std::optional<ReadyLocalModel> &selected)
{
    const std::optional<ProviderKind> kind = settings.providerKind();
    if (kind != ProviderKind::onDeviceGguf && kind != ProviderKind::onDeviceMlx) return settings;
    const bool wantsMlx = kind == ProviderKind::onDeviceMlx;
    const auto firstOf = [&ready](bool mlx) -> std::optional<ReadyLocalModel> {
        for (const ReadyLocalModel &model : ready)
            if (model.mlx == mlx) return model;
        return std::nullopt;
    };

    QString nextKind = settings.activeProviderKind;
    std::optional<QString> localId = settings.selectedLocalModelId;
    std::optional<QString> model = settings.selectedModel;
    const auto take = [&](const ReadyLocalModel &entry) {
        model = entry.displayName;
        localId = entry.id;
    };
    const QString gguf = ProviderKinds::name(ProviderKind::onDeviceGguf);
    const QString mlx = ProviderKinds::name(ProviderKind::onDeviceMlx);

    if (!selected) {
        if (ready.isEmpty()) return settings;
        if (const auto same = firstOf(wantsMlx)) {
            take(*same);
        } else {
            // Only the other engine has a model: it takes over.
            take(ready.first());
            // firstOf found nothing, so each entry in the list is of the other engine and
            // ready.first() fits this kind. With MLX wanted and one GGUF model ready, the kind
            // becomes GGUF with that model's id and name.
            nextKind = wantsMlx ? gguf : mlx;
        }
    } else if (selected->mlx != wantsMlx) {
        if (const auto same = firstOf(wantsMlx)) {
            take(*same);
        } else if (keepEngineChoice) {
            // The engine was chosen on purpose: no model of it yet.
            model = QString();
            localId.reset();
        } else {
            // The selected model stays; only the kind moves to match its engine.
            nextKind = selected->mlx ? mlx : gguf;
        }
    }
    if (nextKind == settings.activeProviderKind && localId == settings.selectedLocalModelId &&
        model == settings.selectedModel)
        return settings;
    AppSettings next = settings;
    next.activeProviderKind = nextKind;
    next.selectedLocalModelId = localId;
    next.selectedModel = model;
    return next;
}

QCoro::Task<void> SettingsProvider::_reconcileOnDeviceEngineSelection()
{
    QPointer<SettingsProvider> self(this);
    AppSettings reconciled = co_await m_services.models.reconcileOnDeviceEngineSelection(m_settings);
    // The owner may be gone after the wait, so self is tested before m_settings is read; equal
    // settings need no save.
    if (!self || reconciled == m_settings) co_return;
    m_settings = std::move(reconciled);
    co_await _saveAwaited();
}
