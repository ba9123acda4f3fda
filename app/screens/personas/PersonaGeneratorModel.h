/*
 * Declares the QML-facing object that takes a typed description, or a request for a surprise,
 * through a persona draft to a saved persona. QML calls the invokable methods, and results come
 * back through properties that re-read on three signals: one for values tied to the settings, one
 * for the run and its draft, one for the save options. Optional members stand for choices not made
 * yet, and the has-getters test them directly instead of keeping separate flags. The usual path is
 * to generate, fill the save options from the draft, adjust them, then confirm.
 */
#pragma once

#include "providers/personas/PersonaGeneratorService.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>

class SettingsProvider;

// The persona generator dialog and its save options: the description, the
// draft on show, the thinking switch, and the name, voice, model and colour a
// draft is saved with. One generation or save at a time.
class PersonaGeneratorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool hasDraft READ hasDraft NOTIFY stateChanged)
    Q_PROPERTY(QString draftName READ draftName NOTIFY stateChanged)
    Q_PROPERTY(QString draftBio READ draftBio NOTIFY stateChanged)
    Q_PROPERTY(QString draftPrompt READ draftPrompt NOTIFY stateChanged)
    Q_PROPERTY(QString draftVoiceLabel READ draftVoiceLabel NOTIFY stateChanged)
    Q_PROPERTY(QString draftPackName READ draftPackName NOTIFY stateChanged)
    Q_PROPERTY(QString draftImage READ draftImage NOTIFY stateChanged)
    Q_PROPERTY(bool lastWasSurprise READ lastWasSurprise NOTIFY stateChanged)
    Q_PROPERTY(QString modelDisplayName READ modelDisplayName NOTIFY settingsProviderChanged)
    Q_PROPERTY(bool showThinkingSwitch READ showThinkingSwitch NOTIFY settingsProviderChanged)
    Q_PROPERTY(bool thinking READ thinking WRITE setThinking NOTIFY stateChanged)
    // The save options.
    Q_PROPERTY(QString saveName READ saveName WRITE setSaveName NOTIFY saveOptionsChanged)
    Q_PROPERTY(int speakerId READ speakerId WRITE setSpeakerId NOTIFY saveOptionsChanged)
    Q_PROPERTY(QString speakerName READ speakerName NOTIFY saveOptionsChanged)
    Q_PROPERTY(QVariantList speakers READ speakers CONSTANT)
    Q_PROPERTY(bool hasColor READ hasColor NOTIFY saveOptionsChanged)
    Q_PROPERTY(QColor color READ color NOTIFY saveOptionsChanged)
    Q_PROPERTY(QVariantList accentColors READ accentColors CONSTANT)
    Q_PROPERTY(bool hasModel READ hasModel NOTIFY saveOptionsChanged)
    Q_PROPERTY(QString modelId READ modelId NOTIFY saveOptionsChanged)
    Q_PROPERTY(QString modelSubtitle READ modelSubtitle NOTIFY saveOptionsChanged)
    Q_PROPERTY(QString serverSectionLabel READ serverSectionLabel NOTIFY settingsProviderChanged)
    Q_PROPERTY(QVariantList serverModels READ serverModels NOTIFY settingsProviderChanged)
    Q_PROPERTY(QVariantList onDeviceModels READ onDeviceModels NOTIFY settingsProviderChanged)

public:
    explicit PersonaGeneratorModel(QObject *parent = nullptr);
    ~PersonaGeneratorModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);

    QString description() const { return m_description; }
    // An edit while idle makes Regenerate use the description again.
    void setDescription(const QString &text);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_error; }
    bool hasDraft() const { return m_draft.has_value(); }
    QString draftName() const;
    QString draftBio() const;
    QString draftPrompt() const;
    QString draftVoiceLabel() const;
    QString draftPackName() const;
    QString draftImage() const;
    bool lastWasSurprise() const { return m_lastWasSurprise; }
    QString modelDisplayName() const;
    bool showThinkingSwitch() const;
    bool thinking() const;
    void setThinking(bool on);

    QString saveName() const { return m_saveName; }
    void setSaveName(const QString &name);
    int speakerId() const { return m_speakerId; }
    void setSpeakerId(int id);
    QString speakerName() const;
    // Exposed as CONSTANT, like accentColors, so QML bindings read it once and never refresh; the
    // list must not change during the object's life.
    QVariantList speakers() const;
    bool hasColor() const { return m_color.has_value(); }
    QColor color() const;
    QVariantList accentColors() const;
    bool hasModel() const { return m_modelId.has_value(); }
    // Empty when no model is chosen, so callers ask hasModel first instead of comparing the text.
    QString modelId() const { return m_modelId.value_or(QString()); }
    QString modelSubtitle() const;
    QString serverSectionLabel() const;
    QVariantList serverModels() const;
    QVariantList onDeviceModels() const;

    Q_INVOKABLE void generate();
    Q_INVOKABLE void surprise();
    Q_INVOKABLE void regenerate();
    // Fills the save options from the draft (name, the draft's default voice).
    Q_INVOKABLE void prepareSaveOptions();
    Q_INVOKABLE void chooseColor(const QColor &color);
    Q_INVOKABLE void clearColor();
    Q_INVOKABLE void chooseModel(const QString &providerKind, const QString &modelId);
    Q_INVOKABLE void clearModel();
    // Saves with the options; false (and a message) for a blank name.
    Q_INVOKABLE bool confirmSave();

    // The work behind the buttons, awaitable for tests.
    QCoro::Task<> generateAwaited(bool surprise);
    // Yields no value, just like generateAwaited, so an awaiting caller learns the outcome from
    // the properties and signals.
    QCoro::Task<> saveAwaited();

    // Short model name, reasoning test and readiness of the active back-end.
    static QString modelDisplayNameFor(const AppSettings &settings, const SettingsProvider *provider);
    static bool modelLooksLikeReasoning(const AppSettings &settings, const SettingsProvider *provider);
    static bool hasUsableModel(const AppSettings &settings, const SettingsProvider *provider);
    // The failure text as the dialog shows it.
    static QString shownError(QString text);

Q_SIGNALS:
    // The model name, the thinking switch and the server and on-device lists also re-read on this
    // signal, so it matters for changed settings as well as for a replaced provider.
    void settingsProviderChanged();
    // One emission makes QML re-read the description, busy, error, draft and thinking properties
    // together, so their getters should stay cheap.
    void stateChanged();
    // Kept apart from stateChanged, so typing a save name does not re-read the whole draft.
    void saveOptionsChanged();
    void message(const QString &text);
    // The persona was saved and selected; the dialog closes.
    void saved(const QString &personaId);

private:
    QCoro::Task<bool> ensureReady();
    void setBusy(bool busy);

    // Not owned. The QPointer turns null when the provider is destroyed, so it needs a null test
    // before use, and again after each co_await.
    QPointer<SettingsProvider> m_settings;
    QString m_description;
    bool m_busy = false;
    QString m_error;
    // hasDraft is true exactly while this holds a value, so filling or clearing it has to go with
    // stateChanged.
    std::optional<GeneratedPersonaDraft> m_draft;
    // Has three states: no value means no explicit choice, while true and false are both choices.
    // Test has_value() before the bool, or a chosen false looks like no choice.
    std::optional<bool> m_thinkingOverride;
    bool m_lastWasSurprise = false;
    QString m_saveName;
    // A plain int, unlike the colour and the model: there is always some speaker number and no
    // has-getter beside it.
    int m_speakerId = 5;
    std::optional<QColor> m_color;
    std::optional<QString> m_modelId;
    // Goes with m_modelId, since a model id alone does not say which back-end it belongs to.
    // hasModel looks only at m_modelId, so a kind set by itself would still read as no model.
    std::optional<QString> m_providerKind;
    // Made once per object. A std::weak_ptr taken from it expires with the model, provided nobody
    // else keeps a shared copy; the number inside plays no part in that.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
