#pragma once

#include <QObject>

// How a failed user message is retried.
namespace FailedRetryPlanNs
{
Q_NAMESPACE
enum class FailedRetryPlan { replayInPlace, resendAtBottom, none };
Q_ENUM_NS(FailedRetryPlan)
} // namespace FailedRetryPlanNs

using FailedRetryPlan = FailedRetryPlanNs::FailedRetryPlan;
