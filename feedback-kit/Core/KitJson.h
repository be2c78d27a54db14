#pragma once

// The kit's one strict JSON reader and writer, shared by all its records.
// Required members that are missing, null or of another type fail with a
// DecodeError naming the key; optional members that are null or missing are
// absent, but present with a wrong type they fail too; unlisted keys are
// ignored; absent optionals are never written.

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

#include "Core/KitErrors.h"

namespace vnk::json {

// Value-level readings; `where` names the member in the error.
qint64 toInteger(const QJsonValue &value, const QString &where);
bool toBool(const QJsonValue &value, const QString &where);
double toDouble(const QJsonValue &value, const QString &where);
QString toText(const QJsonValue &value, const QString &where);
QJsonObject toObject(const QJsonValue &value, const QString &where);
QJsonArray toArray(const QJsonValue &value, const QString &where);

// Any JSON text, a bare scalar included (wrapped in […] for QJsonDocument).
QJsonValue parse(const QByteArray &bytes);
QByteArray serialize(const QJsonValue &value);

// Standard Base64, strictly: any other character or a bad length fails.
std::optional<QByteArray> decodeBase64(const QString &text);

// Moments: ISO 8601, UTC, whole seconds, "Z".
QString isoMoment(const QDateTime &moment);
std::optional<QDateTime> parseIsoMoment(const QString &text);

QString newLowerUuid();

class Reader
{
public:
    explicit Reader(QJsonObject object) : m_object(std::move(object)) {}
    static Reader of(const QJsonValue &value, const QString &what);

    const QJsonObject &object() const { return m_object; }
    bool present(const char *key) const;

    QString text(const char *key) const;
    std::optional<QString> optText(const char *key) const;
    qint64 integer(const char *key) const;
    std::optional<qint64> optInteger(const char *key) const;
    bool boolean(const char *key) const;
    std::optional<bool> optBoolean(const char *key) const;
    double number(const char *key) const;
    std::optional<double> optNumber(const char *key) const;
    QJsonObject object(const char *key) const;
    std::optional<QJsonObject> optObject(const char *key) const;
    QJsonValue value(const char *key) const; // required, any non-null value

    template<typename Elem>
    QList<Elem> list(const char *key, Elem (*element)(const QJsonValue &)) const
    {
        return listOf(toArray(required(key), QString::fromLatin1(key)), element);
    }
    template<typename Elem>
    std::optional<QList<Elem>> optList(const char *key, Elem (*element)(const QJsonValue &)) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return listOf(toArray(v, QString::fromLatin1(key)), element);
    }
    QStringList texts(const char *key) const;
    std::optional<QStringList> optTexts(const char *key) const;

    template<typename Elem>
    static QList<Elem> listOf(const QJsonArray &array, Elem (*element)(const QJsonValue &))
    {
        QList<Elem> out;
        out.reserve(array.size());
        for (const QJsonValue &v : array)
            out.append(element(v));
        return out;
    }

private:
    QJsonValue required(const char *key) const;
    QJsonValue optionalValue(const char *key) const; // Undefined when absent or null
    QJsonObject m_object;
};

class Writer
{
public:
    Writer &put(const char *key, const QJsonValue &value)
    {
        m_object.insert(QLatin1String(key), value);
        return *this;
    }
    template<typename T>
    Writer &putOpt(const char *key, const std::optional<T> &value)
    {
        if (value)
            m_object.insert(QLatin1String(key), QJsonValue(*value));
        return *this;
    }
    Writer &putOpt(const char *key, const std::optional<qint64> &value)
    {
        if (value)
            m_object.insert(QLatin1String(key), QJsonValue(*value));
        return *this;
    }
    Writer &putOpt(const char *key, const std::optional<QStringList> &value)
    {
        if (value)
            m_object.insert(QLatin1String(key), QJsonArray::fromStringList(*value));
        return *this;
    }
    QJsonObject object() const { return m_object; }

private:
    QJsonObject m_object;
};

QJsonObject textMap(const QMap<QString, QString> &map);
QMap<QString, QString> toTextMap(const QJsonValue &value, const QString &where);

} // namespace vnk::json
