/*
 * Records for knowledge files and for an answer with the passages it cites, converted by their
 * decode and encode pairs. The decoders fill these structs by position, so a member added, removed
 * or moved here needs the same change in the matching brace list.
 */
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vnk {

struct KnowledgeFileSummary {
    QString id;
    QString fileName;
    qint64 byteLength = 0;
    std::optional<QString> description;
    QString createdAt;
    QString updatedAt;
    static KnowledgeFileSummary decode(const QJsonValue &value); // throws DecodeError
    QJsonObject encode() const;
};

// KnowledgeFileSummary plus content, which stands third, before byteLength; a brace list written
// for one type does not fit the other.
struct KnowledgeFile {
    QString id;
    QString fileName;
    QString content;
    qint64 byteLength = 0;
    std::optional<QString> description;
    QString createdAt;
    QString updatedAt;
    static KnowledgeFile decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct KnowledgeBaseCitation {
    QString chunkId;
    QString content;
    double distance = 0;
    QString fileName;
    QString fileId;
    static KnowledgeBaseCitation decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct KnowledgeBaseAnswer {
    QString answer;
    QList<KnowledgeBaseCitation> citations;
    QString projectId;
    std::optional<QString> model;
    static KnowledgeBaseAnswer decode(const QJsonValue &value);
    QJsonObject encode() const;
};

} // namespace vnk
