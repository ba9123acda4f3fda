#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One running Parvel per data folder. The first start claims it (a lock file
// and a local socket in the user's runtime folder, both owner-only); a later
// start hands its parvel: links, or only the wish to be shown, to the running
// one and ends. Links arrive one by one through linkReceived.
class InstanceHandOff : public QObject
{
    Q_OBJECT
public:
    static inline const QString scheme = QStringLiteral("parvel");
    // Longest message a start may send; anything longer is dropped whole.
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;

    // The lock and socket names for a data folder, in the runtime folder.
    struct Place {
        QString lockPath;
        QString socketPath;
    };
    static Place placeFor(const QString &runtimeFolder, const QString &dataFolder);
    // This process's: the runtime folder Qt uses and the App's data folder.
    static Place placeForThisUser();

    // The arguments that are links of the app's own scheme (others are ignored).
    static QStringList linksIn(const QStringList &arguments);
    static bool isOwnLink(const QString &text);
    // The deep-link channel's action text for a link: "parvel://shortcut/..." is
    // "shortcut:" and the whole link; "parvel://<word>[/<argument>]" is the word,
    // and a colon and the argument when there is one. None for another scheme.
    static std::optional<QString> actionForLink(const QString &link);

    enum class Outcome {
        primary,    // this process runs the app and listens for later starts
        handedOver, // the running instance took the links; this process ends
        failed,     // another instance holds the lock but did not answer
    };
    explicit InstanceHandOff(Place place, QObject *parent = nullptr);
    ~InstanceHandOff() override;

    // Claims the instance, or hands `links` to the one that runs (waiting up to
    // `waitMs` for it to answer, as it may still be starting).
    Outcome claimOrHandOver(const QStringList &links, int waitMs = 5000);
    QString failure() const { return m_failure; }
    // Links that arrive before the host listens are held until it does.
    void startDelivering();

Q_SIGNALS:
    void linkReceived(const QString &link);
    // A later start without a link: the window comes to the front.
    void showRequested();

private:
    bool sendTo(const QStringList &links, int waitMs);
    bool listen();
    void accept();
    void readFrom(QLocalSocket *socket);

    Place m_place;
    int m_lockFd = -1; // the open lock file while this process holds its lock
    QPointer<QLocalServer> m_server;
    QString m_failure;
    bool m_delivering = false;
    QStringList m_held;
    bool m_showHeld = false;
};
