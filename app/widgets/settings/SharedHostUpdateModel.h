#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct AppSettings;
class SettingsProvider;

// The offer to move the other server along when the user moved one server
// (chat or image generation) to a new address on the same computer: a
// question, a test of the moved server, and its result.
class SharedHostUpdateModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(bool resultOk READ resultOk NOTIFY changed)
public:
    enum class State { Idle, Question, Testing, Result };
    Q_ENUM(State)

    using ImageTest = std::function<QCoro::Task<std::optional<QString>>(AppSettings)>;
    static constexpr int kImageTestLimitMs = 10000;

    explicit SharedHostUpdateModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    State state() const { return m_state; }
    QString title() const { return m_title; }
    QString body() const { return m_body; }
    bool resultOk() const { return m_resultOk; }

    // Asks when there is something to offer; false (nothing shown) otherwise.
    // `peer` is "chat" or "imageGen".
    Q_INVOKABLE bool offer(const QString &changedName, const QString &changedNewUrl, const QString &peer,
                           const QString &peerName, const QString &peerUrl, const QString &changedPreviousUrl);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void dismiss();
    QCoro::Task<void> runConfirm();

    // The chat server moved to `url`: stored and tested; the error text, none on success.
    static QCoro::Task<std::optional<QString>> applyAndTestChatUrl(SettingsProvider &settings, QString url);
    static QString chatBackendDisplayName(const SettingsProvider &settings);
    // The image back-end's name in the offer: "ComfyUI", on-device, else "AUTOMATIC1111".
    static QString imageBackendDisplayName(const QString &imageGenProvider);
    // The chat server's address on the local network: none for the on-device
    // kinds, while remote access or USB mode is on, or when it is empty.
    static std::optional<QString> lanChatBaseUrl(const SettingsProvider &settings);

    // Tests: the image server's test and its limit.
    void setImageTestForTesting(ImageTest test, int limitMs);

Q_SIGNALS:
    void changed();

private:
    void _setState(State state);

    QPointer<SettingsProvider> m_settings;
    State m_state = State::Idle;
    QString m_title;
    QString m_body;
    bool m_resultOk = false;
    QString m_peer;
    QString m_peerName;
    QString m_newUrl;
    ImageTest m_imageTest;
    int m_imageLimitMs = kImageTestLimitMs;
};
