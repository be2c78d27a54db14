#pragma once

// The strict JSON record codec shared by every record.
//
// A record lists its fields once, and that list drives both directions:
//
//     struct Pin {
//         QString name;                 // required
//         std::optional<int> count;     // optional: absent or null -> nullopt
//         bool operator==(const Pin &) const = default;
//         static auto jsonFields() {
//             return std::tuple{json::field("name", &Pin::name),
//                               json::field("count", &Pin::count)};
//         }
//     };
//
// Rules: null reads as absent; an absent optional is never written; unknown
// keys are ignored; decoding is all or nothing (one missing required field
// or one mistyped value fails the whole record, and with it every record
// that contains it); an integer must be a JSON number with an integral
// value inside the target type's range (a quoted number or a fraction fails),
// and a text with an integer literal beyond 64 bits does not decode at all.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Models/Dates.h"
#include "Models/Uuids.h"

namespace tolvar::json {

template<typename T, typename Enable = void>
struct ValueCodec; // decode(const QJsonValue&) -> std::optional<T>; encode(const T&) -> QJsonValue

template<typename T>
concept Record = requires { T::jsonFields(); };

template<typename T>
struct IsOptional : std::false_type {};
template<typename U>
struct IsOptional<std::optional<U>> : std::true_type {};

enum class Mode {
    Auto,     // std::optional member: optional; any other member: required
    Defaulted,// absent or null keeps the member's default; a mistyped value fails
    Lenient,  // absent, null or mistyped keeps the member's default
};

// Decodes and encodes the member's value type (the U of std::optional<U>).
template<typename Owner, typename Member, typename Conv, Mode M>
struct Field {
    const char *key;
    Member Owner::*member;
};

template<typename M>
struct ValueOfT { using type = M; };
template<typename U>
struct ValueOfT<std::optional<U>> { using type = U; };
template<typename M>
using ValueOf = typename ValueOfT<M>::type;

template<typename Owner, typename M>
constexpr auto field(const char *key, M Owner::*member)
{
    return Field<Owner, M, ValueCodec<ValueOf<M>>, Mode::Auto>{key, member};
}
// With a converter of its own (a type with static decode/encode), e.g. IsoDate.
template<typename Conv, typename Owner, typename M>
constexpr auto field(const char *key, M Owner::*member, Conv)
{
    return Field<Owner, M, Conv, Mode::Auto>{key, member};
}
template<typename Owner, typename M>
constexpr auto defaulted(const char *key, M Owner::*member)
{
    return Field<Owner, M, ValueCodec<ValueOf<M>>, Mode::Defaulted>{key, member};
}
template<typename Conv, typename Owner, typename M>
constexpr auto defaulted(const char *key, M Owner::*member, Conv)
{
    return Field<Owner, M, Conv, Mode::Defaulted>{key, member};
}
template<typename Owner, typename M>
constexpr auto lenient(const char *key, M Owner::*member)
{
    return Field<Owner, M, ValueCodec<ValueOf<M>>, Mode::Lenient>{key, member};
}
template<typename Conv, typename Owner, typename M>
constexpr auto lenient(const char *key, M Owner::*member, Conv)
{
    return Field<Owner, M, Conv, Mode::Lenient>{key, member};
}

inline bool isAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// ---- scalar codecs ----------------------------------------------------------

template<>
struct ValueCodec<QString> {
    static std::optional<QString> decode(const QJsonValue &v)
    {
        if (!v.isString())
            return std::nullopt;
        return v.toString();
    }
    static QJsonValue encode(const QString &s) { return s; }
};

template<>
struct ValueCodec<bool> {
    static std::optional<bool> decode(const QJsonValue &v)
    {
        if (!v.isBool())
            return std::nullopt;
        return v.toBool();
    }
    static QJsonValue encode(bool b) { return b; }
};

template<>
struct ValueCodec<double> {
    static std::optional<double> decode(const QJsonValue &v)
    {
        if (!v.isDouble())
            return std::nullopt;
        return v.toDouble();
    }
    static QJsonValue encode(double d) { return d; }
};

template<typename T>
struct ValueCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::optional<T> decode(const QJsonValue &v)
    {
        if (!v.isDouble())
            return std::nullopt;
        // The value as a 64-bit integer, never through a double: Qt keeps a
        // parsed integer exact, and a value that has no exact 64-bit form (a
        // fraction, anything beyond the range) gives each default back.
        const qint64 exact = v.toInteger(0);
        if (exact != v.toInteger(1))
            return std::nullopt;
        if constexpr (std::is_unsigned_v<T>) {
            if (exact < 0 || quint64(exact) > quint64(std::numeric_limits<T>::max()))
                return std::nullopt;
        } else {
            if (exact < qint64(std::numeric_limits<T>::min()) || exact > qint64(std::numeric_limits<T>::max()))
                return std::nullopt;
        }
        return static_cast<T>(exact);
    }
    static QJsonValue encode(T i) { return QJsonValue(qint64(i)); }
};

template<>
struct ValueCodec<QJsonValue> {
    static std::optional<QJsonValue> decode(const QJsonValue &v) { return v; }
    static QJsonValue encode(const QJsonValue &v) { return v; }
};

template<>
struct ValueCodec<QJsonObject> {
    static std::optional<QJsonObject> decode(const QJsonValue &v)
    {
        if (!v.isObject())
            return std::nullopt;
        return v.toObject();
    }
    static QJsonValue encode(const QJsonObject &o) { return o; }
};

// ---- lists --------------------------------------------------------------------

template<typename List, typename Elem, typename Conv = ValueCodec<Elem>>
struct ListCodec {
    static std::optional<List> decode(const QJsonValue &v)
    {
        if (!v.isArray())
            return std::nullopt;
        const QJsonArray array = v.toArray();
        List out;
        out.reserve(array.size());
        for (const QJsonValue &item : array) {
            auto decoded = Conv::decode(item);
            if (!decoded)
                return std::nullopt;
            out.push_back(std::move(*decoded));
        }
        return out;
    }
    static QJsonValue encode(const List &list)
    {
        QJsonArray array;
        for (const auto &item : list)
            array.append(Conv::encode(item));
        return array;
    }
};

template<typename U>
struct ValueCodec<QList<U>> : ListCodec<QList<U>, U> {};
template<typename U>
struct ValueCodec<std::vector<U>> : ListCodec<std::vector<U>, U> {};

// ---- dates and identifiers ------------------------------------------------------

// ISO 8601 UTC text with whole seconds and Z.
struct IsoDate {
    static std::optional<QDateTime> decode(const QJsonValue &v)
    {
        if (!v.isString())
            return std::nullopt;
        return Dates::parseIso(v.toString());
    }
    static QJsonValue encode(const QDateTime &d) { return Dates::toIso(d); }
};

// A number of seconds since 2001-01-01 UTC.
struct ReferenceDate {
    static std::optional<QDateTime> decode(const QJsonValue &v)
    {
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            return std::nullopt;
        return Dates::fromReferenceSeconds(v.toDouble());
    }
    static QJsonValue encode(const QDateTime &d) { return Dates::toReferenceSeconds(d); }
};

// A UUID written upper-case and read in either case.
struct UpperUuid {
    static std::optional<QUuid> decode(const QJsonValue &v)
    {
        if (!v.isString())
            return std::nullopt;
        return Uuids::parse(v.toString());
    }
    static QJsonValue encode(const QUuid &id) { return Uuids::toUpperText(id); }
};

// ---- records ---------------------------------------------------------------

namespace detail {

template<typename Owner, typename Member, typename Conv, Mode M>
bool decodeField(const QJsonObject &object, const Field<Owner, Member, Conv, M> &f, Owner &out)
{
    const QJsonValue v = object.value(QLatin1String(f.key));
    if constexpr (M == Mode::Auto && IsOptional<Member>::value) {
        if (isAbsent(v)) {
            (out.*(f.member)).reset();
            return true;
        }
        auto decoded = Conv::decode(v);
        if (!decoded)
            return false;
        out.*(f.member) = std::move(*decoded);
        return true;
    } else if constexpr (M == Mode::Auto) {
        if (isAbsent(v))
            return false;
        auto decoded = Conv::decode(v);
        if (!decoded)
            return false;
        out.*(f.member) = std::move(*decoded);
        return true;
    } else {
        if (isAbsent(v))
            return true;
        auto decoded = Conv::decode(v);
        if (!decoded)
            return M == Mode::Lenient;
        out.*(f.member) = std::move(*decoded);
        return true;
    }
}

template<typename Owner, typename Member, typename Conv, Mode M>
void encodeField(QJsonObject &object, const Field<Owner, Member, Conv, M> &f, const Owner &in)
{
    const Member &value = in.*(f.member);
    if constexpr (IsOptional<Member>::value) {
        if (value)
            object.insert(QLatin1String(f.key), Conv::encode(*value));
    } else {
        object.insert(QLatin1String(f.key), Conv::encode(value));
    }
}

} // namespace detail

template<Record T>
struct ValueCodec<T> {
    static std::optional<T> decode(const QJsonValue &v)
    {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject object = v.toObject();
        T out{};
        const bool ok = std::apply(
            [&](const auto &...fields) { return (detail::decodeField(object, fields, out) && ...); },
            T::jsonFields());
        if (!ok)
            return std::nullopt;
        return out;
    }
    static QJsonValue encode(const T &in) { return encodeObject(in); }
    static QJsonObject encodeObject(const T &in)
    {
        QJsonObject object;
        std::apply([&](const auto &...fields) { (detail::encodeField(object, fields, in), ...); }, T::jsonFields());
        return object;
    }
};

// ---- entry points ------------------------------------------------------------

template<typename T>
std::optional<T> decode(const QJsonValue &value)
{
    return ValueCodec<T>::decode(value);
}

// Whether every number in the JSON text written without fraction or
// exponent fits into 64 bits. Qt's parser turns a longer one into the
// nearest double and then back into an integer when that lies in range, so
// -9223372036854775809 would read as -9223372036854775808: such a text is
// refused before it is parsed.
bool integersInRange(QByteArrayView text);

template<typename T>
std::optional<T> decodeBytes(const QByteArray &bytes)
{
    if (!integersInRange(bytes))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (doc.isObject())
        return ValueCodec<T>::decode(doc.object());
    if (doc.isArray())
        return ValueCodec<T>::decode(doc.array());
    return std::nullopt;
}

template<typename T>
QJsonValue encode(const T &value)
{
    return ValueCodec<T>::encode(value);
}

// Keys come out sorted, as QJsonObject keeps them.
template<typename T>
QByteArray encodeBytes(const T &value, QJsonDocument::JsonFormat format = QJsonDocument::Compact)
{
    const QJsonValue v = encode(value);
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(format);
    return QJsonDocument(v.toObject()).toJson(format);
}

// Parses any JSON text, scalars included (QJsonDocument alone takes only
// objects and arrays).
std::optional<QJsonValue> parseValue(const QByteArray &bytes);

// Compact text of any JSON value with sorted object keys.
QByteArray compactText(const QJsonValue &value);

} // namespace tolvar::json
