// The load sheet of the server model management screen: whether the other
// loaded models stay, then the load with the app's parameters.
#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/chat/ChatModelLoadPresenter.h"
#include "screens/models/ServerModelManagementModel.h"

#include <QPointer>
#include <QVariantList>

using namespace Qt::StringLiterals;

namespace
{

// A model without a display name is labelled from its id; either text goes through
// friendlyLabel().
QString loadSheetLabelOf(const LMStudioModel &model)
{
    return LMStudioModel::friendlyLabel(model.v1DisplayName.value_or(model.id));
}

QVariantMap loadSheetChoice(const QString &id, const QString &title, const QString &subtitle, bool highlighted)
{
    return {{u"id"_s, id}, {u"title"_s, title}, {u"subtitle"_s, subtitle}, {u"highlighted"_s, highlighted}};
}

} // namespace

// One pass over the chat models finds the chosen one and collects the labels of the other loaded
// ones. The result is an empty map without settings or for an id that is not in the list. The
// chosen model never counts among the others, even if it is loaded itself.
QVariantMap ServerModelManagementModel::loadSheetFor(const QString &modelId) const
{
    if (!m_settings) return {};
    std::optional<LMStudioModel> chosen;
    QStringList others;
    for (const LMStudioModel &model : m_settings->chatAvailableModels()) {
        if (model.id == modelId)
            chosen = model;
        else if (model.state == u"loaded")
            others.append(loadSheetLabelOf(model));
    }
    if (!chosen) return {};
    const QString name = loadSheetLabelOf(*chosen);
    const AppLocalizations &texts = AppLocalizations::instance();
    QVariantMap sheet{{u"modelId"_s, modelId}};
    // Nothing else is running, so there is nothing to swap and the sheet offers a single choice.
    if (others.isEmpty()) {
        sheet[u"title"_s] = textOf(u"serverModelLoadTitle"_s);
        sheet[u"text"_s] = texts.format(u"serverModelLoadText"_s, {{u"name"_s, name}});
        sheet[u"choices"_s] = QVariantList{loadSheetChoice(u"load"_s, textOf(u"serverModelLoadChoice"_s),
                                                           textOf(u"serverModelLoadChoiceSubtitle"_s), true)};
        return sheet;
    }
    // One other loaded model is named in the text; two or more are given as a count, so three
    // others produce the plural text with 3.
    const QString running =
        others.size() == 1 ? others.first()
                           : texts.plural(u"serverModelRunningCount"_s, others.size(), {{u"count"_s, others.size()}});
    sheet[u"title"_s] = textOf(u"serverModelSwitchTitle"_s);
    sheet[u"text"_s] = texts.format(u"serverModelSwitchText"_s, {{u"running"_s, running}, {u"name"_s, name}});
    sheet[u"choices"_s] = QVariantList{
        loadSheetChoice(u"swap"_s, textOf(u"serverModelSwap"_s), textOf(u"serverModelSwapSubtitle"_s), true),
        loadSheetChoice(u"parallel"_s, textOf(u"serverModelKeepBoth"_s), textOf(u"serverModelKeepBothSubtitle"_s),
                        false)};
    return sheet;
}

void ServerModelManagementModel::runLoadChoice(const QString &modelId, const QString &choice)
{
    loadChoiceTask(modelId, choice);
}

// Gives the result of loading the chosen model, or false if nothing was started or an object
// vanished on the way. For a swap with A and B loaded and C chosen, A and B are unloaded first; if
// C then fails, A and B are loaded again in that order and the result is false.
QCoro::Task<bool> ServerModelManagementModel::loadChoiceTask(QString modelId, QString choice)
{
    QPointer<ServerModelManagementModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    if (!settings || !isServerManaged()) co_return false;
    // Tested before anything is unloaded, so an unknown choice changes nothing. Both "parallel"
    // and "load" skip the unloading and go straight to the load.
    if (choice != u"swap" && choice != u"parallel" && choice != u"load") co_return false;
    QStringList stopped;
    if (choice == u"swap") {
        // Ids first: each unload reloads the list the loop would walk.
        QStringList others;
        for (const LMStudioModel &model : settings->chatAvailableModels())
            if (model.id != modelId && model.state == u"loaded") others.append(model.id);
        for (const QString &other : others) {
            const bool unloaded = co_await settings->unloadSpecificModel(other);
            if (!self || !settings) co_return false;
            // Only a model that was really unloaded is remembered; one whose unload failed does
            // not stop the swap and is not reloaded later.
            if (unloaded) stopped.append(other);
        }
    }
    const QPointer<ModelLoadPresenter> presenter(m_presenter);
    const bool ok = co_await settings->loadSpecificModel(modelId, presenter);
    // Without the screen there is no restore and no notice, only the result for whoever awaits it.
    if (!self) co_return ok;
    if (!ok && settings) {
        // A failed swap brings back what it stopped, so the server is never left
        // with nothing loaded; the reloads ask no questions.
        for (const QString &other : stopped) {
            co_await settings->loadSpecificModel(other, QPointer<ModelLoadPresenter>());
            if (!self || !settings) co_return false;
        }
    }
    // The notice speaks of the chosen model only; the outcome of the reloads does not alter it.
    Q_EMIT notice(textOf(ok ? u"modelLoadedSuccess"_s : u"failedToLoadModel"_s), ok);
    co_return ok;
}
