#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

#include "Core/Json.h"

namespace halvik {

// Where an error came from.
enum class ErrorSource { exception, signal, task, manual };

QString sourceText(ErrorSource source);
std::optional<ErrorSource> sourceFromText(const QString &text);

// One distinct error; repeats raise its count and last-seen time.
struct ErrorEntry {
    QUuid id;
    QString hash;
    QString error;
    QString errorType;
    QString stackTrace;
    ErrorSource source = ErrorSource::manual;
    std::optional<QString> diagnostics;
    QDateTime firstSeen;
    QDateTime lastSeen;
    qint64 count = 1;

    // `error` cut to 120 characters.
    QString label() const;
    // Seconds from first to last sighting.
    double span() const;

    // Entries are identified by their id alone.
    bool operator==(const ErrorEntry &other) const { return id == other.id; }

    static auto jsonFields()
    {
        return std::tuple{json::field("id", &ErrorEntry::id, json::UpperUuid{}),
                          json::field("hash", &ErrorEntry::hash),
                          json::field("error", &ErrorEntry::error),
                          json::field("errorType", &ErrorEntry::errorType),
                          json::field("stackTrace", &ErrorEntry::stackTrace),
                          json::field("source", &ErrorEntry::source),
                          json::field("diagnostics", &ErrorEntry::diagnostics),
                          json::field("firstSeen", &ErrorEntry::firstSeen, json::IsoDate{}),
                          json::field("lastSeen", &ErrorEntry::lastSeen, json::IsoDate{}),
                          json::field("count", &ErrorEntry::count)};
    }
};

namespace json {
template<>
struct ValueCodec<ErrorSource> {
    static std::optional<ErrorSource> decode(const QJsonValue &v)
    {
        if (!v.isString())
            return std::nullopt;
        return sourceFromText(v.toString());
    }
    static QJsonValue encode(ErrorSource s) { return sourceText(s); }
};
} // namespace json

namespace Hashes {
// 32-bit FNV-1a over the UTF-8 bytes, lower-case hexadecimal, padded with
// "0" at the END to 8 characters (a seven-digit value does not read back as
// itself; stored entries and reports carry this form).
QString fnv1aHash(const QString &text);
// The key of an error: type "::" message "::" its first three stack lines
// joined with "|".
QString computeHash(const QString &errorType, const QString &message, const QString &stackTrace);
} // namespace Hashes

} // namespace halvik

Q_DECLARE_METATYPE(halvik::ErrorEntry)
