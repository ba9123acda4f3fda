/*
 * Links the process-wide support flow to one window: the flow's signals are passed on unchanged,
 * and the window's actions are handed back to it. Opening a report is the one step done here, as
 * it first looks up who is viewing.
 */
#include "screens/community/SupportTicketHostModel.h"

#include "screens/community/CommunityScreenSupport.h"
#include "services/community/FeatureRequestService.h"
#include "services/support/SupportTicketFlow.h"

#include <QPointer>

#include <exception>

SupportTicketHostModel::SupportTicketHostModel(QObject *parent) : QObject(parent)
{
    SupportTicketFlow &flow = SupportTicketFlow::instance();
    // Signal-to-signal connections need no slots, and Qt drops them when this object is destroyed,
    // though the flow lives on.
    connect(&flow, &SupportTicketFlow::dialogRequested, this, &SupportTicketHostModel::dialogRequested);
    connect(&flow, &SupportTicketFlow::existingReportFound, this, &SupportTicketHostModel::existingReportFound);
    connect(&flow, &SupportTicketFlow::uncaughtPromptRequested, this, &SupportTicketHostModel::uncaughtPromptRequested);
    connect(&flow, &SupportTicketFlow::notice, this, &SupportTicketHostModel::notice);
}

void SupportTicketHostModel::reportLastError()
{
    SupportTicketFlow::instance().reportLastError();
}

void SupportTicketHostModel::openNewRequest()
{
    SupportTicketFlow::instance().openNewRequest();
}

void SupportTicketHostModel::viewReport(const QVariantMap &request)
{
    runViewReport(request);
}

QCoro::Task<void> SupportTicketHostModel::runViewReport(QVariantMap request)
{
    QPointer<SupportTicketHostModel> self(this);
    FeatureRequestService service(CommunityScreenSupport::backend());
    std::optional<QString> uid;
    bool admin = false;
    try {
        uid = co_await service.getCurrentUserId();
        admin = co_await service.isAdmin();
    } catch (const std::exception &) {
    }
    // A failed lookup still opens the page, with the least rights: without a user id the account
    // is empty, and if only the admin check fails, the id is kept and admin stays false.
    if (self) Q_EMIT detailRequested(request, uid.value_or(QString()), admin);
}
