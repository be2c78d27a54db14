/*
 * Turns a QJsonValue tree into an AnyCodable tree and back. decode and encode both recurse through
 * objects and arrays, and the kind set by the constructor decides which member encode reads. Null
 * and undefined decode to empty text, so they are written back as "" and not as null.
 */
#include "Models/AnyCodable.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vnk {

AnyCodable::AnyCodable(bool value) : m_kind(Kind::Bool), m_bool(value) {}
AnyCodable::AnyCodable(qint64 value) : m_kind(Kind::Integer), m_integer(value) {}
AnyCodable::AnyCodable(double value) : m_kind(Kind::Double), m_double(value) {}
AnyCodable::AnyCodable(QString value) : m_kind(Kind::Text), m_text(std::move(value)) {}
// The map sits behind a pointer to const, so copies of a value share one tree and none can change
// it under another.
AnyCodable::AnyCodable(Object value) : m_kind(Kind::Object), m_object(std::make_shared<const Object>(std::move(value))) {}
AnyCodable::AnyCodable(Array value) : m_kind(Kind::Array), m_array(std::make_shared<const Array>(std::move(value))) {}

const AnyCodable::Object &AnyCodable::objectValue() const
{
    // A value of another kind holds no map; the static one gives the returned reference something
    // that outlives the call.
    static const Object empty;
    return m_object ? *m_object : empty;
}

const AnyCodable::Array &AnyCodable::arrayValue() const
{
    static const Array empty;
    return m_array ? *m_array : empty;
}

AnyCodable AnyCodable::decode(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return AnyCodable(value.toBool());
    case QJsonValue::Double: {
        // toInteger returns its argument when the number is not a whole 64-bit one, so two
        // different defaults tell the cases apart: 2.5 gives 0 and 1 and stays a double, while 7
        // gives 7 twice. A single call could not tell a real 0 from the fallback.
        const qint64 a = value.toInteger(0);
        const qint64 b = value.toInteger(1);
        if (a == b)
            return AnyCodable(a);
        return AnyCodable(value.toDouble());
    }
    case QJsonValue::String:
        return AnyCodable(value.toString());
    case QJsonValue::Object: {
        Object object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(it.key(), decode(it.value()));
        return AnyCodable(std::move(object));
    }
    case QJsonValue::Array: {
        Array array;
        for (const QJsonValue &element : value.toArray())
            array.append(decode(element));
        return AnyCodable(std::move(array));
    }
    default:
        return AnyCodable(QString());
    }
}

QJsonValue AnyCodable::encode() const
{
    switch (m_kind) {
    case Kind::Bool:
        return m_bool;
    case Kind::Integer:
        return m_integer;
    case Kind::Double:
        return m_double;
    case Kind::Text:
        return m_text;
    case Kind::Object: {
        QJsonObject out;
        for (auto it = objectValue().cbegin(); it != objectValue().cend(); ++it)
            out.insert(it.key(), it.value().encode());
        return out;
    }
    case Kind::Array: {
        QJsonArray out;
        for (const AnyCodable &element : arrayValue())
            out.append(element.encode());
        return out;
    }
    case Kind::Foreign:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

} // namespace vnk
