#include "l10n/AppLocalizations.h"
#include "utils/PluralRules.h"

#include <gtest/gtest.h>

namespace
{

struct PluralCase {
    const char *language;
    qint64 count;
    const char *key;
    QString expected;
};

TEST(AppLocalizations, PluralTable)
{
    const PluralCase cases[] = {
        {"en", 1, "aiModelsCount", QStringLiteral("1 AI model")},
        {"en", 0, "aiModelsCount", QStringLiteral("0 AI models")},
        {"en", 2, "aiModelsCount", QStringLiteral("2 AI models")},
        {"ru", 1, "aiModelsCount", QStringLiteral("1 модель ИИ")},
        {"ru", 21, "aiModelsCount", QStringLiteral("21 модель ИИ")},
        {"ru", 101, "aiModelsCount", QStringLiteral("101 модель ИИ")},
        {"ru", 2, "aiModelsCount", QStringLiteral("2 модели ИИ")},
        {"ru", 22, "aiModelsCount", QStringLiteral("22 модели ИИ")},
        {"ru", 5, "aiModelsCount", QStringLiteral("5 моделей ИИ")},
        {"ru", 11, "aiModelsCount", QStringLiteral("11 моделей ИИ")},
        {"ru", 14, "aiModelsCount", QStringLiteral("14 моделей ИИ")},
        {"ru", 5, "memoryCountForPersona", QStringLiteral("5 воспоминаний")}, // no many form: other
        {"fr", 0, "aiModelsCount", QStringLiteral("0 modèle d'IA")},
        {"fr", 1, "aiModelsCount", QStringLiteral("1 modèle d'IA")},
        {"fr", 2, "aiModelsCount", QStringLiteral("2 modèles d'IA")},
        {"zh", 1, "aiModelsCount", QStringLiteral("1 个 AI 模型")},
        {"en", 0, "memoryCountForPersona", QStringLiteral("No memories")},
        {"ru", 0, "memoryCountForPersona", QStringLiteral("Нет воспоминаний")},
        {"zh", 0, "memoryCountForPersona", QStringLiteral("没有记忆")},
        {"de", 1234567, "aiModelsCount", QStringLiteral("1234567 KI-Modelle")},
    };
    auto &l10n = AppLocalizations::instance();
    for (const auto &c : cases) {
        l10n.setLanguage(QLatin1String(c.language));
        EXPECT_EQ(l10n.plural(QLatin1String(c.key), c.count), c.expected) << c.language << " " << c.count;
    }
    l10n.setLanguage(QStringLiteral("en"));
}

TEST(PluralRules, Categories)
{
    using PluralRules::Category;
    EXPECT_EQ(PluralRules::categoryFor(QStringLiteral("ru"), 111), Category::Many);
    EXPECT_EQ(PluralRules::categoryFor(QStringLiteral("ru"), 12), Category::Many);
    EXPECT_EQ(PluralRules::categoryFor(QStringLiteral("ru"), 3), Category::Few);
    EXPECT_EQ(PluralRules::categoryFor(QStringLiteral("de"), 0), Category::Other);
    EXPECT_EQ(PluralRules::categoryFor(QStringLiteral("fr"), 0), Category::One);
    EXPECT_EQ(PluralRules::categoryFor(QStringLiteral("zh"), 1), Category::Other);
}

TEST(AppLocalizations, LanguageResolutionFallsBackToEnglish)
{
    EXPECT_EQ(AppLocalizations::resolveLanguage(std::nullopt, {QStringLiteral("pt-BR")}), QStringLiteral("en"));
    EXPECT_EQ(AppLocalizations::resolveLanguage(std::nullopt, {QStringLiteral("ja"), QStringLiteral("fr-CA")}),
              QStringLiteral("fr"));
    EXPECT_EQ(AppLocalizations::resolveLanguage(std::nullopt, {QStringLiteral("zh-Hans-CN")}), QStringLiteral("zh"));
    EXPECT_EQ(AppLocalizations::resolveLanguage(QStringLiteral("ru"), {QStringLiteral("de")}), QStringLiteral("ru"));
    EXPECT_TRUE(AppLocalizations::isSupported(QStringLiteral("de-CH")));
    EXPECT_FALSE(AppLocalizations::isSupported(QStringLiteral("pt")));
    auto &l10n = AppLocalizations::instance();
    l10n.setLanguage(QStringLiteral("it"));
    EXPECT_EQ(l10n.localeName(), QStringLiteral("en"));
}

TEST(AppLocalizations, EveryLanguageHasEveryKeyAndPlaceholdersFill)
{
    const QStringList english = AppLocalizations::keysOf(QStringLiteral("en"));
    ASSERT_FALSE(english.isEmpty());
    for (const QString &lang : AppLocalizations::supportedLocales()) {
        EXPECT_EQ(AppLocalizations::keysOf(lang), english) << lang.toStdString();
    }
    auto &l10n = AppLocalizations::instance();
    l10n.setLanguage(QStringLiteral("en"));
    EXPECT_EQ(l10n.text(QStringLiteral("splashTagline")), QStringLiteral("local AI chat"));
    EXPECT_EQ(l10n.format(QStringLiteral("networkNeedsWifiTitle"),
                          {{QStringLiteral("serverName"), QStringLiteral("Ollama")}}),
              QStringLiteral("On mobile data — Ollama needs Wi-Fi"));
}

} // namespace
