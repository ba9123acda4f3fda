/*
 * Builds display text from voice identifiers by testing their shapes in a fixed order. title()
 * tries a dotted name that ends in a person's name, then the on-device pattern, then a "#" suffix,
 * then the locale, and last the identifier itself; the first that fits wins. subtitle() uses the
 * same pattern match, so both agree on which voices are local. indexMapForVoices() counts from 0
 * within a locale, and title() adds 1 to the index it is given.
 */
#include "services/speech/TtsVoiceDisplay.h"

#include "utils/LocaleDisplayNames.h"

#include <QRegularExpression>
#include <QStringList>

namespace
{

// Language, region and variant of a voice that runs on the machine: the
// "-x-" voices, with "-local" or a "#" suffix.
std::optional<QRegularExpressionMatch> localVoiceMatch(const QString &name)
{
    static const QRegularExpression local(QStringLiteral("^([a-z]{2})-([a-z]{2})-x-([a-z0-9]+)(-local)?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Text may follow the "#": "en-us-x-sfg#male_1-local" matches here, while
    // "en-us-x-sfg-network" matches neither pattern.
    static const QRegularExpression hash(QStringLiteral("^([a-z]{2})-([a-z]{2})-x-([a-z0-9]+)#"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (QRegularExpressionMatch m = local.match(name); m.hasMatch()) return m;
    if (QRegularExpressionMatch m = hash.match(name); m.hasMatch()) return m;
    return std::nullopt;
}

QString wordsInCapitals(const QString &text)
{
    QString spaced = text;
    spaced.replace(u'-', u' ').replace(u'_', u' ');
    // SkipEmptyParts leaves no empty word, so word[0] exists below: "bar__baz" gives "Bar Baz".
    QStringList words = spaced.split(u' ', Qt::SkipEmptyParts);
    for (QString &word : words)
        word[0] = word[0].toUpper();
    return words.join(u' ');
}

QString variantLabel(const QString &variant)
{
    if (variant.isEmpty()) return QStringLiteral("Voice");
    // The last letter tells variants apart: "sfg" gives "Voice G". A variant that ends in a digit
    // is shown whole, "ab1" as "Voice AB1".
    const QChar last = variant.back().toUpper();
    if (last >= u'A' && last <= u'Z') return QStringLiteral("Voice ") + last;
    return QStringLiteral("Voice ") + variant.toUpper();
}

} // namespace

namespace TtsVoiceDisplay
{

QString title(const QString &name, const QString &locale, std::optional<int> indexWithinLocale)
{
    // A dotted system identifier that ends in a person's name.
    static const QRegularExpression personName(QStringLiteral("^[A-Z][A-Za-z]+$"));
    if (name.contains(u'.')) {
        const QString last = name.section(u'.', -1);
        if (personName.match(last).hasMatch()) return last;
    }
    if (const std::optional<QRegularExpressionMatch> m = localVoiceMatch(name)) {
        const QString shownLocale = !locale.isEmpty() ? locale : m->captured(1) + u'-' + m->captured(2).toLower();
        const QString language = LocaleDisplayNames::displayName(shownLocale);
        if (indexWithinLocale) return language + QStringLiteral(" · Voice ") + QString::number(*indexWithinLocale + 1);
        return language + QStringLiteral(" · ") + variantLabel(m->captured(3));
    }
    if (name.contains(u'#')) return wordsInCapitals(name.section(u'#', -1));
    // A hyphenated identifier that is not local, such as "en-us-x-sfg-network", is shown by its
    // locale's name alone.
    if (name.contains(u'-') && !locale.isEmpty()) return LocaleDisplayNames::displayName(locale);
    return wordsInCapitals(name);
}

QString subtitle(const QString &locale, const QString &name, const QString &qualityLabel)
{
    QStringList parts;
    if (!qualityLabel.isEmpty()) parts << qualityLabel;
    if (localVoiceMatch(name))
        parts << QStringLiteral("On-device");
    else if (!locale.isEmpty())
        parts << LocaleDisplayNames::displayName(locale);
    return parts.isEmpty() ? name : parts.join(QStringLiteral(" · "));
}

QHash<QString, int> indexMapForVoices(const QList<VoiceMap> &voices)
{
    QHash<QString, int> seen;
    QHash<QString, int> out;
    for (const VoiceMap &voice : voices) {
        const QString name = voice.value(QStringLiteral("name"));
        QString group = voice.value(QStringLiteral("locale")).toLower();
        if (group.isEmpty()) group = name;
        // A group not seen yet reads as 0, so voices of en-US, en-us and fr-FR get 0, 1 and 0. A
        // name listed twice keeps its later number.
        out.insert(name, seen.value(group));
        seen[group] += 1;
    }
    return out;
}

} // namespace TtsVoiceDisplay
