/*
 * Supplies the fixed content of the Siri and Shortcuts guide and carries out its two actions. The
 * three lists are built as maps for QML from literals, with the addresses of the samples put
 * together from the configured product website. Copying and opening a page report back through
 * toast(). The model keeps no state of its own, so the lists can be static and their properties
 * constant.
 */
#include "screens/integrations/SiriShortcutsModel.h"

#include "l10n/L10nText.h"
#include "utils/HostedServices.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QVariantMap>

SiriShortcutsModel::SiriShortcutsModel(QObject *parent) : QObject(parent) {}

QVariantList SiriShortcutsModel::samples()
{
    // Titles and subtitles are decoded as UTF-8 because some hold arrows or long dashes, which
    // Latin-1 would garble. Icon names and slugs are plain ASCII. The map keys are the names QML
    // reads, so a renamed key shows up there as undefined, not as a build error.
    const auto row = [](const char *title, const char *subtitle, const char *icon, const char *slug) {
        return QVariantMap{{QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("subtitle"), QString::fromUtf8(subtitle)},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("url"), samplePage(QString::fromLatin1(slug))}};
    };
    return {
        row("Search with Parvel", "Siri dictation → web search → spoken answer via your provider.", "travel_explore",
            "search-web"),
        row("Voice chat with Parvel", "Opens hands-free voice mode — mic ready, AI speaks back.", "mic", "voice-chat"),
        row("Ask Parvel (on-device)", "Voice → local model → spoken answer. Action Button friendly.", "mic_none",
            "ask-on-device"),
        row("Summarize Safari article", "Share Sheet from Safari → 3 bullet summary.", "text_snippet",
            "summarize-safari"),
        row("Translate clipboard", "Lock-screen widget tap → translate + replace clipboard.", "translate",
            "translate-clipboard"),
        row("Morning news brief", "Daily 7AM automation → spoken news brief in your TTS voice.", "newspaper",
            "morning-news")};
}

QVariantList SiriShortcutsModel::urlSchemes()
{
    // Only the description may hold characters beyond Latin-1; path and template must stay within
    // it.
    const auto box = [](const char *path, const char *url, const char *description) {
        return QVariantMap{{QStringLiteral("path"), QString::fromLatin1(path)},
                           {QStringLiteral("template"), QString::fromLatin1(url)},
                           {QStringLiteral("description"), QString::fromUtf8(description)}};
    };
    return {
        box("/search", "parvel://shortcut/search?query=YOUR_QUERY&speak=1",
            "Searches the web through the built-in search service or SearXNG. speak=1 reads the answer aloud "
            "(the default)."),
        box("/voice", "parvel://shortcut/voice?onDevice=0&prompt=YOUR_PROMPT",
            "Open voice chat. `persona=` and `conversationId=` optional."),
        box("/ask", "parvel://shortcut/ask?prompt=YOUR_PROMPT&onDevice=1&speak=1",
            "One-shot prompt. `onDevice=1` forces local. `speak=1` reads aloud."),
        box("/summarize", "parvel://shortcut/summarize?text=TEXT&style=bullets", "style: bullets | paragraph | tweet"),
        box("/translate", "parvel://shortcut/translate?text=TEXT&to=Spanish", "Free-form target language."),
        box("/news", "parvel://shortcut/news?topics=ai,science", "Refreshes the News widget.")};
}

QVariantList SiriShortcutsModel::intents()
{
    // A chip has a label and an icon but no address, so there is nothing in it to open or copy as
    // a link.
    const auto chip = [](const char *label, const char *icon) {
        return QVariantMap{{QStringLiteral("label"), QString::fromLatin1(label)},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)}};
    };
    return {chip("Ask Parvel", "bubble_chart"),           chip("Start Voice Chat", "mic"),
            chip("Search with Parvel", "travel_explore"), chip("Summarize with Parvel", "text_fields"),
            chip("Translate with Parvel", "translate"),   chip("Generate News Brief", "feed")};
}

QString SiriShortcutsModel::samplePage(const QString &slug)
{
    // The slug is appended unchanged: "voice-chat" gives the website followed by
    // "/shortcuts/voice-chat". The slash is added here, so the configured website should not end
    // in one.
    return HostedServices::productWebsite() + QStringLiteral("/shortcuts/") + slug;
}

QString SiriShortcutsModel::docsPage(const QString &section)
{
    // The section follows "#", so it picks a place within the one docs page and does not name a
    // page of its own.
    return HostedServices::productWebsite() + QStringLiteral("/docs#") + section;
}

void SiriShortcutsModel::copy(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    Q_EMIT toast(l10nText("copied"));
}

void SiriShortcutsModel::openExternal(const QString &url)
{
    // A true result means that the system accepted the request, not that the page loaded, so
    // success is not announced.
    if (!QDesktopServices::openUrl(QUrl(url))) Q_EMIT toast(QStringLiteral("Could not open ") + url);
}
