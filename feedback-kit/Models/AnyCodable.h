#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

namespace vnk {

// A JSON value of any shape. Decoding tries boolean, 64-bit integer, double,
// text, object and array in that order and never fails (null becomes "").
// A value of a foreign kind is written as null; arrays and objects are
// written as the JSON they hold.
class AnyCodable
{
public:
    enum class Kind { Foreign, Bool, Integer, Double, Text, Object, Array };
    using Object = QMap<QString, AnyCodable>;
    using Array = QList<AnyCodable>;

    AnyCodable() = default; // a foreign value
    explicit AnyCodable(bool value);
    explicit AnyCodable(qint64 value);
    explicit AnyCodable(double value);
    explicit AnyCodable(QString value);
    explicit AnyCodable(Object value);
    explicit AnyCodable(Array value);

    Kind kind() const { return m_kind; }
    bool boolValue() const { return m_bool; }
    qint64 integerValue() const { return m_integer; }
    double doubleValue() const { return m_double; }
    const QString &textValue() const { return m_text; }
    const Object &objectValue() const;
    const Array &arrayValue() const;

    static AnyCodable decode(const QJsonValue &value);
    QJsonValue encode() const;

private:
    Kind m_kind = Kind::Foreign;
    bool m_bool = false;
    qint64 m_integer = 0;
    double m_double = 0;
    QString m_text;
    std::shared_ptr<const Object> m_object;
    std::shared_ptr<const Array> m_array;
};

} // namespace vnk
