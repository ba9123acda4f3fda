#pragma once

#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"

#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <exception>

#include <gtest/gtest.h>

// Every storage test runs in a temporary folder of its own, with the shared
// database connection closed before and after.
class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(m_dir.path());
    }
    void TearDown() override
    {
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting({});
    }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Runs the task to its end; true when it failed with E. (QCoro::waitFor never
// returns when a task throws, so failures are caught inside a coroutine.)
template <typename E, typename T> bool failsWith(QCoro::Task<T> task)
{
    auto run = [](QCoro::Task<T> t) -> QCoro::Task<int> {
        try {
            co_await std::move(t);
        } catch (const E &) {
            co_return 1;
        } catch (...) {
            co_return 2;
        }
        co_return 0;
    };
    return TestUtil::await(run(std::move(task))) == 1;
}
