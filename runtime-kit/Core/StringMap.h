/*
 * Specializes the JSON codec for a map of texts, so that an object and a StringMap turn into each
 * other, with strict type checks on the way in.
 */
#pragma once

#include <QMap>
#include <QString>

#include "Core/Json.h"

namespace halvik {

// A JSON object whose values are all texts; keys come out sorted.
using StringMap = QMap<QString, QString>;

namespace json {
template<>
struct ValueCodec<StringMap> {
    static std::optional<StringMap> decode(const QJsonValue &v)
    {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject object = v.toObject();
        StringMap out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            // A single value that is not a text, null included, fails the whole object; an empty
            // object decodes to an empty map.
            if (!it.value().isString())
                return std::nullopt;
            out.insert(it.key(), it.value().toString());
        }
        return out;
    }
    static QJsonValue encode(const StringMap &map)
    {
        QJsonObject object;
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), it.value());
        return object;
    }
};
} // namespace json

} // namespace halvik
