/*
 * Runs the feedback kit's probe verbs from four lookup tables, which the constructors of Verb,
 * Record, Enum and Encoder objects fill. The `kit` area finds its first word in the verb table and
 * passes the remaining words to that handler. The decode, enum and encode verbs then find a codec
 * or check by name in their own table. An entry must be registered before the lookup, which
 * objects with static storage do ahead of main.
 */
#include "ProbeKit.h"

#include <QJsonArray>
#include <QMap>

#include <cstdio>

#include "Core/KitErrors.h"
#include "Core/KitJson.h"

namespace probe::kit {

namespace {
struct VerbEntry {
    QString usage;
    Handler handler;
};
// The map is a local static, built on first use, so a static object in another source file can
// register without depending on the order of initialisation. The three tables below work the same
// way.
QMap<QString, VerbEntry> &verbs()
{
    static QMap<QString, VerbEntry> map;
    return map;
}
QMap<QString, RecordCodec> &records()
{
    static QMap<QString, RecordCodec> map;
    return map;
}
QMap<QString, EnumCheck> &enums()
{
    static QMap<QString, EnumCheck> map;
    return map;
}
QMap<QString, BodyEncoder> &encoders()
{
    static QMap<QString, BodyEncoder> map;
    return map;
}

int kitArea(const QStringList &args)
{
    // No verb and an unknown verb both list the usages, sorted by verb because QMap iterates in
    // key order.
    if (args.isEmpty() || !verbs().contains(args.first())) {
        QStringList lines;
        for (const auto &entry : verbs())
            lines.append(QStringLiteral("kit ") + entry.usage);
        return usageError(lines.join(QStringLiteral("\n       ")));
    }
    return verbs().value(args.first()).handler(args.mid(1));
}

int decodeVerb(const QStringList &args)
{
    // value(0) gives a null string for an empty list, so the name can be examined before the
    // number of arguments is checked.
    QString name = args.value(0);
    const bool list = name.endsWith(QStringLiteral("[]"));
    // "Item[]" looks up the record "Item" and expects a JSON array of them.
    if (list)
        name.chop(2);
    if (args.size() != 1 || !records().contains(name))
        return usageError(QStringLiteral("kit decode RECORD[[]] (RECORD: %1)").arg(records().keys().join(QStringLiteral(", "))));
    const RecordCodec codec = records().value(name);
    try {
        const QJsonValue input = vnk::json::parse(readStdin());
        if (!list) {
            printJson(codec(input));
            return Ok;
        }
        QJsonArray out;
        // The array is printed after the loop, so one element that fails to decode turns the whole
        // output into `none` instead of a partial list.
        for (const QJsonValue &element : vnk::json::toArray(input, QStringLiteral("list")))
            out.append(codec(element));
        printJson(out);
    } catch (const vnk::DecodeError &) {
        // Malformed JSON and a refused record look alike here and exit with 0, whereas encode
        // reports both kinds of error with exit 1.
        printNone();
    }
    return Ok;
}

int enumVerb(const QStringList &args)
{
    if (args.size() != 2 || !enums().contains(args.first()))
        return usageError(QStringLiteral("kit enum TYPE TEXT (TYPE: %1)").arg(enums().keys().join(QStringLiteral(", "))));
    const auto raw = enums().value(args.first())(args.at(1));
    if (raw)
        printRaw(*raw + QLatin1Char('\n'));
    else
        printNone();
    return Ok;
}

int encodeVerb(const QStringList &args)
{
    if (args.size() != 1 || !encoders().contains(args.first()))
        return usageError(QStringLiteral("kit encode KIND (KIND: %1)").arg(encoders().keys().join(QStringLiteral(", "))));
    QJsonValue input;
    try {
        input = vnk::json::parse(readStdin());
    } catch (const vnk::DecodeError &e) {
        return failure(QString::fromUtf8(e.what()));
    }
    try {
        printJson(encoders().value(args.first())(input));
    } catch (const vnk::VantelKitError &e) {
        return failure(QString::fromUtf8(e.what()));
    } catch (const vnk::DecodeError &e) {
        return failure(QString::fromUtf8(e.what()));
    }
    return Ok;
}

const Registrar kitRegistrar("kit", "kit VERB ...  (the feedback kit; `tolvar-probe kit` lists the verbs)",
                             [](const QStringList &args) { return kitArea(args); });
const Verb decodeKit("decode", "decode RECORD[[]]  (stdin: JSON)", decodeVerb);
const Verb enumKit("enum", "enum TYPE TEXT", enumVerb);
const Verb encodeKit("encode", "encode KIND  (stdin: fields by name)", encodeVerb);
} // namespace

Verb::Verb(const char *verb, const char *usage, Handler handler)
{
    // Inserting under a name already in the map replaces the earlier entry; this goes for the
    // other three constructors too.
    verbs().insert(QString::fromUtf8(verb), VerbEntry{QString::fromUtf8(usage), std::move(handler)});
}

Record::Record(const char *name, RecordCodec codec)
{
    records().insert(QString::fromUtf8(name), std::move(codec));
}

Enum::Enum(const char *type, EnumCheck check)
{
    enums().insert(QString::fromUtf8(type), std::move(check));
}

Encoder::Encoder(const char *kind, BodyEncoder encoder)
{
    encoders().insert(QString::fromUtf8(kind), std::move(encoder));
}

std::optional<QString> option(const QStringList &args, const QString &name)
{
    // The first occurrence counts, and a name that is the last word has no value. The next word is
    // taken as it is, even if it looks like an option.
    const qsizetype i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.size())
        return std::nullopt;
    return args.at(i + 1);
}

QStringList options(const QStringList &args, const QString &name)
{
    QStringList out;
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
        if (args.at(i) == name)
            out.append(args.at(++i));
    return out;
}

bool flag(const QStringList &args, const QString &name)
{
    return args.contains(name);
}

void printBytes(const QByteArray &bytes)
{
    // Written by length, so zero bytes inside the data are kept and no newline is added.
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

} // namespace probe::kit
