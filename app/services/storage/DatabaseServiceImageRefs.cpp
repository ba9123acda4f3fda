// Generated image files of DatabaseService: a file is deleted only once no
// stored row names it, so a reply kept as an alternative and a branch that
// copied its source's messages keep showing their images.
#include "services/storage/DatabaseService.h"

#include "services/storage/DatabaseRows.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "utils/JsonInput.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace
{

// Collects both spellings an alternative may use, the single path and the list. Text that is no
// JSON array adds nothing, and entries of another type are passed over one by one, so a damaged
// alternative does not hide the paths of the others.
void appendAlternativeImagePaths(QStringList &out, const QString &alternativesText)
{
    const nlohmann::json parsed = JsonInput::parse<nlohmann::json>(alternativesText.toStdString(), false);
    if (!parsed.is_array()) return;
    for (const nlohmann::json &alternative : parsed) {
        if (!alternative.is_object()) continue;
        if (const auto one = alternative.find("generatedImagePath"); one != alternative.end() && one->is_string()) {
            out.append(QString::fromStdString(one->get<std::string>()));
        }
        if (const auto many = alternative.find("generatedImagePaths"); many != alternative.end() && many->is_array()) {
            for (const nlohmann::json &path : *many) {
                if (path.is_string()) out.append(QString::fromStdString(path.get<std::string>()));
            }
        }
    }
}

} // namespace

// Gives the files one row names through its own list and its alternatives, each once. A list
// ["a.png", "b.png"] with an alternative naming "b.png" gives a.png and b.png.
QStringList DatabaseService::_imagePathsOfRow(const std::optional<QString> &pathsText,
                                              const std::optional<QString> &alternativesText)
{
    QStringList paths;
    // A value that cannot be read names no file.
    if (pathsText && !pathsText->isEmpty()) paths += DatabaseRows::decodeStringList(*pathsText).value_or(QStringList());
    if (alternativesText && !alternativesText->isEmpty()) appendAlternativeImagePaths(paths, *alternativesText);
    paths.removeAll(QString());
    paths.removeDuplicates();
    return paths;
}

// Call this after the delete is committed: a row still in the table counts as naming its files.
// With candidates a.png and b.png and a remaining row naming b.png, only a.png is removed.
void DatabaseService::_removeUnreferencedImageFiles(SqliteDatabase &db, const QStringList &paths)
{
    if (paths.isEmpty()) return;
    const QSet<QString> candidates(paths.cbegin(), paths.cend());
    QSet<QString> stillNamed;
    // The LIKE pattern finds both JSON keys, since generatedImagePath is the start of
    // generatedImagePaths. It only narrows the rows; the exact comparison follows on the decoded
    // paths.
    SqliteStatement &rows =
        db.statement("SELECT generated_image_paths, alternatives FROM messages WHERE "
                     "generated_image_paths IS NOT NULL OR alternatives LIKE '%generatedImagePath%'");
    while (rows.step()) {
        for (const QString &path : _imagePathsOfRow(rows.optText(0), rows.optText(1))) {
            if (candidates.contains(path)) stillNamed.insert(path);
        }
    }
    rows.reset();
    QStringList unreferenced;
    for (const QString &path : candidates) {
        if (!stillNamed.contains(path)) unreferenced.append(path);
    }
    DatabaseRows::removeGeneratedImageFiles(unreferenced);
}
