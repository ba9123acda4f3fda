/*
 * Holds the fixed avatar table and finds entries in it by id or by likeness to a free text. Both
 * lookups walk the one list that entries() builds, and both hand out copies, so callers never hold
 * a pointer into the table. The order of the rows matters, because the text match keeps the
 * earliest of equal scores and falls back to the first row.
 */
#include "utils/PersonaPackCatalog.h"

namespace
{

// Turns one row of literals into an entry; the picture path is derived from the id, so "elf_3d"
// becomes "assets/images/persona_pack/elf_3d.webp" and renaming an id also changes the file it
// expects. Name and emoji are read as UTF-8, since an emoji does not fit Latin-1. The keywords are
// split at bare commas without trimming: a space after a comma would become part of the keyword.
PersonaPackEntry packEntry(const char *id, const char *name, const char *gender, const char *keywords,
                           const char *emoji)
{
    const QString key = QString::fromLatin1(id);
    return {key,
            QStringLiteral("assets/images/persona_pack/") + key + QStringLiteral(".webp"),
            QString::fromUtf8(name),
            QString::fromLatin1(gender),
            QString::fromLatin1(keywords).split(QLatin1Char(',')),
            QString::fromUtf8(emoji)};
}

} // namespace

const QList<PersonaPackEntry> &PersonaPackCatalog::entries()
{
    // Built on the first call and kept until the program ends, so the returned reference and
    // pointers to its elements stay valid. Keywords must be lower case here, because matchFromText
    // lowers the text but not the keywords.
    static const QList<PersonaPackEntry> all = {
        packEntry("astronaut_3d", "Astronaut", "male", "astronaut,space,scientist,explorer", "🧑‍🚀"),
        packEntry("chef_3d", "Chef", "male", "chef,cook,food,kitchen", "🧑‍🍳"),
        packEntry("cleric_3d", "Cleric", "male", "cleric,priest,healer,fantasy,holy", "🙏"),
        packEntry("courier_3d", "Courier", "male", "courier,delivery,messenger,bike", "🚴"),
        packEntry("cowboy_3d", "Cowboy", "male", "cowboy,western,ranch,sheriff", "🤠"),
        packEntry("customer_service_3d", "Customer Service", "female", "support,customer,helpdesk,service,assistant",
                  "👩‍💼"),
        packEntry("devil_3d", "Devil", "male", "devil,demon,dark,fantasy,villain", "😈"),
        packEntry("doctor_3d", "Doctor", "male", "doctor,medic,physician,health", "🧑‍⚕️"),
        packEntry("dracula", "Dracula", "male", "dracula,vampire,gothic,horror", "🧛"),
        packEntry("elf_3d", "Elf", "female", "elf,fantasy,forest,archer,magic", "🧝‍♀️"),
        packEntry("farmer_3d", "Farmer", "male", "farmer,rural,agriculture,garden", "🧑‍🌾"),
        packEntry("faun_3d", "Faun", "male", "faun,satyr,myth,nature,fantasy", "🐐"),
        packEntry("firefighter_3d", "Firefighter", "male", "firefighter,rescue,hero,emergency", "🧑‍🚒"),
        packEntry("grim_reaper_3d", "Grim Reaper", "male", "reaper,death,skeleton,dark,gothic", "💀"),
        packEntry("judge_3d", "Judge", "male", "judge,law,court,justice", "🧑‍⚖️"),
        packEntry("king_3d", "King", "male", "king,royalty,crown,ruler", "🤴"),
        packEntry("manager_3d", "Manager", "male", "manager,business,boss,office,executive", "👨‍💼"),
        packEntry("mask_3d", "Masked Figure", "male", "mask,mysterious,secret,spy,phantom", "🎭"),
        packEntry("mechanic_3d", "Mechanic", "male", "mechanic,engineer,tools,cars,repair", "🧑‍🔧"),
        packEntry("monk_3d", "Monk", "male", "monk,zen,meditation,martial,wisdom", "🧘"),
        packEntry("ninja_3d", "Ninja", "male", "ninja,assassin,stealth,japan,warrior", "🥷"),
        packEntry("ogre_3d", "Ogre", "male", "ogre,monster,fantasy,brute", "👹"),
        packEntry("ogre_warrior_3d", "Ogre Warrior", "male", "ogre,warrior,fantasy,fighter,battle", "👺"),
        packEntry("paramedic_3d", "Paramedic", "male", "paramedic,emt,ambulance,rescue,medic", "🚑"),
        packEntry("pilot_3d", "Pilot", "male", "pilot,aviator,plane,airline,captain", "🧑‍✈️"),
        packEntry("pirates_3d", "Pirate", "male", "pirate,sea,captain,adventure", "🏴‍☠️"),
        packEntry("police_3d", "Police Officer", "male", "police,cop,officer,law", "👮"),
        packEntry("referee_3d", "Referee", "male", "referee,sports,umpire,coach", "⚽"),
        packEntry("samurai_3d", "Samurai", "male", "samurai,warrior,japan,katana,honor", "⚔️"),
        packEntry("skull_warrior_3d", "Skull Warrior", "male", "skull,undead,warrior,dark,fantasy", "☠️"),
        packEntry("soldier_3d", "Soldier", "male", "soldier,military,army,combat", "🪖"),
        packEntry("spartan_3d", "Spartan", "male", "spartan,warrior,greek,shield,ancient", "🛡️"),
        packEntry("stewardess_3d", "Flight Attendant", "female", "stewardess,flight,attendant,airline,travel",
                  "✈️"),
        packEntry("super_hero_3d", "Super Hero", "male", "superhero,hero,comic,cape,power", "🦸"),
        packEntry("taxi_driver_3d", "Taxi Driver", "male", "taxi,driver,cab,city", "🚕"),
        packEntry("teacher_3d", "Teacher", "female", "teacher,tutor,school,professor,educator", "👩‍🏫"),
        packEntry("thief_3d", "Thief", "male", "thief,rogue,burglar,sneak,fantasy", "🦹"),
        packEntry("viking_3d", "Viking", "male", "viking,norse,warrior,raider", "🪓"),
        packEntry("waiter_3d", "Waiter", "male", "waiter,server,restaurant,hospitality", "🍽️"),
        packEntry("wizard_3d", "Wizard", "male", "wizard,mage,magic,sorcerer,fantasy", "🧙"),
    };
    return all;
}

std::optional<PersonaPackEntry> PersonaPackCatalog::byId(const std::optional<QString> &id)
{
    if (!id || id->isEmpty()) return std::nullopt;
    for (const PersonaPackEntry &entry : entries())
        if (entry.id == *id) return entry;
    return std::nullopt;
}

// Adds up points per entry and keeps the best. "Pirate captain" gives the Pirate 5 for the name
// and 2 each for "pirate" and "captain", 9 in all, while the Pilot gets 2 for "captain".
PersonaPackEntry PersonaPackCatalog::matchFromText(const QString &text, const std::optional<QString> &gender)
{
    const QString lower = text.toLower();
    const PersonaPackEntry *best = nullptr;
    int bestScore = 0;
    for (const PersonaPackEntry &entry : entries()) {
        int score = 0;
        if (lower.contains(entry.name.toLower())) score += 5;
        for (const QString &keyword : entry.keywords)
            if (lower.contains(keyword)) score += 2;
        // An exact, case-sensitive comparison. The point counts even when no word matches: an
        // empty text with "female" picks Customer Service, the first female row, and not the
        // fallback.
        if (gender && *gender == entry.gender) score += 1;
        // Strictly greater, so a later entry with an equal score does not replace an earlier one,
        // and an entry with score 0 is never chosen.
        if (score > bestScore) {
            bestScore = score;
            best = &entry;
        }
    }
    // The fallback needs a table with at least one row.
    return best ? *best : entries().front();
}
