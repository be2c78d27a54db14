#pragma once

// The probe's JSON form of a whole find, shared by the `find`, `finds` and
// `decode find` verbs.

#include <QByteArray>
#include <QJsonObject>
#include <optional>
#include <tuple>

#include "Models/Find.h"
#include "Models/Json.h"

namespace probe::findjson {

using namespace tolvar;

// A whole find has no stored JSON form (the finds store writes columns), so
// the probe reads and prints one in a form of its own: the field names as
// keys, dates in ISO 8601 UTC, kind and status by their text values.
struct KindText {
    static std::optional<Find::Kind> decode(const QJsonValue &v)
    {
        return v.isString() ? Find::kindFromText(v.toString()) : std::nullopt;
    }
    static QJsonValue encode(Find::Kind kind) { return Find::text(kind); }
};

struct StatusText {
    static std::optional<Find::Status> decode(const QJsonValue &v)
    {
        return v.isString() ? Find::statusFromText(v.toString()) : std::nullopt;
    }
    static QJsonValue encode(Find::Status status) { return Find::text(status); }
};

struct FloatValue {
    static std::optional<float> decode(const QJsonValue &v)
    {
        if (!v.isDouble())
            return std::nullopt;
        return float(v.toDouble());
    }
    static QJsonValue encode(float f) { return double(f); }
};

inline auto findFields()
{
    return std::tuple{json::field("id", &Find::id, json::UpperUuid{}),
                      json::field("capturedAt", &Find::capturedAt, json::IsoDate{}),
                      json::field("source", &Find::source),
                      json::field("rawValue", &Find::rawValue),
                      json::field("kind", &Find::kind, KindText{}),
                      json::field("title", &Find::title),
                      json::field("summary", &Find::summary),
                      json::field("whatFor", &Find::whatFor),
                      json::field("status", &Find::status, StatusText{}),
                      json::field("reviewAt", &Find::reviewAt, json::IsoDate{}),
                      json::field("related", &Find::related),
                      json::field("embedding", &Find::embedding, json::ListCodec<QList<float>, float, FloatValue>{})};
}

inline std::optional<Find> decodeFind(const QByteArray &bytes)
{
    const auto value = json::parseValue(bytes);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject object = value->toObject();
    Find find;
    const bool ok = std::apply(
        [&](const auto &...fields) { return (json::detail::decodeField(object, fields, find) && ...); }, findFields());
    if (!ok)
        return std::nullopt;
    return find;
}

inline QJsonObject encodeFind(const Find &find)
{
    QJsonObject object;
    std::apply([&](const auto &...fields) { (json::detail::encodeField(object, fields, find), ...); }, findFields());
    return object;
}

} // namespace probe::findjson
