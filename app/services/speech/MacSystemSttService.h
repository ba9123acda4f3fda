#pragma once

#include "services/speech/SttRecognitionResult.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ChannelMessenger;

// The App's side of the operating system's speech recogniser, served by the
// host over "parvel/macos_stt" and "parvel/macos_stt/events". A host without
// the channel (as on Linux) makes it report itself unavailable.
class MacSystemSttService : public QObject
{
    Q_OBJECT
public:
    using ResultCallback = std::function<void(const SttRecognitionResult &)>;
    static constexpr const char *kMethodChannel = "parvel/macos_stt";
    static constexpr const char *kEventChannel = "parvel/macos_stt/events";

    static MacSystemSttService &instance();
    explicit MacSystemSttService(ChannelMessenger *messenger = nullptr, QObject *parent = nullptr);

    QCoro::Task<bool> isAvailable();
    QCoro::Task<QString> authStatus();
    QCoro::Task<QString> requestAuthorization();
    QCoro::Task<bool> startListening(QString locale, ResultCallback onResult);
    QCoro::Task<void> stopListening();
    QCoro::Task<void> cancelListening();
    void handleEvent(const QVariant &event, const ResultCallback &onResult);

Q_SIGNALS:
    void status(const QString &status);
    void soundLevel(double level);
    void error(const QString &message);

private:
    QCoro::Task<QString> statusCall(const QString &method);
    QCoro::Task<void> endCall(const QString &method);

    ChannelMessenger *m_messenger = nullptr;
    std::optional<bool> m_available;
    bool m_listening = false;
};
