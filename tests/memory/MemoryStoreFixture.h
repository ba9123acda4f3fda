#pragma once

#include "services/memory/MemoryService.h"
#include "services/storage/Preferences.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

// A real "memory.db" and preferences document in a temporary folder.
class MemoryStoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called again by table tests: each call starts over in a new folder.
        store.reset();
        preferences.reset();
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        preferences = std::make_unique<Preferences>(dir->filePath(QStringLiteral("prefs.json")));
        store = std::make_unique<MemoryService>(dbPath(), preferences.get());
    }

    QString dbPath() const { return dir->filePath(QStringLiteral("memory.db")); }

    // A second store over the same files, as after a restart.
    std::unique_ptr<MemoryService> reopen() const
    {
        return std::make_unique<MemoryService>(dbPath(), preferences.get());
    }

    QString add(const QString &content, const QString &category = QStringLiteral("general"),
                MemoryScope scope = MemoryScope::global, std::optional<QString> persona = std::nullopt)
    {
        const std::optional<qint64> id = TestUtil::await(store->addItem(content, category, persona, scope));
        EXPECT_TRUE(id.has_value());
        return id ? QString::number(*id) : QString();
    }

    std::optional<MemoryItem> item(const QString &id) const
    {
        for (const MemoryItem &item : store->items()) {
            if (item.id == id) return item;
        }
        return std::nullopt;
    }

    nlohmann::ordered_json deleted() { return TestUtil::await(store->deletedItems()); }

    // One column of one row read straight from the file.
    static QString column(const QString &path, const char *sql)
    {
        SqliteDatabase db(path);
        SqliteStatement &statement = db.statement(sql);
        if (!statement.step()) return QStringLiteral("<no row>");
        return statement.isNull(0) ? QStringLiteral("<null>") : statement.text(0);
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<MemoryService> store;
};
