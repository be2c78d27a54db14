/*
 * Converts knowledge files, citations and answers between JSON and structs. Each decode wraps the
 * value in a json::Reader labelled with the type's name and picks members by key; the matching
 * encode writes the same keys through json::Writer, so a renamed key must change in both. An
 * answer hands each citation to KnowledgeBaseCitation for either direction.
 */
#include "Models/KnowledgeModels.h"

#include <QJsonArray>

#include "Core/KitJson.h"

namespace vnk {

KnowledgeFileSummary KnowledgeFileSummary::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("KnowledgeFileSummary"));
    // The brace list fills members by position, so the reads must follow the declaration order in
    // the header. Swapping createdAt and updatedAt would still compile, as both are texts, and
    // would exchange the two values.
    return KnowledgeFileSummary{r.text("id"), r.text("fileName"), r.integer("byteLength"), r.optText("description"),
                                r.text("createdAt"), r.text("updatedAt")};
}

QJsonObject KnowledgeFileSummary::encode() const
{
    json::Writer w;
    w.put("id", id).put("fileName", fileName).put("byteLength", byteLength).putOpt("description", description);
    w.put("createdAt", createdAt).put("updatedAt", updatedAt);
    return w.object();
}

KnowledgeFile KnowledgeFile::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("KnowledgeFile"));
    return KnowledgeFile{r.text("id"), r.text("fileName"), r.text("content"), r.integer("byteLength"), r.optText("description"),
                         r.text("createdAt"), r.text("updatedAt")};
}

QJsonObject KnowledgeFile::encode() const
{
    json::Writer w;
    // byteLength goes out as stored and is not measured from content; changing content alone
    // leaves the old number in place.
    w.put("id", id).put("fileName", fileName).put("content", content).put("byteLength", byteLength);
    w.putOpt("description", description).put("createdAt", createdAt).put("updatedAt", updatedAt);
    return w.object();
}

KnowledgeBaseCitation KnowledgeBaseCitation::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("KnowledgeBaseCitation"));
    return KnowledgeBaseCitation{r.text("chunkId"), r.text("content"), r.number("distance"), r.text("fileName"), r.text("fileId")};
}

QJsonObject KnowledgeBaseCitation::encode() const
{
    json::Writer w;
    w.put("chunkId", chunkId).put("content", content).put("distance", distance).put("fileName", fileName).put("fileId", fileId);
    return w.object();
}

KnowledgeBaseAnswer KnowledgeBaseAnswer::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("KnowledgeBaseAnswer"));
    return KnowledgeBaseAnswer{r.text("answer"), r.list("citations", &KnowledgeBaseCitation::decode), r.text("projectId"), r.optText("model")};
}

QJsonObject KnowledgeBaseAnswer::encode() const
{
    // No citations gives an empty array under the key, so "none cited" is still handed to put as a
    // list.
    QJsonArray list;
    for (const auto &c : citations)
        list.append(c.encode());
    return json::Writer().put("answer", answer).put("citations", list).put("projectId", projectId).putOpt("model", model).object();
}

} // namespace vnk
