#pragma once

#include "screens/imagegen/ImageGenSettingsViews.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "models/OrderedMap.h"

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class SettingsProvider;
struct AppSettings;
struct ComfyUiWorkflowField;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The image-generation settings page: the back-end choice, the server address
// and its test, the model, the ComfyUI workflow section with its LoRA, saved
// name, loaded controls and other workflow fields, the prompt options and the
// generation parameters. Every control writes the settings at once; the text
// fields keep what was typed, and only values inside their bounds are stored.
class ImageGenerationSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    // The text fields: serverUrl, negativePrompt, steps, cfgScale, width, height,
    // seed, batchSize, hrScale, denoisingStrength, workflowJson, saveName.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
    // Workflow field key ("nodeId|name") to its text.
    Q_PROPERTY(QVariantMap extraTexts READ extraTexts NOTIFY textsChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(bool loadingWorkflow READ loadingWorkflow NOTIFY changed)
    Q_PROPERTY(StatusKind statusKind READ statusKind NOTIFY changed)
    // The status line: the problem, or "Connected — model"; empty when not tested.
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // Everything the page shows that follows from the settings and the clients' lists.
    Q_PROPERTY(ImageGenPageView view READ view NOTIFY changed)
    Q_PROPERTY(ImageGenSamplingView sampling READ sampling NOTIFY changed)
    Q_PROPERTY(ImageGenComfyView comfySection READ comfySection NOTIFY changed)

public:
    // The last test of the chosen back-end: none yet, passed, or a problem.
    enum class StatusKind { Untested, Ok, Problem };
    Q_ENUM(StatusKind)

    explicit ImageGenerationSettingsModel(QObject *parent = nullptr);
    ~ImageGenerationSettingsModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);

    QVariantMap texts() const;
    QVariantMap extraTexts() const;
    bool testing() const { return m_testing; }
    bool loadingWorkflow() const { return m_loadingWorkflow; }
    StatusKind statusKind() const;
    QString statusText() const;
    ImageGenPageView view() const;
    ImageGenSamplingView sampling() const;
    ImageGenComfyView comfySection() const; // ImageGenerationSettingsComfy.cpp

    // ---- the page's handlers ----
    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void chooseBackend(const QString &value);
    Q_INVOKABLE void setText(const QString &field, const QString &text);
    Q_INVOKABLE void setToggle(const QString &field, bool on);
    Q_INVOKABLE void chooseModel(const QString &value);
    Q_INVOKABLE void chooseSampler(const QString &value);
    Q_INVOKABLE void chooseScheduler(const QString &value);
    Q_INVOKABLE void resetToDefaults();
    Q_INVOKABLE void startTest() { testConnection(); }
    // What the page shows, again (after the on-device assets page closes).
    Q_INVOKABLE void reloadView() { Q_EMIT changed(); }
    Q_INVOKABLE void startRefresh() { refreshLists(); }
    Q_INVOKABLE void startLoadWorkflowSettings() { loadWorkflowSettings(); }
    // ComfyUI section.
    Q_INVOKABLE void chooseWorkflow(const QString &path);
    Q_INVOKABLE void chooseLora(const QString &value);
    Q_INVOKABLE void setLoraFileName(const QString &text);
    Q_INVOKABLE void setLoraWeight(double weight);
    Q_INVOKABLE void setClientId(const QString &text);
    Q_INVOKABLE void resetWorkflowJsonToBuiltIn();
    Q_INVOKABLE void setExtraFieldText(const QString &key, const QString &text);
    Q_INVOKABLE void setExtraFieldBool(const QString &key, bool on);
    Q_INVOKABLE static QString helpText(const QString &which);

    QCoro::Task<void> testConnection();
    QCoro::Task<void> refreshLists();
    QCoro::Task<void> loadWorkflowSettings();

    // ---- rules shared with the tests ----
    static QString stripTrailingSlashes(QString address);
    static QString numberText(double value);
    // The typed value of a workflow field's text: none when it does not fit the stored kind.
    static std::optional<QVariant> parseExtraFieldValue(const QVariant &current, const QString &text);
    static QString extraFieldKey(const ComfyUiWorkflowField &field);
    QString workflowFieldTextFor(const AppSettings &settings) const;
    static bool workflowJsonEditable(const std::optional<QString> &path);

    // The last short message ("Loaded settings from the workflow", a failure).
    QString lastMessage() const { return m_lastMessage; }

Q_SIGNALS:
    void changed();
    void textsChanged();
    // A short message for a snack bar.
    void message(const QString &text);
    // The image server moved to another computer; the chat server may follow.
    void sharedHostOfferRequested(const QString &changedName, const QString &changedNewUrl, const QString &peer,
                                  const QString &peerName, const QString &peerUrl, const QString &changedPreviousUrl);

private:
    const AppSettings &current() const;
    void save(const std::function<void(AppSettings &)> &edit);
    void initTexts();
    void syncExtraTexts(const QList<ComfyUiWorkflowField> &fields, bool replace);
    void syncWorkflowJsonText();
    QString serverAddress(const AppSettings &settings) const;
    QCoro::Task<QString> workflowTemplateFor(AppSettings settings);
    void showMessage(const QString &text);
    QVariantList modelEntries(const AppSettings &s) const;
    std::optional<QString> modelValue(const AppSettings &s) const;
    std::optional<QString> activeCurrentModel(const AppSettings &s) const;
    QCoro::Task<void> switchServerModel(QString address, QString title, std::optional<TextMap> headers);

    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_changedConnection;
    QVariantMap m_texts;
    QVariantMap m_extraTexts;
    bool m_testing = false;
    bool m_loadingWorkflow = false;
    std::optional<QString> m_status; // none: not tested; empty: connected
    QString m_lastMessage;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
