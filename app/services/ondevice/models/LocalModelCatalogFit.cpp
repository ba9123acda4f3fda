/*
 * Ranks the catalogue's models for one device. fitScore combines engine, device verdict, features,
 * name bonuses and effective size into one number, and recommendationsFor and onboardingPicks keep
 * only scores above zero. recommendedForVram goes another way: it ignores scores and takes the
 * largest memory estimate that fits. The one piece of shared state is the test override, which
 * onboardingPicks consults before computing anything.
 */
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/models/LocalModelCatalog.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

bool LocalModelCatalog::isDraft(const LocalModelSpec &modelInfo)
{
    if (modelInfo.displayName.toLower().contains(u"draft")) return true;
    return modelInfo.description && modelInfo.description->toLower().contains(u"draft");
}

double LocalModelCatalog::qualityParams(const LocalModelSpec &modelInfo)
{
    const QString id = modelInfo.id.toLower();
    // Has to come before the "bonsai" test, which matches these ids too. With paramsB at 10 the
    // results are 4.0 here and 3.5 below.
    if (id.contains(u"ternary-bonsai")) return modelInfo.paramsB * 0.4;
    if (id.contains(u"bonsai")) return modelInfo.paramsB * 0.35;
    // A fixed value that ignores paramsB, so such a model ranks as a 3.0 one in both the score and
    // the "Faster" choice.
    if (id.contains(u"-a1b")) return 3.0;
    return modelInfo.paramsB;
}

int LocalModelCatalog::fitScore(const LocalModelSpec &modelInfo, const DeviceCapability &capability)
{
    // The negative results rule a model out, since the callers here accept only scores above zero.
    if (isDraft(modelInfo)) return -1000;
    if (modelInfo.engine == LocalEngine::mlx && !capability.isAppleSilicon) return -1000;
    if (modelInfo.engine == LocalEngine::moeStream) return -100;
    const ModelFit fit = DeviceCapabilityService::instance().verdict(modelInfo, capability);
    if (fit == ModelFit::blocked) return -1000;
    if (fit == ModelFit::tight) return -50;
    // Example: an fllama model off Apple silicon with tool calls, no vision, "qwen3.5" in its id
    // and paramsB 4 scores 80 + 18 + 60 + 60 = 218.
    int score = 0;
    if (modelInfo.engine == LocalEngine::mlx && capability.isAppleSilicon) score = 15;
    if (modelInfo.engine == LocalEngine::fllama && !capability.isAppleSilicon) score = 80;
    if (modelInfo.supportsToolCalls) score += 18;
    if (modelInfo.supportsVision) score += 12;
    const QString id = modelInfo.id.toLower();
    static const QList<std::pair<QString, int>> bonuses{
        {u"qwen3.5"_s, 60},   {u"gemma-4"_s, 52}, {u"ministral-3"_s, 34}, {u"lfm2.5"_s, 30},
        {u"granite-4"_s, 28}, {u"smollm3"_s, 26}, {u"minicpm5"_s, 24},    {u"bonsai"_s, 10}};
    // No break: an id that contains several needles collects each of their bonuses.
    for (const auto &[needle, bonus] : bonuses)
        if (id.contains(needle)) score += bonus;
    // std::round rounds halves away from zero.
    score += int(std::round(std::sqrt(qualityParams(modelInfo)) * 30.0));
    return score;
}

QList<LocalModelSpec> LocalModelCatalog::recommendationsFor(const DeviceCapability &capability)
{
    std::optional<LocalModelSpec> best;
    // Starting at 0 with a strict comparison also drops excluded models, so the list is empty when
    // nothing scores above zero and otherwise holds one model.
    int bestScore = 0;
    for (const LocalModelSpec &modelInfo : models()) {
        const int score = fitScore(modelInfo, capability);
        // Strictly higher: the earlier row keeps a tie.
        if (score > bestScore) {
            best = modelInfo;
            bestScore = score;
        }
    }
    if (!best) return {};
    return {*best};
}

std::optional<LocalModelSpec> LocalModelCatalog::_bestByScore(const DeviceCapability &capability)
{
    const QList<LocalModelSpec> list = recommendationsFor(capability);
    if (list.isEmpty()) return std::nullopt;
    return list.first();
}

std::optional<LocalModelSpec> LocalModelCatalog::recommendedForVram(const DeviceCapability &capability)
{
    std::optional<LocalModelSpec> best;
    // Below zero, so that even an estimate of 0 can become the first candidate.
    qint64 bestEstimate = -1;
    for (const LocalModelSpec &modelInfo : models()) {
        if (isDraft(modelInfo)) continue;
        if (modelInfo.engine == LocalEngine::mlx && !capability.isAppleSilicon) continue;
        if (modelInfo.engine == LocalEngine::moeStream) continue;
        // Uses the raw paramsB, not qualityParams; below 8 GB small models stay eligible.
        if (capability.ramGb >= 8.0 && modelInfo.paramsB < 3.0) continue;
        const qint64 estimate = modelInfo.estimatedRuntimeMb();
        // At most 70 % of RAM: with 16 GB the limit is 11468.8, so an estimate of 11468 passes and
        // 11469 is skipped.
        if (double(estimate) > 1024.0 * capability.ramGb * 0.7) continue;
        if (DeviceCapabilityService::instance().verdict(modelInfo, capability) != ModelFit::runs) continue;
        const bool larger = estimate > bestEstimate;
        // On an equal estimate the earlier row stays, except that on Apple silicon an MLX model
        // replaces one of another engine.
        const bool preferMlx = estimate == bestEstimate && capability.isAppleSilicon &&
                               modelInfo.engine == LocalEngine::mlx && best && best->engine != LocalEngine::mlx;
        if (larger || preferMlx) {
            best = modelInfo;
            bestEstimate = estimate;
        }
    }
    return best;
}

namespace
{
// Two layers: the outer optional tells whether an override is installed, the inner one is its
// value. An override of "no picks" therefore differs from having none.
std::optional<std::optional<OnboardingModelPicks>> &onboardingPicksOverride()
{
    static std::optional<std::optional<OnboardingModelPicks>> picks;
    return picks;
}
} // namespace

void LocalModelCatalog::setOnboardingPicksForTesting(std::optional<OnboardingModelPicks> picks)
{
    onboardingPicksOverride() = std::move(picks);
}

std::optional<OnboardingModelPicks> LocalModelCatalog::onboardingPicks(const DeviceCapability &capability)
{
    if (onboardingPicksOverride()) return *onboardingPicksOverride();
    struct Scored {
        QString line;
        LocalModelSpec modelInfo;
        int score = 0;
    };
    QList<Scored> lines;
    for (const LocalModelSpec &modelInfo : models()) {
        if (isDraft(modelInfo) || !isListed(modelInfo)) continue;
        const int score = fitScore(modelInfo, capability);
        if (score <= 0) continue;
        const QString line = modelLine(modelInfo);
        // One entry per model line, holding its highest-scoring variant; on equal scores the
        // earlier row stays.
        auto it = std::find_if(lines.begin(), lines.end(), [&](const Scored &s) { return s.line == line; });
        if (it == lines.end())
            lines.append({line, modelInfo, score});
        else if (score > it->score)
            *it = Scored{line, modelInfo, score};
    }
    if (lines.isEmpty()) return std::nullopt;
    // Stable, so lines with equal scores keep their order in the list.
    std::stable_sort(lines.begin(), lines.end(), [](const Scored &a, const Scored &b) { return a.score > b.score; });
    const LocalModelSpec best = lines.first().modelInfo;
    const qsizetype count = std::min<qsizetype>(5, lines.size());
    LocalModelSpec faster = lines.first().modelInfo;
    // "Faster" is the smallest effective size among the top five; a tie goes to the higher score.
    for (qsizetype i = 1; i < count; ++i)
        if (qualityParams(lines[i].modelInfo) < qualityParams(faster)) faster = lines[i].modelInfo;
    // With effective sizes 9, 4 and 2 in score order, best is 9, faster 2 and balanced 4. If no
    // third model exists, balanced stays equal to faster; a single line fills all three picks.
    LocalModelSpec balanced = faster;
    for (qsizetype i = 0; i < count; ++i) {
        if (lines[i].modelInfo.id != best.id && lines[i].modelInfo.id != faster.id) {
            balanced = lines[i].modelInfo;
            break;
        }
    }
    return OnboardingModelPicks{faster, balanced, best};
}
