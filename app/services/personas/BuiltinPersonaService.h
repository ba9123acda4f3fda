#pragma once

#include "models/AppSettings.h"
#include "models/SystemPrompt.h"
#include "utils/Timestamp.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Preferences;

// Keeps the built-in "Default" persona in the saved list and seeds the app's
// own assistant persona once per installation.
class BuiltinPersonaService
{
public:
    static inline const QString kDefaultId = QStringLiteral("builtin_persona_default");
    static inline const QString kParvelId = QStringLiteral("builtin_persona_parvel");
    static inline const QString kSeededFlag = QStringLiteral("seeded_builtin_persona_parvel_v1");
    // The shipped picture and where its copy lives under the documents folder.
    static inline const QString kAvatarAsset = QStringLiteral(":/assets/images/parvel_persona.png");
    static inline const QString kAvatarStoredPath = QStringLiteral("images/builtin_parvel_persona.png");

    // Where seeding reads and writes; the defaults are the app's own.
    struct Environment {
        Preferences *preferences = nullptr;
        QString documentsDir;
        QString avatarAsset = kAvatarAsset;
    };

    static bool isDefaultId(const std::optional<QString> &id);
    static SystemPrompt buildDefault(const Timestamp &time);
    static SystemPrompt buildAssistant(const Timestamp &time);

    // The settings to use: "Default" back at the front when missing, the
    // assistant persona added once (its picture copied and its palette taken),
    // the default selected on a first start. Never fails: a picture that cannot
    // be copied leaves the assistant (and its flag) to the next start; any
    // other failure gives the settings untouched.
    static QCoro::Task<AppSettings> ensureSeeded(AppSettings settings);
    static QCoro::Task<AppSettings> ensureSeeded(AppSettings settings, Environment environment);
};
