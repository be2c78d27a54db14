/*
 * Turns JSON bytes into values and back, and reads typed members out of objects without silent
 * conversion. A record's bytes go through parse, then Reader::of, then the getters, which fetch a
 * member and pass it to the matching value-level function with its key as the error's place. Those
 * functions test the type first, because Qt's own getters answer a wrong type with a default
 * instead of failing. Base64, moments and ids have their helpers here too.
 */
#include "Core/KitJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>
#include <QUuid>

namespace vnk::json {

namespace {
DecodeError wrongType(const QString &where, const char *expected)
{
    return DecodeError(QStringLiteral("%1: expected %2").arg(where, QLatin1String(expected)));
}
} // namespace

// For 1.5 the two reads below give 0 and 1, so it fails; for 7 both give 7. A whole number written
// as 3.0 passes as 3.
qint64 toInteger(const QJsonValue &value, const QString &where)
{
    if (!value.isDouble())
        throw wrongType(where, "an integer");
    // toInteger() gives the default for a fraction or a value out of range:
    // two different defaults tell that apart from a real 0 or 1.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        throw wrongType(where, "an integer");
    return a;
}

// Strict: the number 1 and the text "true" both fail, where Qt's toBool would answer false for
// them.
bool toBool(const QJsonValue &value, const QString &where)
{
    if (!value.isBool())
        throw wrongType(where, "true or false");
    return value.toBool();
}

// Whole numbers pass too, since JSON has a single number type.
double toDouble(const QJsonValue &value, const QString &where)
{
    if (!value.isDouble())
        throw wrongType(where, "a number");
    return value.toDouble();
}

QString toText(const QJsonValue &value, const QString &where)
{
    if (!value.isString())
        throw wrongType(where, "a string");
    return value.toString();
}

QJsonObject toObject(const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        throw wrongType(where, "an object");
    return value.toObject();
}

QJsonArray toArray(const QJsonValue &value, const QString &where)
{
    if (!value.isArray())
        throw wrongType(where, "an array");
    return value.toArray();
}

// The wrapping array makes a bare scalar acceptable to the parser. The size test then insists on
// exactly one value: empty input leaves no element and "1,2" leaves two, so both fail, while
// "[1,2]" is one element and comes back as an array.
QJsonValue parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + bytes + QByteArray("\n]"), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw DecodeError(QStringLiteral("invalid JSON: %1").arg(error.errorString()));
    return doc.array().first();
}

QByteArray serialize(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar can't be a document by itself, so it is written inside an array and the two
    // brackets are cut off: true becomes [true], then true. This relies on the compact form, which
    // puts nothing around the brackets.
    QJsonArray wrapper;
    wrapper.append(value);
    const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// An empty text is valid and gives empty bytes, which differs from the absent result of a failure.
std::optional<QByteArray> decodeBase64(const QString &text)
{
    const QByteArray ascii = text.toLatin1();
    // toLatin1 replaces characters it can't hold, so converting back and comparing finds them
    // before they can pass as something else.
    if (ascii.size() % 4 != 0 || QString::fromLatin1(ascii) != text)
        return std::nullopt;
    const auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    // A round trip rules out stray bits after the last full byte.
    if (result.decoded.toBase64() != ascii)
        return std::nullopt;
    return result.decoded;
}

// Any time zone is converted to UTC first, since the Z is a fixed letter in the pattern.
// Milliseconds are cut, not rounded: 12:00:00.900 is written as 12:00:00.
QString isoMoment(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseIsoMoment(const QString &text)
{
    // The one accepted form has 10 date characters, a T, 8 time characters and a Z, 20 in all.
    // Fractions and numeric offsets fail here; impossible dates such as 30 February fail at
    // isValid below.
    if (text.size() != 20 || text.at(10) != QLatin1Char('T') || !text.endsWith(QLatin1Char('Z')))
        return std::nullopt;
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

QString newLowerUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// The given name appears only in the error for a value that is no object; later errors name the
// member's key instead.
Reader Reader::of(const QJsonValue &value, const QString &what)
{
    return Reader(toObject(value, what));
}

bool Reader::present(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

QJsonValue Reader::required(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        throw DecodeError(QStringLiteral("%1: missing").arg(QLatin1String(key)));
    return v;
}

// Folds null into Undefined, so the optional getters need one test to treat null and missing
// alike.
QJsonValue Reader::optionalValue(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

// Makes a required getter and its optional twin from one conversion. The twin gives nothing only
// for an absent or null member; a wrong type still throws, so bad data isn't taken for missing
// data.
#define VNK_READ(Name, OptName, Type, Conv)                                                                            \
    Type Reader::Name(const char *key) const { return Conv(required(key), QString::fromLatin1(key)); }                 \
    std::optional<Type> Reader::OptName(const char *key) const                                                         \
    {                                                                                                                  \
        const QJsonValue v = optionalValue(key);                                                                       \
        if (v.isUndefined())                                                                                           \
            return std::nullopt;                                                                                       \
        return Conv(v, QString::fromLatin1(key));                                                                      \
    }

// Each use defines two getters that must also be declared in Reader. With these, text("id") on a
// number fails with "id: expected a string".
VNK_READ(text, optText, QString, toText)
VNK_READ(integer, optInteger, qint64, toInteger)
VNK_READ(boolean, optBoolean, bool, toBool)
VNK_READ(number, optNumber, double, toDouble)
VNK_READ(object, optObject, QJsonObject, toObject)
#undef VNK_READ

QJsonValue Reader::value(const char *key) const
{
    return required(key);
}

namespace {
// The position goes into the error, as in "tags[2]: expected a string". One wrong element fails
// the whole list; none are skipped.
QStringList textList(const QJsonArray &array, const QString &where)
{
    QStringList out;
    for (qsizetype i = 0; i < array.size(); ++i)
        out.append(toText(array.at(i), QStringLiteral("%1[%2]").arg(where).arg(i)));
    return out;
}
} // namespace

QStringList Reader::texts(const char *key) const
{
    const QString where = QString::fromLatin1(key);
    return textList(toArray(required(key), where), where);
}

// An empty array gives an empty list, not the absent result.
std::optional<QStringList> Reader::optTexts(const char *key) const
{
    const QJsonValue v = optionalValue(key);
    if (v.isUndefined())
        return std::nullopt;
    const QString where = QString::fromLatin1(key);
    return textList(toArray(v, where), where);
}

QJsonObject textMap(const QMap<QString, QString> &map)
{
    QJsonObject out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// One value that is no string fails the whole map, and the error joins place and key with a dot,
// as in "labels.a".
QMap<QString, QString> toTextMap(const QJsonValue &value, const QString &where)
{
    const QJsonObject object = toObject(value, where);
    QMap<QString, QString> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), toText(it.value(), where + QLatin1Char('.') + it.key()));
    return out;
}

} // namespace vnk::json
