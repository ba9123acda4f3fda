/*
 * Folds a separately delivered body into its JSON message as Base64 and passes everything on to
 * handle(), for handlers that do not override this.
 */
#include "desktop/homehost/lan/LanRequestHandler.h"

#include <nlohmann/json.hpp>

QCoro::Task<void> LanRequestHandler::handleWithBody(nlohmann::ordered_json message, QByteArray body, Send send,
                                                    SendBytes sendBytes)
{
    if (!body.isEmpty()) {
        message["body"] = body.toBase64().toStdString();
        message["bodyEncoding"] = "base64";
        // Frees the raw bytes now, so they are not held beside their Base64 copy while handle()
        // runs.
        body = QByteArray();
    }
    co_await handle(std::move(message), std::move(send), std::move(sendBytes));
}
