/*
 * Builds the starter entries as plain maps for the views. The phone list is the single source, and
 * the desktop list is derived from it by dropping and relabelling entries, so a starter added to
 * phone also appears on the desktop unless it is filtered out there.
 */
#include "widgets/composer/ChatStarterActions.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace
{

QString starterText(const char *key, const QString &fallback)
{
    // The fallback stands in when the lookup yields an empty text, so the label is not left blank.
    const QString text = AppLocalizations::instance().text(QLatin1String(key));
    return text.isEmpty() ? fallback : text;
}

QVariantMap starterAction(const QString &type, const QString &title, const QString &subtitle, const QString &icon,
                          const QString &pillLabel, const QString &accent)
{
    // These keys are what the views read, and desktop looks up and overwrites some of them by
    // name.
    return {{u"type"_s, type}, {u"title"_s, title},         {u"subtitle"_s, subtitle},
            {u"icon"_s, icon}, {u"pillLabel"_s, pillLabel}, {u"accent"_s, accent}};
}

} // namespace

QVariantList ChatStarterActions::phone(bool showImages)
{
    QVariantList actions;
    actions.append(starterAction(u"chatFiles"_s, u"Chat Files"_s, u"PDF, MD, Excel, CSV…"_s, u"description"_s,
                                 starterText("starterAttach", u"Attach"_s), QString()));
    // Inserted at this point so that Images comes second; without it the order of the rest is
    // unchanged.
    if (showImages) {
        actions.append(starterAction(u"images"_s, l10nText("imagesLabel"),
                                     starterText("photoLibrary", u"Photo Library"_s), u"image_search"_s,
                                     starterText("starterImages", u"Images"_s), u"#3A8A65"_s));
    }
    actions.append(starterAction(u"translate"_s, u"Translate"_s, u"Paste text and convert"_s, u"translate"_s,
                                 l10nText("generatedImagesPrompt"), u"#5A84D8"_s));
    actions.append(starterAction(u"transcribe"_s, l10nText("transcribe"), u"Audio → text + Q&A"_s, u"mic"_s,
                                 u"OnDevice"_s, u"#7B5EB8"_s));
    actions.append(starterAction(u"audioChat"_s, u"Audio Chat"_s, starterText("voiceMode", u"Voice Mode"_s),
                                 u"graphic_eq"_s, starterText("starterMode", u"Mode"_s), QString()));
    actions.append(starterAction(u"generatePersona"_s, l10nText("newPersonaLabel"), u"AI avatar + prompt"_s,
                                 u"auto_awesome"_s, l10nText("createLabel"), u"#7C4DFF"_s));
    return actions;
}

QVariantList ChatStarterActions::desktop()
{
    QVariantList actions;
    // Passing false leaves Images out; the loop keeps the phone order for what remains.
    for (const QVariant &action : phone(false)) {
        // toMap returns a copy, so the changes below take effect only through the append at the
        // end.
        QVariantMap map = action.toMap();
        const QString type = map.value(u"type"_s).toString();
        if (type == u"audioChat") continue;
        // The comparisons use the type strings set in phone; a type renamed there but not here
        // would silently keep its phone label, and Audio Chat would no longer be skipped.
        if (type == u"translate")
            map[u"pillLabel"_s] = u"Translate"_s;
        else if (type == u"transcribe")
            map[u"pillLabel"_s] = l10nText("transcribe");
        else if (type == u"generatePersona")
            map[u"pillLabel"_s] = starterText("createLabel", u"Create"_s);
        map[u"accent"_s] = QString(); // one neutral accent on the desktop
        actions.append(map);
    }
    return actions;
}
