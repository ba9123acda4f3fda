/*
 * Deals the prompt cards into three rows and does the arithmetic for scrolling them. reshuffle()
 * seeds a generator from the clock, has deal() shuffle the catalogue, insert the action cards and
 * draw the phases, and stores the result as variant lists. Every draw of a deal comes from that
 * one generator, so the order of the draws is part of the result for a given seed. advance() moves
 * an offset by one time step, and visualOffset() folds an offset into a single cycle.
 */
#include "screens/chat/PromptCardDeck.h"

#include "l10n/AppLocalizations.h"

#include <QDateTime>
#include <QVariantMap>

#include <cmath>

namespace
{
QString deckText(const QString &key)
{
    return AppLocalizations::instance().text(key);
}

PromptCardDeck::Item promptCard(const char *key, const char *icon, const char *color)
{
    // One key yields both texts: "promptFunFact" is the title and "promptFunFactBody" the prompt.
    const QString k = QString::fromLatin1(key);
    return {.title = deckText(k),
            .prompt = deckText(k + QStringLiteral("Body")),
            .icon = QString::fromLatin1(icon),
            .color = QString::fromLatin1(color)};
}

QString promptActionName(PromptCardDeck::Action action)
{
    // The action's numeric value is the index, so the names must stand in the order of the enum,
    // and a new action needs its name here or the lookup runs past the array.
    static const char *names[] = {"sendPrompt", "pickFile", "pickImage", "takePhoto", "transcribe", "generatePersona"};
    return QString::fromLatin1(names[int(action)]);
}

PromptCardDeck::Item actionCard(const char *key, const char *icon, const char *color, PromptCardDeck::Action action)
{
    // The prompt stays unset here; reshuffle() passes an unset prompt on as an empty string.
    return {.title = deckText(QString::fromLatin1(key)),
            .icon = QString::fromLatin1(icon),
            .color = QString::fromLatin1(color),
            .action = action};
}

// A uniform integer in [0, n] from the deck's generator.
qsizetype drawPosition(std::mt19937 &random, qsizetype n)
{
    // Both ends are included: a row of n cards has n + 1 places, and n itself means after the last
    // card.
    return std::uniform_int_distribution<qsizetype>(0, n)(random);
}
} // namespace

PromptCardDeck::PromptCardDeck(QObject *parent) : QObject(parent) {}

QList<PromptCardDeck::Item> PromptCardDeck::catalogue()
{
    // The texts are looked up anew on each call, so a catalogue built earlier keeps the wording it
    // was built with.
    QList<Item> items{
        promptCard("promptWriteEmail", "mail_outline", "#E89BB5"),
        promptCard("promptGiveIdeas", "lightbulb_outline", "#B39DDB"),
        promptCard("promptExplainSimply", "menu_book", "#90CAF9"),
        promptCard("promptFixWriting", "edit", "#80CBC4"),
        promptCard("promptHelpStudy", "school", "#FFAB91"),
        promptCard("promptPlanTrip", "luggage", "#F48FB1"),
        promptCard("promptSummarize", "notes", "#A5D6A7"),
        promptCard("promptChecklist", "checklist", "#FFCC80"),
        promptCard("promptFunFact", "auto_awesome", "#81D4FA"),
        promptCard("promptQuizMe", "quiz", "#CE93D8"),
        promptCard("promptRoleplay", "theater_comedy", "#EF9A9A"),
        promptCard("promptCodeHelp", "code", "#9FA8DA"),
        promptCard("promptDraftReply", "reply", "#80DEEA"),
        promptCard("promptPracticeInterview", "work_outline", "#FFD54F"),
        promptCard("promptMealIdeas", "restaurant", "#FF8A65"),
        promptCard("promptWorkoutPlan", "fitness_center", "#AED581"),
        promptCard("promptTranslateCasually", "translate", "#64B5F6"),
        promptCard("promptNameIdeas", "badge", "#F06292"),
        promptCard("promptProsCons", "balance", "#BA68C8"),
        promptCard("promptRewriteShorter", "compress", "#4DB6AC"),
        promptCard("promptTeachVocab", "language", "#7986CB"),
        promptCard("promptStoryTime", "auto_stories", "#FFB74D"),
        promptCard("promptDebugWithMe", "bug_report", "#E57373"),
        promptCard("promptDailyMotivation", "favorite_border", "#FF8A80"),
        promptCard("promptPlayDnd", "casino", "#E040FB"),
        Item{.title = QStringLiteral("20 Questions"),
             .prompt = QStringLiteral("Let's play 20 Questions. You think of something and I ask yes/no questions. "
                                      "Start by confirming you're ready, then I'll ask. Category: "),
             .icon = QStringLiteral("psychology"),
             .color = QStringLiteral("#7C4DFF")},
        promptCard("promptWordChain", "link", "#00BFA5"),
        promptCard("promptRiddleDuel", "extension", "#FFAB40"),
        promptCard("promptWouldYouRather", "swipe", "#40C4FF"),
        promptCard("promptEscapeRoom", "lock_open", "#FF7043"),
        promptCard("promptTriviaBattle", "emoji_events", "#FFD54F"),
        promptCard("promptStoryRpg", "map", "#AB47BC"),
        promptCard("promptGuessNumber", "pin", "#66BB6A"),
        promptCard("promptTwoTruths", "visibility", "#5C6BC0"),
    };
    return items;
}

PromptCardDeck::Item PromptCardDeck::personaGenerator()
{
    return actionCard("promptPersonaGenerator", "auto_awesome", "#7C4DFF", Action::generatePersona);
}

PromptCardDeck::Item PromptCardDeck::readMyFile()
{
    return actionCard("promptReadMyFile", "description", "#7E57C2", Action::pickFile);
}

PromptCardDeck::Item PromptCardDeck::whatIsThisImage()
{
    PromptCardDeck::Item item = actionCard("promptWhatIsImage", "image", "#42A5F5", Action::pickImage);
    // This action card carries a prompt as well; the trailing blank leaves room to type on.
    item.prompt = QStringLiteral("What is this image? ");
    return item;
}

PromptCardDeck::Item PromptCardDeck::takePhoto()
{
    return actionCard("promptTakePhoto", "photo_camera", "#26A69A", Action::takePhoto);
}

PromptCardDeck::Item PromptCardDeck::transcribeAudio()
{
    return actionCard("promptTranscribeAudio", "graphic_eq", "#AB47BC", Action::transcribe);
}

PromptCardDeck::Deal PromptCardDeck::deal(std::mt19937 &random, bool supportsVision)
{
    QList<Item> cards = catalogue();
    // Fisher–Yates with the deck's own generator, so a seed gives one order everywhere.
    for (qsizetype i = cards.size() - 1; i > 0; --i)
        cards.swapItemsAt(i, std::uniform_int_distribution<qsizetype>(0, i)(random));
    Deal d;
    // Dealt in turn, the 34 catalogue cards give rows of 12, 11 and 11 before the action cards go
    // in.
    for (qsizetype i = 0; i < cards.size(); ++i)
        d.rows[i % 3].append(cards[i]);
    // The position is drawn from the row's size at that moment, so a card inserted later can land
    // before or after an earlier one.
    const auto insertCard = [&random](QList<Item> &row, Item item) {
        row.insert(drawPosition(random, row.size()), std::move(item));
    };
    insertCard(d.rows[0], personaGenerator());
    insertCard(d.rows[0], readMyFile());
    // These two insertions use up draws, so with the same seed the vision flag also alters where
    // the transcribe card lands and which phases follow. The shuffle and the first row are settled
    // by then and stay the same.
    if (supportsVision) {
        insertCard(d.rows[1], whatIsThisImage());
        insertCard(d.rows[1], takePhoto());
    }
    insertCard(d.rows[1], transcribeAudio());
    std::uniform_real_distribution<double> phase(0.0, 200.0);
    for (double &p : d.phases)
        p = phase(random);
    return d;
}

double PromptCardDeck::visualOffset(double offset, double cycleWidth)
{
    // Written as a negation so that a NaN width is caught along with one too small to scroll.
    if (!(cycleWidth > 1)) return 0;
    double r = std::fmod(offset, cycleWidth);
    // fmod keeps the sign of the offset: -30 in a cycle of 100 gives -30, which becomes 70.
    if (r < 0) r += cycleWidth;
    return r;
}

double PromptCardDeck::advance(double offset, double speed, double dtMs, bool reverse, double cycleWidth)
{
    // A step longer than 64 ms is skipped entirely, so a stalled frame doesn't make the row jump.
    // Zero, negative and NaN times leave the offset alone too.
    if (!(cycleWidth > 1) || !(dtMs > 0) || dtMs > 64) return offset;
    // The speed is per second and the time in milliseconds: 30 over 16 ms moves the row by 0.48.
    const double step = speed * dtMs / 1000.0;
    double next = reverse ? offset - step : offset + step;
    // Keeps a long-running offset from growing until small steps lose precision. Only whole cycles
    // are removed, so the visible position stays: with a width of 500, 500020 becomes 20.
    if (std::abs(next) > 1000 * cycleWidth) next = std::fmod(next, cycleWidth);
    return next;
}

void PromptCardDeck::reshuffle()
{
    // Rows that are already filled are kept, so a repeated call neither deals again nor signals.
    if (!m_rows.isEmpty()) return;
    std::mt19937 random(static_cast<std::mt19937::result_type>(QDateTime::currentMSecsSinceEpoch()));
    const Deal d = deal(random, m_supportsVision);
    for (int r = 0; r < 3; ++r) {
        QVariantList row;
        for (const Item &item : d.rows[r])
            row.append(QVariantMap{{QStringLiteral("title"), item.title},
                                   {QStringLiteral("prompt"), item.prompt.value_or(QString())},
                                   {QStringLiteral("icon"), item.icon},
                                   {QStringLiteral("color"), item.color},
                                   {QStringLiteral("action"), promptActionName(item.action)}});
        // The QVariant wrapper nests the row as one element; appending the bare list would add its
        // cards one by one to m_rows.
        m_rows.append(QVariant(row));
        m_phases.append(d.phases[r]);
    }
    // Sent once, after the rows and their phases are complete, so a listener never sees a row
    // without its phase.
    Q_EMIT rowsChanged();
}
