#pragma once

#include "models/AppSettings.h"
#include "models/SystemPrompt.h"
#include "services/imagegen/ImageGenTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SettingsProvider;

// The expression-sprite generator of one persona: one image per missing (or
// every) expression from an appearance text and one shared seed, strictly one
// after another through the configured image back-end. A cancel, a closed
// sheet or the first failure stops the run; the sprites already made stay.
class SpriteGeneratorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(QString personaId READ personaId WRITE setPersonaId NOTIFY personaChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY personaChanged)
    Q_PROPERTY(QString appearance MEMBER m_appearance NOTIFY formChanged)
    Q_PROPERTY(QString seedText MEMBER m_seedText NOTIFY formChanged)
    Q_PROPERTY(bool allLabels MEMBER m_allLabels NOTIFY formChanged)
    Q_PROPERTY(bool onlyMissing MEMBER m_onlyMissing NOTIFY formChanged)
    Q_PROPERTY(int labelCount READ labelCount NOTIFY formChanged)
    Q_PROPERTY(bool running READ running NOTIFY runChanged)
    Q_PROPERTY(int done READ done NOTIFY runChanged)
    Q_PROPERTY(int total READ total NOTIFY runChanged)
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY runChanged)
    Q_PROPERTY(QString error READ error NOTIFY runChanged)

public:
    static const QStringList &coreLabels();
    static QString descriptorFor(const QString &label);
    // The persona's name and the description from its card section, cut at 240 characters.
    static QString initialAppearance(const std::optional<SystemPrompt> &persona);
    // "jpg", "webp" or "png" from the first bytes.
    static QString extensionFor(const QByteArray &bytes);
    static QString promptFor(const QString &appearance, const QString &label);
    static QString negativePromptFor(const AppSettings &settings);
    static QStringList labelsFor(const SystemPrompt &persona, bool allLabels, bool onlyMissing);
    // The request of one expression under the generation settings.
    static Txt2ImgParams requestFor(const QString &appearance, const QString &label, qint64 seed,
                                    const AppSettings &settings);

    explicit SpriteGeneratorModel(QObject *parent = nullptr);
    ~SpriteGeneratorModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    QString personaId() const { return m_personaId; }
    // Takes the persona's appearance and seed as the form's starting values.
    void setPersonaId(const QString &id);
    std::optional<SystemPrompt> persona() const;
    bool exists() const { return persona().has_value(); }
    int labelCount() const;
    bool running() const { return m_running; }
    int done() const { return m_done; }
    int total() const { return m_total; }
    QString currentLabel() const { return m_currentLabel; }
    QString error() const { return m_error; }

    Q_INVOKABLE void generate();
    QCoro::Task<> generateAsync();
    Q_INVOKABLE void cancel();
    // The sheet closed: a run stops after the image in flight, which is dropped,
    // and the model is idle with the first choices again for the next opening.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void settingsProviderChanged();
    void personaChanged();
    void formChanged();
    void runChanged();
    // The run finished with every image: the sheet shows the text and closes.
    void finished(const QString &text);

private:
    void storeSprite(const SystemPrompt &first, const QString &label, const QString &path);

    QPointer<SettingsProvider> m_settings;
    QString m_personaId;
    QString m_appearance;
    QString m_seedText;
    bool m_allLabels = false;
    bool m_onlyMissing = true;
    bool m_running = false;
    // Shared with a run in progress, which outlives neither flag.
    std::shared_ptr<bool> m_cancelled = std::make_shared<bool>(false);
    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
    int m_done = 0;
    int m_total = 0;
    QString m_currentLabel;
    QString m_error;
};
