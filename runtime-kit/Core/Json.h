#pragma once

// The kit's strict JSON record codec, shared by all of its records.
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
// value inside the target type's range (a quoted number or a fraction fails).

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Core/Dates.h"
#include "Core/KitError.h"
#include "Core/Uuids.h"

namespace halvik::json {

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

// Why the last decoding on this thread failed, and where: filled on the way
// out of a failed decoding (innermost key first, then each enclosing key).
struct DecodeFailure {
    QString kind;
    QStringList path;
};
namespace detail {
inline thread_local std::optional<DecodeFailure> lastFailure;
inline void noteFailure(const QString &kind)
{
    if (!lastFailure)
        lastFailure = DecodeFailure{kind, {}};
}
} // namespace detail
// The failure of the last decoding on this thread, if it failed.
inline std::optional<DecodeFailure> lastDecodeFailure()
{
    return detail::lastFailure;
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
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d)
            return std::nullopt;
        // 2^63 and -2^63 are exact in a double; compare against them, not
        // against the rounded limits of qint64.
        if constexpr (sizeof(T) >= 8) {
            // The reader keeps a whole number that fits as an exact qint64;
            // its double would round 2^63 - 1 up and out of range.
            const QVariant held = v.toVariant();
            if (held.typeId() == QMetaType::LongLong) {
                const qint64 exact = held.toLongLong();
                if constexpr (std::is_unsigned_v<T>) {
                    if (exact < 0)
                        return std::nullopt;
                }
                return static_cast<T>(exact);
            }
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
                return std::nullopt;
            const qint64 exact = v.toInteger(std::numeric_limits<qint64>::min());
            if (exact == std::numeric_limits<qint64>::min() && d != -9223372036854775808.0)
                return static_cast<T>(d);
            if constexpr (std::is_unsigned_v<T>) {
                if (exact < 0)
                    return std::nullopt;
            }
            return static_cast<T>(exact);
        } else {
            if (d < double(std::numeric_limits<T>::min()) || d > double(std::numeric_limits<T>::max()))
                return std::nullopt;
            return static_cast<T>(d);
        }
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
        for (qsizetype i = 0; i < array.size(); ++i) {
            detail::lastFailure.reset();
            auto decoded = Conv::decode(array.at(i));
            if (!decoded) {
                detail::noteFailure(QStringLiteral("wrong value form"));
                detail::lastFailure->path.prepend(QStringLiteral("[%1]").arg(i));
                return std::nullopt;
            }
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
    const auto failed = [&](const QString &kind) {
        noteFailure(kind);
        lastFailure->path.prepend(QLatin1String(f.key));
        return false;
    };
    if constexpr (M == Mode::Auto && IsOptional<Member>::value) {
        if (isAbsent(v)) {
            (out.*(f.member)).reset();
            return true;
        }
        lastFailure.reset();
        auto decoded = Conv::decode(v);
        if (!decoded)
            return failed(QStringLiteral("wrong value form"));
        out.*(f.member) = std::move(*decoded);
        return true;
    } else if constexpr (M == Mode::Auto) {
        if (isAbsent(v)) {
            lastFailure.reset();
            return failed(v.isNull() ? QStringLiteral("null value") : QStringLiteral("missing key"));
        }
        lastFailure.reset();
        auto decoded = Conv::decode(v);
        if (!decoded)
            return failed(QStringLiteral("wrong value form"));
        out.*(f.member) = std::move(*decoded);
        return true;
    } else {
        if (isAbsent(v))
            return true;
        lastFailure.reset();
        auto decoded = Conv::decode(v);
        if (!decoded) {
            if (M == Mode::Lenient) {
                lastFailure.reset();
                return true;
            }
            return failed(QStringLiteral("wrong value form"));
        }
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
        if (!v.isObject()) {
            detail::lastFailure.reset();
            detail::noteFailure(QStringLiteral("wrong value form"));
            return std::nullopt;
        }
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

// Decodes or throws a DecodeError naming the kind and place of the fault.
template<typename T>
T decodeOrThrow(const QJsonValue &value)
{
    detail::lastFailure.reset();
    auto decoded = ValueCodec<T>::decode(value);
    if (!decoded) {
        const DecodeFailure failure = detail::lastFailure.value_or(DecodeFailure{QStringLiteral("wrong value form"), {}});
        QString path;
        for (const QString &part : failure.path)
            path += (part.startsWith(QLatin1Char('[')) || path.isEmpty()) ? part : QLatin1Char('.') + part;
        throw DecodeError(failure.kind, path);
    }
    return std::move(*decoded);
}

// Reads a JSON document (an object or an array at the top level, as
// QJsonDocument reads them) and decodes it, or throws a DecodeError.
template<typename T>
T decodeBytesOrThrow(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("not JSON (") + error.errorString() + QLatin1Char(')'), QString());
    if (doc.isArray())
        return decodeOrThrow<T>(doc.array());
    return decodeOrThrow<T>(doc.object());
}

template<typename T>
std::optional<T> decodeBytes(const QByteArray &bytes)
{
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

} // namespace halvik::json
