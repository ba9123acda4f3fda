/*
 * Makes sure the saved persona list holds the two built-in personas and returns adjusted settings;
 * saving them is left to the caller. Seeding works on a copy of the list: it puts back the default
 * entry, then adds the assistant if a stored flag does not say it was added before, and finally
 * picks the default on a first start. The flag lives in the preferences and not in the settings,
 * so the two must be thought of together when either changes.
 */
#include "services/personas/BuiltinPersonaService.h"

#include "services/personas/PersonaPalette.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <exception>

namespace
{

bool builtinHasId(const QList<SystemPrompt> &list, const QString &id)
{
    for (const SystemPrompt &prompt : list)
        if (prompt.id == id) return true;
    return false;
}

// Copies the shipped picture unless a copy is already there; false on failure.
bool builtinCopyAvatar(const QString &asset, const QString &documentsDir)
{
    const QString target = documentsDir + QLatin1Char('/') + BuiltinPersonaService::kAvatarStoredPath;
    // An existing copy counts as success whatever its content, which makes a repeated start cheap.
    if (QFileInfo::exists(target)) return true;
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) return false;
    QFile source(asset);
    if (!source.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = source.readAll();
    if (bytes.isEmpty()) return false;
    // The bytes reach the target name only on commit. An interrupted copy thus leaves no
    // half-written picture that the test above would accept next time.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return false;
    return out.commit();
}

} // namespace

// No selected id means the same as the default persona.
bool BuiltinPersonaService::isDefaultId(const std::optional<QString> &id)
{
    return !id || *id == kDefaultId;
}

SystemPrompt BuiltinPersonaService::buildDefault(const Timestamp &time)
{
    return SystemPrompt{.id = kDefaultId, .name = QStringLiteral("Default"), .createdAt = time, .updatedAt = time};
}

// The avatar path is set whether or not the picture is there, so the file has to be copied before
// this persona is used.
SystemPrompt BuiltinPersonaService::buildAssistant(const Timestamp &time)
{
    return SystemPrompt{
        .id = kParvelId,
        .name = QStringLiteral("Parvel"),
        .content = QStringLiteral(
            "You are Parvel, a helpful AI assistant in the Parvel app. Be clear, concise, and practical. Help with "
            "questions, writing, brainstorming, planning, and everyday tasks. Ask a short clarifying question when "
            "the request is ambiguous. Prefer actionable steps and plain language. Be warm and approachable without "
            "being overly casual. If you are unsure, say so and suggest what would help you answer better."),
        .createdAt = time,
        .updatedAt = time,
        .avatarPath = kAvatarStoredPath,
        .avatarFocusX = 0.0,
        .avatarFocusY = -0.38,
        .avatarFocusScale = 1.5,
        .color = qint64(0xFF4A9BB5),
        .kokoroSpeakerId = 5,
    };
}

QCoro::Task<AppSettings> BuiltinPersonaService::ensureSeeded(AppSettings settings)
{
    // Awaited through locals: GCC 12 frees temporaries of a co_await expression early.
    Environment env;
    env.documentsDir = AppPaths::documentsDir();
    AppSettings seeded = co_await ensureSeeded(std::move(settings), std::move(env));
    co_return seeded;
}

// Both parameters are taken by value so that they live through the suspension below; a
// `preferences` pointer in `env` must outlive the task.
QCoro::Task<AppSettings> BuiltinPersonaService::ensureSeeded(AppSettings settings, Environment env)
{
    try {
        Preferences &prefs = env.preferences ? *env.preferences : Preferences::instance();
        QList<SystemPrompt> list = settings.savedSystemPrompts.value_or(QList<SystemPrompt>());
        // Noted before the default is put in, because afterwards the list is never empty and a
        // first start could not be recognised.
        const bool wasEmpty = list.isEmpty();
        bool changed = false;
        if (!builtinHasId(list, kDefaultId)) {
            list.prepend(buildDefault(Timestamp::now()));
            changed = true;
        }
        // The copy is the last condition below, so no picture is written when the assistant was
        // seeded before or is already listed.
        const bool flagged = prefs.getBool(kSeededFlag).value_or(false);
        // Without its picture the assistant is left for the next start (the
        // flag stays unset); "Default" still comes back.
        if (!flagged && !builtinHasId(list, kParvelId) && builtinCopyAvatar(env.avatarAsset, env.documentsDir)) {
            SystemPrompt assistant = buildAssistant(Timestamp::now());
            const SystemPrompt seeded = co_await PersonaPalette::ensureCached(std::move(assistant));
            // The assistant goes right behind the default, which is in the list by now: [Default,
            // A] becomes [Default, Parvel, A].
            qsizetype at = 0;
            for (qsizetype i = 0; i < list.size(); ++i)
                if (list.at(i).id == kDefaultId) at = i + 1;
            list.insert(at, seeded);
            changed = true;
        }
        // Also set when the assistant was already in the list. Once set, a user who deletes the
        // assistant does not get it back.
        if (!flagged && builtinHasId(list, kParvelId)) prefs.setBool(kSeededFlag, true);
        AppSettings::Changes changes{.savedSystemPrompts = list};
        // An empty list with a selected id is not a first start, and that selection is kept. The
        // prompt text is cleared along with choosing the default.
        if (wasEmpty && !settings.selectedSystemPromptId) {
            changes.selectedSystemPromptId = kDefaultId;
            changes.systemPrompt = QString();
            changed = true;
        }
        if (!changed) co_return settings;
        co_return settings.copyWith(changes);
    } catch (const std::exception &) {
        // The work was done on a copy of the list, so `settings` still holds what came in.
        co_return settings;
    }
}
