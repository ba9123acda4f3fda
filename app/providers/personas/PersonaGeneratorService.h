#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "models/SystemPrompt.h"
#include "utils/PersonaPackCatalog.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

class SettingsProvider;

// A persona the model proposed, completed from the avatar pack it matches.
struct GeneratedPersonaDraft {
    QString name;
    QString systemPrompt;
    QString gender; // "male" or "female"
    QString shortBio;
    PersonaPackEntry pack;
};

// Turns a sentence (or a wish for a surprise) into a persona draft on whatever
// back-end is active, and a draft the user accepts into a saved, selected
// persona. The request's settings serve that one request; nothing of the
// user's settings changes until a draft is saved.
class PersonaGeneratorService
{
public:
    // A failure the generator dialog shows as it is.
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
        QString text() const { return QString::fromStdString(what()); }
    };

    static PersonaGeneratorService &instance();

    QCoro::Task<GeneratedPersonaDraft> generate(QString userDescription, bool surprise, bool allowThinking,
                                                std::optional<QString> previousPersona, AppSettings settings,
                                                std::optional<CloudApiProvider> cloud);
    QCoro::Task<SystemPrompt> saveDraft(GeneratedPersonaDraft draft, QString chosenName,
                                        std::optional<int> kokoroSpeakerId, std::optional<qint64> color,
                                        std::optional<QString> preferredModelId,
                                        std::optional<QString> preferredProviderKind, bool autoColor,
                                        SettingsProvider &settings);

    static const QString &systemText();
    static QString descriptionUserPrompt(const QString &description);
    static QString _buildSurpriseUserPrompt(const std::optional<QString> &previousPersona);
    // The settings of the one generation request.
    static AppSettings generationSettings(const AppSettings &settings, bool surprise, bool allowThinking);

    static GeneratedPersonaDraft _parseDraft(const QString &reply, const QString &requestText);
    static nlohmann::ordered_json _extractJsonMap(const QString &reply);
    static std::optional<QString> _looksLikeBackendError(const QString &reply);
    static std::optional<QString> _messageTextFromChatEndOutput(const nlohmann::ordered_json &output);
    // Writes the pack's picture under images/ and returns its relative path.
    static QString _copyPackAvatar(const PersonaPackEntry &pack, const QString &personaId);

private:
    QCoro::Task<QString> _generateRemote(AppSettings settings, QString userPrompt);
    QCoro::Task<QString> _generateOnDevice(AppSettings settings, QString userPrompt);
};
