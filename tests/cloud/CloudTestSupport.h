#pragma once

#include "services/cloud/CloudDocument.h"
#include "support/TestUtil.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace CloudTestSupport
{

// The store's code of what the task throws: "ok" when it succeeds, "other"
// for a failure that is no CloudError.
template <typename T> QCoro::Task<QString> codeOfTask(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const CloudError &e) {
        co_return e.code();
    } catch (const std::exception &) {
        co_return QStringLiteral("other");
    }
    co_return QStringLiteral("ok");
}

template <typename T> QString codeOf(QCoro::Task<T> &&task)
{
    return TestUtil::await(codeOfTask(std::move(task)));
}

} // namespace CloudTestSupport
