#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// The window's side of the support flow: forwards the flow's requests (the
// submission dialog, the open report, the uncaught-error toast) to the
// support host in the window and runs its actions.
class SupportTicketHostModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit SupportTicketHostModel(QObject *parent = nullptr);

    Q_INVOKABLE void reportLastError();
    Q_INVOKABLE void openNewRequest();
    // Resolves the viewer, then asks for the detail page of the request.
    Q_INVOKABLE void viewReport(const QVariantMap &request);
    QCoro::Task<void> runViewReport(QVariantMap request);

Q_SIGNALS:
    void dialogRequested(const QVariantMap &draft);
    void existingReportFound(const QVariantMap &request);
    void uncaughtPromptRequested(const QString &text, const QString &action);
    void notice(const QString &icon, const QString &text);
    void detailRequested(const QVariantMap &request, const QString &accountId, bool isAdmin);
};
