#pragma once

#include "services/cloud/CloudDocument.h"

#include <QList>

#include <string_view>

// The JSON form in which the cloud host and its client exchange queries,
// writes and documents. Reading checks every shape and throws CloudError
// ("invalid-argument") for anything else.
namespace CloudWire
{

nlohmann::ordered_json queryToJson(const CloudQuery &query);
CloudQuery queryFromJson(const nlohmann::ordered_json &value);

nlohmann::ordered_json writeToJson(const CloudBatchWrite &write);
CloudBatchWrite writeFromJson(const nlohmann::ordered_json &value);

nlohmann::ordered_json readToJson(const CloudReadVersion &read);
CloudReadVersion readFromJson(const nlohmann::ordered_json &value);

nlohmann::ordered_json documentToJson(const CloudDocument &document);
CloudDocument documentFromJson(const nlohmann::ordered_json &value);
// Every document of a list, each one's fields moved out of `list` (a large
// answer is not copied).
QList<CloudDocument> documentsFromJson(nlohmann::ordered_json &&list);
// The same from the JSON text of such a list, read in up to `pieces` runs of
// documents side by side on the thread pool (the calling thread reads one of
// them). Throws CloudError for text that is not such a list. Each document
// is read as a text of its own, so the nesting limit of outside JSON holds
// for each document rather than for the list around them.
QList<CloudDocument> documentsFromText(std::string_view list, int pieces);

} // namespace CloudWire
