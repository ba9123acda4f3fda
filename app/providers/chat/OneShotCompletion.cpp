/*
 * Passes the cloud, system-model and reply-decoding calls on to OneShotRequests, which decides how
 * they run and fail; the two request functions are plain functions returning the inner task
 * itself, so they add no coroutine frame of their own.
 */
#include "providers/chat/OneShotCompletion.h"

#include <nlohmann/json.hpp>

std::optional<QString> OneShotCompletion::textFromCompletion(const nlohmann::ordered_json &reply)
{
    return OneShotRequests::textFromCompletion(reply);
}

QCoro::Task<QString> OneShotCompletion::cloud(CloudApiProvider provider, AppSettings settings, QString systemText,
                                              QString userText)
{
    // Only the endpoint, model and headers come from the snapshot.
    return OneShotRequests::cloud(std::move(provider), std::move(settings), std::move(systemText), std::move(userText));
}

QCoro::Task<QString> OneShotCompletion::apple(AppSettings settings, QString systemText, QString userText)
{
    return OneShotRequests::apple(std::move(settings), std::move(systemText), std::move(userText));
}
