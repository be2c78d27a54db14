/*
 * Holds a JSON payload as a tree of tagged values and converts it recursively to and from Qt's
 * variant and JSON types. Document text is parsed by Qt, turned into a variant tree and then
 * passed through fromVariant, which throws on a type it does not support, while fromJson reports
 * failure with an empty optional. Equality and hashing work on the same tree and share the text
 * rules of GraphSyncText, which also supplies the sort keys for rows.
 */
#include "Sync/GraphSyncJSONValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <cmath>

#include "Sync/GraphSyncCanonicalJSON.h"

namespace halvik {

namespace GraphSyncText {

namespace {
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}
} // namespace

QByteArray orderKey(const QString &text)
{
    // ASCII text is already in NFC, and its Latin-1 and UTF-8 bytes are the same, so this shortcut
    // gives the same key as the full path.
    if (isAscii(text))
        return text.toLatin1();
    // An "e" followed by the combining accent U+0301 becomes U+00E9, bytes C3 A9, the same key as
    // the precomposed letter. UTF-8 bytes sort by code point, unlike QString's UTF-16 order:
    // U+FF5E comes before U+1F600 here but after it there.
    return text.normalized(QString::NormalizationForm_C).toUtf8();
}

bool equal(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // Both texts must be ASCII for this shortcut. A non-ASCII text can normalise to an ASCII one:
    // the Kelvin sign U+212A becomes "K".
    if (isAscii(a) && isAscii(b))
        return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace GraphSyncText

// Like the other factories, sets the kind and the one field that goes with it. The other fields
// keep their defaults, so reading a value through the accessor of another kind gives an empty or
// zero result, not an error; check kind() first.
GraphSyncJSONValue GraphSyncJSONValue::object(Object members)
{
    GraphSyncJSONValue v;
    v.m_kind = Kind::object;
    v.m_object = std::move(members);
    return v;
}

GraphSyncJSONValue GraphSyncJSONValue::array(Array elements)
{
    GraphSyncJSONValue v;
    v.m_kind = Kind::array;
    v.m_array = std::move(elements);
    return v;
}

GraphSyncJSONValue GraphSyncJSONValue::string(QString text)
{
    GraphSyncJSONValue v;
    v.m_kind = Kind::string;
    v.m_string = std::move(text);
    return v;
}

GraphSyncJSONValue GraphSyncJSONValue::number(double value)
{
    GraphSyncJSONValue v;
    v.m_kind = Kind::number;
    v.m_number = value;
    return v;
}

GraphSyncJSONValue GraphSyncJSONValue::boolean(bool value)
{
    GraphSyncJSONValue v;
    v.m_kind = Kind::boolean;
    v.m_bool = value;
    return v;
}

// Works depth first, and an unsupported node at any depth throws, so no partly converted value is
// returned.
GraphSyncJSONValue GraphSyncJSONValue::fromVariant(const QVariant &node)
{
    const int type = node.typeId();
    switch (type) {
    // An invalid QVariant, which has no type, counts as null just like an explicit nullptr.
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return null();
    case QMetaType::QVariantMap: {
        const QVariantMap map = node.toMap();
        Object members;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            members.insert(it.key(), fromVariant(it.value()));
        return object(std::move(members));
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = node.toHash();
        Object members;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            members.insert(it.key(), fromVariant(it.value()));
        return object(std::move(members));
    }
    case QMetaType::QVariantList: {
        const QVariantList list = node.toList();
        Array elements;
        elements.reserve(list.size());
        for (const QVariant &element : list)
            elements.append(fromVariant(element));
        return array(std::move(elements));
    }
    case QMetaType::QString:
        return string(node.toString());
    case QMetaType::Bool:
        return boolean(node.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        // All numeric types end up as a double, so integers beyond 2^53 can lose their last
        // digits: 9007199254740993 becomes 9007199254740992.
        return number(node.toDouble());
    default:
        break;
    }
    // The error names only the type, not where in the tree the node was found. A QStringList ends
    // here too, since only QVariantList is accepted as a list.
    const char *name = node.typeName();
    throw GraphSyncJSONError(name ? QString::fromLatin1(name) : QStringLiteral("unknown"));
}

GraphSyncJSONValue GraphSyncJSONValue::fromDocumentBytes(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Empty input is a parse error as well, so it throws instead of giving null.
    if (error.error != QJsonParseError::NoError)
        throw KitError(QStringLiteral("The JSON text could not be read: ") + error.errorString());
    return fromVariant(doc.toVariant());
}

QVariant GraphSyncJSONValue::toVariant() const
{
    switch (m_kind) {
    case Kind::object: {
        QVariantMap map;
        for (auto it = m_object.cbegin(); it != m_object.cend(); ++it)
            map.insert(it.key(), it.value().toVariant());
        return map;
    }
    case Kind::array: {
        QVariantList list;
        list.reserve(m_array.size());
        for (const GraphSyncJSONValue &element : m_array)
            list.append(element.toVariant());
        return list;
    }
    case Kind::string:
        return m_string;
    case Kind::number:
        return m_number;
    case Kind::boolean:
        return m_bool;
    case Kind::null:
        break;
    }
    // Gives a variant of type Nullptr, not an invalid one; fromVariant reads it back as null.
    return QVariant::fromValue(nullptr);
}

QJsonValue GraphSyncJSONValue::toJson() const
{
    switch (m_kind) {
    case Kind::object: {
        QJsonObject object;
        for (auto it = m_object.cbegin(); it != m_object.cend(); ++it)
            object.insert(it.key(), it.value().toJson());
        return object;
    }
    case Kind::array: {
        QJsonArray array;
        for (const GraphSyncJSONValue &element : m_array)
            array.append(element.toJson());
        return array;
    }
    case Kind::string:
        return m_string;
    case Kind::number:
        return m_number;
    case Kind::boolean:
        return m_bool;
    case Kind::null:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

// An empty optional means failure, while a JSON null gives a filled optional that holds a null
// value. Callers must not take one for the other.
std::optional<GraphSyncJSONValue> GraphSyncJSONValue::fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return null();
    case QJsonValue::Object: {
        const QJsonObject source = value.toObject();
        Object members;
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto member = fromJson(it.value());
            // One unreadable member fails the whole object, and the recursion carries that failure
            // up to the outermost call.
            if (!member)
                return std::nullopt;
            members.insert(it.key(), std::move(*member));
        }
        return object(std::move(members));
    }
    case QJsonValue::Array: {
        const QJsonArray source = value.toArray();
        Array elements;
        elements.reserve(source.size());
        for (const QJsonValue &element : source) {
            auto converted = fromJson(element);
            if (!converted)
                return std::nullopt;
            elements.append(std::move(*converted));
        }
        return array(std::move(elements));
    }
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        return number(value.toDouble());
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

// Searches depth first and stops at the first infinity or NaN. Empty containers and the kinds
// without numbers give false.
bool GraphSyncJSONValue::holdsNonFiniteNumber() const
{
    switch (m_kind) {
    case Kind::number:
        return !std::isfinite(m_number);
    case Kind::object:
        for (const GraphSyncJSONValue &member : m_object) {
            if (member.holdsNonFiniteNumber())
                return true;
        }
        return false;
    case Kind::array:
        for (const GraphSyncJSONValue &element : m_array) {
            if (element.holdsNonFiniteNumber())
                return true;
        }
        return false;
    default:
        return false;
    }
}

QString GraphSyncJSONValue::canonicalJSONString() const
{
    return GraphSyncCanonicalJSON::stringify(*this);
}

bool GraphSyncJSONValue::operator==(const GraphSyncJSONValue &other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::object: {
        // With equal sizes and unique keys, looking up each of this object's members in the other
        // is enough; the reverse check would add nothing.
        if (m_object.size() != other.m_object.size())
            return false;
        for (auto it = m_object.cbegin(); it != m_object.cend(); ++it) {
            auto found = other.m_object.constFind(it.key());
            if (found == other.m_object.cend() || !(found.value() == it.value()))
                return false;
        }
        return true;
    }
    case Kind::array:
        return m_array == other.m_array;
    case Kind::string:
        return GraphSyncText::equal(m_string, other.m_string);
    case Kind::number:
        // Ordinary double comparison: 0 equals -0, and a NaN number is not equal even to itself.
        return m_number == other.m_number;
    case Kind::boolean:
        return m_bool == other.m_bool;
    case Kind::null:
        break;
    }
    return true;
}

size_t qHash(const GraphSyncJSONValue &value, size_t seed)
{
    using Kind = GraphSyncJSONValue::Kind;
    // The global functions need the leading `::` because this function's name hides them inside
    // the namespace. Mixing in the kind helps to keep apart values such as an empty object and an
    // empty array.
    size_t h = ::qHash(int(value.kind()), seed);
    switch (value.kind()) {
    case Kind::object: {
        // Independent of the entries' order.
        size_t members = 0;
        // Each member's key and value are hashed together before they are added, and a sum does
        // not depend on the order of its terms.
        for (auto it = value.objectValue().cbegin(); it != value.objectValue().cend(); ++it)
            members += ::qHash(GraphSyncText::orderKey(it.key()), 0) ^ qHash(it.value(), 0);
        return h ^ members;
    }
    case Kind::array:
        // Multiplying before each addition makes the position count, so [1, 2] and [2, 1] normally
        // hash differently.
        for (const GraphSyncJSONValue &element : value.arrayValue())
            h = h * 31 + qHash(element, 0);
        return h;
    case Kind::string:
        // Hashes the normalised key, not the raw text, because strings that are equal in NFC must
        // have equal hashes.
        return h ^ ::qHash(GraphSyncText::orderKey(value.stringValue()), seed);
    case Kind::number:
        // 0 and -0 compare equal, so they hash alike.
        return h ^ ::qHash(value.numberValue() == 0 ? 0.0 : value.numberValue(), seed);
    case Kind::boolean:
        return h ^ ::qHash(value.boolValue(), seed);
    case Kind::null:
        break;
    }
    return h;
}

} // namespace halvik
