#pragma once

#include "services/community/FeatureRecords.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class CloudBackend;

// The way into the board's submission dialog: a new idea, or a support ticket
// about an error the user met. Before a ticket is offered the error must be
// worth one, not already being prepared, and not one of the user's open
// reports (then that report is shown instead). The dialog itself is drawn by
// the support host in the window, which listens to this object.
class SupportTicketFlow : public QObject
{
    Q_OBJECT
public:
    struct Outcome {
        // False for errors the app already explains, ignorable ones and an
        // error already being reported; true once the ticket is being prepared.
        bool opened = false;
        // A notice the caller shows instead of a ticket.
        std::optional<QString> notice;
        QString noticeIcon = QStringLiteral("info");
    };

    // What the dialog starts with.
    struct Draft {
        QString title;
        QString description;
        FeatureCategory category = FeatureCategory::newFeature;
        QStringList files;
        bool fromError = false;
        std::optional<QString> errorFingerprint;
        QVariantMap toVariant() const;
    };

    static SupportTicketFlow &instance();
    explicit SupportTicketFlow(QObject *parent = nullptr);

    // The ticket for an error: the steps that need no waiting answer at once;
    // the duplicate search and the log file follow on the event loop.
    static Outcome openFromError(const QString &error, const std::optional<QString> &detail = std::nullopt,
                                 const std::optional<QString> &stack = std::nullopt);
    Outcome offerTicket(const QString &error, const std::optional<QString> &detail,
                        const std::optional<QString> &stack);
    // A new idea from the board.
    void open(const Draft &draft);
    void openNewRequest();

    // After an uncaught error: at most one prompt per 30 seconds.
    void scheduleUncaughtPrompt();
    // The prompt's action: a ticket about the last recorded error.
    void reportLastError();

    bool isInFlight(const QString &fingerprint) const { return m_inFlight.contains(fingerprint); }

    // Tests: the clock, the back-end, and a fresh start.
    void setClockForTests(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setBackendForTests(CloudBackend *backend) { m_backend = backend; }
    void resetForTests();

Q_SIGNALS:
    // Show the submission dialog with this draft (Draft::toVariant).
    void dialogRequested(const QVariantMap &draft);
    // Show "You already have an open report" for this request (board row).
    void existingReportFound(const QVariantMap &request);
    // Show the uncaught-error toast with its "Send to support" action.
    void uncaughtPromptRequested(const QString &text, const QString &action);
    // A request was filed through the dialog (the board then shows My Requests).
    void requestSubmitted();
    // A short notice for the user (the flow's own toasts).
    void notice(const QString &icon, const QString &text);

private:
    QCoro::Task<void> prepare(QString error, std::optional<QString> detail, std::optional<QString> stack,
                              QString fingerprint, QString title);

    QSet<QString> m_inFlight;
    std::optional<QDateTime> m_lastPrompt;
    std::function<QDateTime()> m_clock;
    CloudBackend *m_backend = nullptr;
};
