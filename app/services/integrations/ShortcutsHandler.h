#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"

#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// What the shortcut actions need of the rest of the application: its
// settings and chat, its dialogs, the clipboard and the voice. The screens'
// layer implements it; tests give their own.
class ShortcutsHost
{
public:
    virtual ~ShortcutsHost() = default;
    // The window that would show dialogs is still there.
    virtual bool isMounted() const = 0;
    virtual AppSettings settings() const = 0;
    virtual std::optional<CloudApiProvider> resolveCloudProvider() const = 0;
    virtual bool isCloudProviderReady() const = 0;

    virtual void showProgress(const QString &label) = 0;
    virtual void closeProgress() = 0;
    // A snack bar with the text as given.
    virtual void showMessage(const QString &text) = 0;
    // The result dialog (title, selectable text, "Copy" and "Done").
    virtual void presentResult(const QString &title, const QString &text) = 0;
    virtual void setClipboard(const QString &text) = 0;
    // Speaks with the settings' voice; completes when the voice is done.
    virtual QCoro::Task<void> speak(QString text) = 0;

    // Switches to (or reconciles) an on-device model; false when none is ready.
    virtual QCoro::Task<bool> activateOnDeviceProvider() = 0;
    virtual bool currentModelSupportsTools(const AppSettings &settings) const = 0;
    // One web-search chat turn in a new conversation with that title; the
    // engine's error, or the last assistant reply (none when there is none).
    struct SearchTurn {
        std::optional<QString> error;
        std::optional<QString> reply;
    };
    virtual QCoro::Task<SearchTurn> runSearchTurn(QString title, QString message) = 0;
    // Opens a chat in voice mode: a stored conversation, or a new one (with a
    // persona applied first). The failure text, or none.
    virtual QCoro::Task<std::optional<QString>> openVoiceChat(QString conversationId, QString persona,
                                                              QString prompt) = 0;
    // The transcription of that file, or the transcription dialog without one.
    virtual QCoro::Task<void> openTranscription(QString path) = 0;
};

// The return path to a waiting system intent. This build has none: the wait
// id only switches a call into intent mode.
class SiriIntentBridge
{
public:
    static std::optional<QString> waitIdOf(const QUrl &url);
    static bool isWaiting(const QUrl &url) { return waitIdOf(url).has_value(); }
    static QCoro::Task<void> complete(QString result, QString waitId);
    static QCoro::Task<void> completeUri(QUrl url, QString text);
    static QCoro::Task<void> failUri(QUrl url, QString error);
};

// The URL actions "parvel://shortcut/<action>?..." of the system's Shortcuts
// app: ask, summarize, translate, search, news, voice and transcribe.
class ShortcutsHandler
{
public:
    explicit ShortcutsHandler(std::shared_ptr<ShortcutsHost> host);

    // Never throws; a failure is shown (outside intent mode) and handed to a
    // waiting intent.
    QCoro::Task<void> handle(QString url);

    static bool _isTruthy(const QString &value);
    static QString summaryStylePhrase(const QString &style);
    // "Search: " and the query, cut to 48 characters and "…".
    static QString searchTitle(const QString &query);
    static bool _canRunWebSearch(const AppSettings &settings);

    // The one-shot reply (tests put their own in place of the back-ends).
    using PromptRunner = std::function<QCoro::Task<QString>(AppSettings settings, std::optional<CloudApiProvider>,
                                                            QString system, QString user, bool forceOnDevice)>;
    void setPromptRunnerForTesting(PromptRunner runner) { m_runPrompt = std::move(runner); }

private:
    // Everything one call knows, so a second URL cannot change how the
    // first one delivers its result.
    struct Call {
        QUrl url;
        QUrlQuery query;
        bool intentMode = false;
        QString text(const char *key) const;
        bool has(const char *key) const;
    };

    QCoro::Task<void> _reject(Call call, QString message);
    QCoro::Task<void> _deliver(Call call, QString text, QString title, bool speakAloud);
    QCoro::Task<QString> _runPrompt(Call call, QString label, QString system, QString user, bool forceOnDevice);
    QCoro::Task<void> _runAsk(Call call);
    QCoro::Task<void> _runSummarize(Call call);
    QCoro::Task<void> _runTranslate(Call call);
    QCoro::Task<void> _runSearch(Call call);
    QCoro::Task<void> _runNewsRefresh(Call call);
    QCoro::Task<void> _runVoice(Call call);
    QCoro::Task<bool> _ensureProviderReady();
    void _showError(const Call &call, const QString &message);

    std::shared_ptr<ShortcutsHost> m_host;
    PromptRunner m_runPrompt;
};
