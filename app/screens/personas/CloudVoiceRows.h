#pragma once

#include "models/AppSettings.h"

#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>

class ElevenLabsTtsService;
class GrokTtsService;

// The rows of an ElevenLabs or xAI voice sheet ({id, name, subtitle,
// checked}, the "global" row with id "" first), shared by the persona editor
// and the group participant editor. ElevenLabs voices are asked for once per
// service; xAI's are read again each time (custom voices come and go).
namespace CloudVoiceRows
{
// None when the account has no voices (the caller says noVoicesText).
QCoro::Task<std::optional<QVariantList>> load(QString provider, QString chosen, AppSettings settings,
                                              ElevenLabsTtsService *elevenLabs, GrokTtsService *grok);
QString noVoicesText(const QString &provider);
// The shown name of a chosen voice: the service's name for it, else the id;
// the "global" text when none is chosen.
QString subtitleFor(const QString &provider, const QString &chosen, const ElevenLabsTtsService *elevenLabs,
                    const GrokTtsService *grok);
// The eleven English Kokoro speakers as {id, code, name, gender}.
QVariantList kokoroSpeakers();
} // namespace CloudVoiceRows
