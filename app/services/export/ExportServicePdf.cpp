#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/export/ExportService.h"

#include <stdexcept>

QCoro::Task<QByteArray> ExportService::buildPdfBytes(ChatConversation, QList<ChatMessage>)
{
    throw std::runtime_error("PDF export is not available yet");
    co_return {};
}
