#pragma once

#include "models/AppSettings.h"
#include "screens/arena/ArenaRaceModel.h"
#include "services/device/DeviceCapability.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <coroutine>
#include <functional>
#include <optional>

// The arena set-up: up to four contestants, the mode, how models of one
// server run, and Start, which checks the choice, asks once for consent to
// share speed results, unloads loaded models when asked and opens the race.
class ArenaSetupModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList slots READ slotsForQml NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(bool compareMode READ compareMode WRITE setCompareMode NOTIFY changed)
    Q_PROPERTY(bool quick READ quick WRITE setQuick NOTIFY changed)
    Q_PROPERTY(bool unloadBetween READ unloadBetween WRITE setUnloadBetween NOTIFY changed)
    Q_PROPERTY(bool unloadFirst READ unloadFirst WRITE setUnloadFirst NOTIFY changed)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY changed)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY changed)
    Q_PROPERTY(bool showsUnloadOption READ showsUnloadOption NOTIFY changed)
    Q_PROPERTY(QString unloadSubtitle READ unloadSubtitle NOTIFY changed)
    Q_PROPERTY(QString onDeviceNote READ onDeviceNote NOTIFY changed)
    Q_PROPERTY(bool hasSameProviderMulti READ hasSameProviderMulti NOTIFY changed)
    Q_PROPERTY(bool lmStudioMulti READ lmStudioMulti NOTIFY changed)
    Q_PROPERTY(QString deviceTip READ deviceTip NOTIFY changed)
    Q_PROPERTY(bool starting READ starting NOTIFY changed)
    Q_PROPERTY(QStringList samplePrompts READ samplePrompts CONSTANT)
    // The race shown over the set-up, or null; the set-up owns it.
    Q_PROPERTY(ArenaRaceModel *race READ race NOTIFY raceChanged)

public:
    static const QList<quint32> &palette();

    // What Start needs outside the screen (tests hand in their own).
    struct Hooks {
        // Ids of the models LM Studio lists; throws when it cannot be read.
        std::function<QCoro::Task<QStringList>(AppSettings)> listLmStudioModels;
        // Unloads every loaded LM Studio chat model; failures are swallowed.
        std::function<QCoro::Task<>(AppSettings)> unloadLmStudioModels;
        // How many chat models LM Studio has loaded; throws when it cannot be read.
        std::function<QCoro::Task<int>(AppSettings)> countLoadedLmStudioModels;
        std::function<QCoro::Task<>()> emptyOnDeviceEngine;
        std::function<ArenaRaceHooks()> raceHooks;
    };
    static Hooks appHooks();

    explicit ArenaSetupModel(QObject *parent = nullptr);
    ~ArenaSetupModel() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // Settings read and written without a settings provider (tests).
    void setSettingsAccess(std::function<AppSettings()> read, std::function<QCoro::Task<>(AppSettings)> write);
    // The app's settings, for every set-up made afterwards (the composition root installs it).
    static void setAppSettingsAccess(std::function<AppSettings()> read,
                                     std::function<QCoro::Task<>(AppSettings)> write);
    void setDevice(std::optional<DeviceCapability> device);

    // Adds a contestant (false with a message when refused).
    bool addContestant(const ArenaContestant &contestant);
    // The suggested mix takes the race's place (at most four kept).
    void replaceContestants(const QList<ArenaContestant> &contestants);
    Q_INVOKABLE void removeContestant(const QString &id);
    const QList<ArenaContestant> &contestants() const { return m_contestants; }
    quint32 nextColor() const;

    // Start: the race's parameters, or nothing (a message says why, or the
    // user withdrew). Taps while a Start runs are ignored.
    QCoro::Task<std::optional<ArenaRaceParams>> start();
    Q_INVOKABLE void startFromQml();
    ArenaRaceModel *race() const { return m_race; }
    // Shows this race (and starts it), after stopping and dropping the one shown.
    void showRace(ArenaRaceModel *race);
    // The race page was left: its race stops at once, is never saved and goes.
    Q_INVOKABLE void closeRace();
    // The consent dialog's answer: 1 agree, 0 not now, -1 closed without an answer.
    Q_INVOKABLE void answerConsent(int answer);

    QVariantList slotsForQml() const;
    bool canAdd() const { return m_contestants.size() < 4; }
    bool compareMode() const { return m_mode == ArenaMode::compare; }
    void setCompareMode(bool compare);
    bool quick() const { return m_quick; }
    void setQuick(bool quick);
    bool unloadBetween() const { return m_schedule == ArenaSameProviderSchedule::unloadBetween; }
    void setUnloadBetween(bool between);
    bool unloadFirst() const { return m_unloadFirst; }
    void setUnloadFirst(bool unload);
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    QString startLabel() const;
    bool showsUnloadOption() const;
    QString unloadSubtitle() const;
    int loadedCount() const { return m_loadedCount; }
    // Counts the chat models LM Studio holds when the race has an LM Studio
    // contestant, and ticks "Unload loaded models first" when there are any.
    QCoro::Task<> refreshLoadedHint();
    bool hasMultiOnDevice() const;
    QString onDeviceNote() const;
    bool hasSameProviderMulti() const;
    bool lmStudioMulti() const;
    QString deviceTip() const;
    static QString deviceHint(double ramGb);
    bool starting() const { return m_starting; }
    QStringList samplePrompts() const;
    Q_INVOKABLE static QString sampleChipLabel(const QString &prompt);

Q_SIGNALS:
    void changed();
    void message(const QString &text, int durationMs);
    void consentRequested();
    void raceChanged();

private:
    struct ConsentWait {
        ArenaSetupModel *model;
        bool await_ready() const noexcept { return model->m_consentAnswer.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { model->m_consentWaiter = handle; }
        int await_resume() const noexcept { return model->m_consentAnswer.value_or(-1); }
    };
    QCoro::Task<std::optional<ArenaRaceParams>> startSteps();
    QCoro::Task<bool> _ensureConsent();
    AppSettings currentSettings() const;

    QList<ArenaContestant> m_contestants;
    ArenaMode m_mode = ArenaMode::benchmark;
    bool m_quick = true;
    ArenaSameProviderSchedule m_schedule = ArenaSameProviderSchedule::parallel;
    bool m_unloadFirst = false;
    int m_loadedCount = 0;
    int m_loadedHintRound = 0;
    QString m_prompt;
    std::optional<DeviceCapability> m_device;
    bool m_starting = false;
    std::function<AppSettings()> m_readSettings;
    std::function<QCoro::Task<>(AppSettings)> m_writeSettings;
    Hooks m_hooks;
    std::coroutine_handle<> m_consentWaiter;
    bool m_consentOpen = false;
    std::optional<int> m_consentAnswer;
    QPointer<ArenaRaceModel> m_race;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
