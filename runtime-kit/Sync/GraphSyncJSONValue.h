#pragma once

#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include "Core/Json.h"
#include "Core/KitError.h"

namespace halvik {

// A value that cannot become a graph sync payload: "Unsupported JSON value: "
// and the QVariant type name of the node (e.g. "QDateTime").
class GraphSyncJSONError : public KitError
{
public:
    explicit GraphSyncJSONError(QString typeName)
        : KitError(QStringLiteral("Unsupported JSON value: ") + typeName), m_typeName(std::move(typeName))
    {
    }
    const QString &typeName() const noexcept { return m_typeName; }

private:
    QString m_typeName;
};

// The payload value of graph sync: object, array, string, number (always a
// double), bool or null. Copied by value; equality is structural, with
// texts compared in their NFC forms and 0 equal to -0.
class GraphSyncJSONValue
{
public:
    enum class Kind { object, array, string, number, boolean, null };
    using Object = QMap<QString, GraphSyncJSONValue>;
    using Array = QList<GraphSyncJSONValue>;

    GraphSyncJSONValue() = default; // null
    static GraphSyncJSONValue object(Object members);
    static GraphSyncJSONValue array(Array elements);
    static GraphSyncJSONValue string(QString text);
    static GraphSyncJSONValue number(double value);
    static GraphSyncJSONValue boolean(bool value);
    static GraphSyncJSONValue null() { return {}; }

    Kind kind() const { return m_kind; }
    const Object &objectValue() const { return m_object; }
    const Array &arrayValue() const { return m_array; }
    const QString &stringValue() const { return m_string; }
    double numberValue() const { return m_number; }
    bool boolValue() const { return m_bool; }

    // From a QVariant tree as QJsonDocument::toVariant() makes it: maps
    // (text keys), lists, QString, bool (never a number), numbers, null.
    // Anything else throws GraphSyncJSONError with its type name.
    static GraphSyncJSONValue fromVariant(const QVariant &node);
    // Encodes a record with the kit's codec, reads the text back with
    // QJsonDocument (an object or an array only) and converts the tree.
    template<typename T>
    static GraphSyncJSONValue fromEncodable(const T &value)
    {
        const QJsonValue encoded = json::encode(value);
        QByteArray bytes;
        if (encoded.isObject())
            bytes = QJsonDocument(encoded.toObject()).toJson(QJsonDocument::Compact);
        else if (encoded.isArray())
            bytes = QJsonDocument(encoded.toArray()).toJson(QJsonDocument::Compact);
        return fromDocumentBytes(bytes);
    }
    // Reads a JSON document with QJsonDocument and converts it; a text the
    // reader rejects throws a KitError with the reader's message.
    static GraphSyncJSONValue fromDocumentBytes(const QByteArray &bytes);

    QVariant toVariant() const;
    // The value inside a wire record, and back; reading fails on a value
    // of none of the six kinds.
    QJsonValue toJson() const;
    static std::optional<GraphSyncJSONValue> fromJson(const QJsonValue &value);

    // Whether a number anywhere in the value is an infinity or a NaN, which
    // Qt's JSON writer would quietly write as null.
    bool holdsNonFiniteNumber() const;

    QString canonicalJSONString() const;

    bool operator==(const GraphSyncJSONValue &other) const;
    bool operator!=(const GraphSyncJSONValue &other) const { return !(*this == other); }

private:
    Kind m_kind = Kind::null;
    Object m_object;
    Array m_array;
    QString m_string;
    double m_number = 0;
    bool m_bool = false;
};

size_t qHash(const GraphSyncJSONValue &value, size_t seed = 0);

namespace GraphSyncText {
// Texts are equal when their NFC forms are equal, and ordered by the UTF-8
// bytes of their NFC forms. This is the key for that order.
QByteArray orderKey(const QString &text);
bool equal(const QString &a, const QString &b);
} // namespace GraphSyncText

namespace json {
template<>
struct ValueCodec<GraphSyncJSONValue> {
    static std::optional<GraphSyncJSONValue> decode(const QJsonValue &v)
    {
        auto value = GraphSyncJSONValue::fromJson(v);
        if (!value)
            detail::noteFailure(QStringLiteral("Unsupported JSON payload"));
        return value;
    }
    static QJsonValue encode(const GraphSyncJSONValue &v) { return v.toJson(); }
};
} // namespace json

} // namespace halvik
