/*
 * Serves the model list, load and unload requests from in-memory lists, so a list request after a
 * load shows the new instance. A test sets the public fields to choose the starting state, delays
 * and failures, calls start(), then reads back the recorded requests. The handlers read the fields
 * at request time, so they may change between requests. They hold a pointer to this object, which
 * must stay where it is once started. settingsOwner() gives load parameters equal to those
 * holdLoaded(4096) reports.
 */
#pragma once

#include "support/FakeSettingsServices.h"

#include "providers/settings/SettingsProvider.h"
#include "support/FakeHttpServer.h"
#include "support/SettingsProviderTestPeer.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

// A small stand-in for LM Studio: one model (`key`, plus any `others`) whose
// loaded instances change with the load and unload requests.
struct FakeLmStudio {
    using Json = nlohmann::ordered_json;

    FakeHttpServer server;
    QString key = QStringLiteral("org/model-7b");
    QList<Json> instances;
    // Further listed models: key → loaded instances.
    QMap<QString, QList<Json>> others;
    // Failed loads are in here too, since a body is recorded before the failure checks.
    QList<Json> loadBodies;
    // Gets no entry while `unloadFailure` is set, but does take ids that match no instance.
    QStringList unloaded;
    int loadDelayMs = 0;
    std::optional<FakeHttpServer::Response> loadFailure;
    // Only loads of this model fail (with a server error).
    std::optional<QString> failLoadOf;
    std::optional<FakeHttpServer::Response> unloadFailure;
    int nextInstance = 1;

    static Json entryOf(const QString &id, const QString &displayName, const QList<Json> &loaded)
    {
        // `loaded_instances` starts as an array so that a model with nothing loaded lists []
        // rather than null.
        Json entry = {{"key", id.toStdString()},
                      {"type", "llm"},
                      {"display_name", displayName.toStdString()},
                      {"max_context_length", 32768},
                      {"loaded_instances", Json::array()}};
        for (const Json &i : loaded)
            entry["loaded_instances"].push_back(i);
        return entry;
    }

    static bool dropInstance(QList<Json> &list, const QString &id)
    {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (QString::fromStdString(list[i]["id"].get<std::string>()) == id) {
                // Returning right after the removal keeps the loop off the shifted indexes; only
                // the first match goes.
                list.removeAt(i);
                return true;
            }
        return false;
    }

    bool start()
    {
        if (!server.listen()) return false;
        server.route("GET", QStringLiteral("/api/v1/models"), [this](const FakeHttpServer::Request &) {
            Json models = Json::array({entryOf(key, QStringLiteral("Model 7B"), instances)});
            for (auto it = others.cbegin(); it != others.cend(); ++it)
                models.push_back(entryOf(it.key(), it.key(), it.value()));
            return FakeHttpServer::Response::json(QByteArray::fromStdString(Json{{"models", models}}.dump()));
        });
        server.route("POST", QStringLiteral("/api/v1/models/load"), [this](const FakeHttpServer::Request &r) {
            const Json body = Json::parse(r.body.toStdString());
            loadBodies.append(body);
            // `loadFailure` applies whatever the model and wins over `failLoadOf`; neither path
            // adds an instance.
            if (loadFailure) return *loadFailure;
            if (failLoadOf && QString::fromStdString(body.value("model", std::string())) == *failLoadOf)
                return FakeHttpServer::Response::json(R"({"error":"not enough memory"})", 500);
            // The body without its model name becomes the instance's config:
            // {"model":"org/model-7b","context_length":8192} as the first load gives id
            // "org/model-7b:1" with config {"context_length":8192}.
            Json config = body;
            config.erase("model");
            instances.append(
                Json{{"id", key.toStdString() + ":" + std::to_string(nextInstance++)}, {"config", config}});
            auto reply = FakeHttpServer::Response::json(R"({"status":"loaded"})");
            // Only the reply carries the delay: the instance is already in the list by then.
            reply.delayMs = loadDelayMs;
            return reply;
        });
        server.route("POST", QStringLiteral("/api/v1/models/unload"), [this](const FakeHttpServer::Request &r) {
            if (unloadFailure) return *unloadFailure;
            const QString id = QString::fromStdString(Json::parse(r.body.toStdString())["instance_id"]);
            unloaded.append(id);
            // The other models are searched only when `key` has no such instance; an unknown id
            // still gets a success reply.
            if (!dropInstance(instances, id))
                for (auto it = others.begin(); it != others.end(); ++it)
                    if (dropInstance(it.value(), id)) break;
            return FakeHttpServer::Response::json("{}");
        });
        return true;
    }
    void holdLoaded(qint64 contextLength, bool flash = true)
    {
        // Replaces whatever was loaded, and uses the bare key as id, without the counter that
        // loads add.
        instances = {{{"id", key.toStdString()},
                      {"config",
                       {{"context_length", contextLength},
                        {"eval_batch_size", 512},
                        {"flash_attention", flash},
                        {"offload_kv_cache_to_gpu", true}}}}};
    }
    // Another listed model, loaded once under its own id.
    void addLoadedOther(const QString &id)
    {
        others[id] = {Json{{"id", id.toStdString()}, {"config", {{"context_length", 4096}}}}};
    }

    // A settings owner on this server, its load parameters at 4096 tokens with
    // flash attention and the KV cache on the GPU.
    std::unique_ptr<SettingsProvider> settingsOwner(FakeSettingsServices &fake) const
    {
        // The services point back into `fake`, which therefore has to outlive the provider.
        auto provider = std::make_unique<SettingsProvider>(fake.make());
        provider->setSaveDelay(1);
        auto &s = SettingsProviderTestPeer::record(*provider);
        s.activeProviderKind = QStringLiteral("lmStudio");
        s.serverUrl = server.baseUrlString();
        s.contextWindow = 4096;
        s.loadContextLength = 4096;
        s.loadEvalBatchSize = 512;
        s.loadFlashAttention = true;
        s.loadOffloadKvCache = true;
        s.loadNumExperts.reset();
        return provider;
    }
};
