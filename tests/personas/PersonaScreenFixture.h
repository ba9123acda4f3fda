/*
 * Gives persona tests a settings provider built on a freshly reset test folder, with ways to put
 * prompts in and read them back. Writes go straight into the provider's in-memory record. Reads
 * come either from that record or, after a flush, from the saved document, so a test can check
 * both sides of a save.
 */
#pragma once

#include "PersonaTestHome.h"

#include "providers/settings/SettingsProvider.h"
#include "services/storage/Preferences.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

// A real settings owner on the test folder (never started, so it fetches
// nothing), and the stored settings document read back.
struct PersonaScreenFixture : ::testing::Test {
    std::unique_ptr<SettingsProvider> provider;

    void SetUp() override
    {
        // The folder is reset first, so the provider is never built on what an earlier test left
        // there.
        resetPersonaTestHome();
        provider = std::make_unique<SettingsProvider>(SettingsProvider::defaultServices());
        provider->setSaveDelay(1);
    }
    void TearDown() override { provider.reset(); }

    // Replaces the whole prompt list. Leaving out the second argument clears the selection.
    void store(const QList<SystemPrompt> &prompts, std::optional<QString> selected = std::nullopt)
    {
        SettingsProviderTestPeer::record(*provider) = provider->settings().copyWith({.savedSystemPrompts = prompts});
        SettingsProviderTestPeer::record(*provider).selectedSystemPromptId = selected;
    }
    // The saved prompt with this id as the settings document stores it.
    nlohmann::ordered_json storedJson(const QString &id)
    {
        // Without this flush the document could be older than the last change.
        TestUtil::await(provider->flushPendingSave());
        const auto doc = nlohmann::ordered_json::parse(Preferences::instance()
                                                           .getString(QStringLiteral("app_settings"))
                                                           .value_or(QStringLiteral("{}"))
                                                           .toStdString());
        for (const auto &p : doc.value("savedSystemPrompts", nlohmann::ordered_json::array()))
            if (p.value("id", "") == id.toStdString()) return p;
        // Becomes a JSON null, which a caller can tell from a stored prompt.
        return nullptr;
    }
    std::optional<SystemPrompt> stored(const QString &id) const
    {
        for (const SystemPrompt &p : provider->settings().savedSystemPrompts.value_or(QList<SystemPrompt>()))
            if (p.id == id) return p;
        return std::nullopt;
    }
    // A picture under the documents folder; its stored (relative) path.
    static QString picture(const QString &name, QColor color)
    {
        // QImage::save does not create missing folders.
        QDir().mkpath(AppPaths::documentsDir() + QStringLiteral("/images"));
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(color);
        image.save(AppPaths::documentsDir() + QStringLiteral("/images/") + name);
        return QStringLiteral("images/") + name;
    }
};
