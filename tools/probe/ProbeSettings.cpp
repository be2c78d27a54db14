// Areas `config` and `find`, and the decode kinds `settings`, `watchfolder`
// and `find`: the settings record, watch folders and finds.

#include "Probe.h"

#include <QJsonArray>
#include <QJsonObject>

#include "Models/Dates.h"
#include "Models/Find.h"
#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"

namespace {

using namespace tolvar;

// A whole find has no stored JSON form (the finds store writes columns), so
// the probe reads and prints one in a form of its own: the field names as
// keys, dates in ISO 8601 UTC, kind and status by their text values.
struct KindText {
    static std::optional<Find::Kind> decode(const QJsonValue &v)
    {
        return v.isString() ? Find::kindFromText(v.toString()) : std::nullopt;
    }
    static QJsonValue encode(Find::Kind kind) { return Find::text(kind); }
};

struct StatusText {
    static std::optional<Find::Status> decode(const QJsonValue &v)
    {
        return v.isString() ? Find::statusFromText(v.toString()) : std::nullopt;
    }
    static QJsonValue encode(Find::Status status) { return Find::text(status); }
};

struct FloatValue {
    static std::optional<float> decode(const QJsonValue &v)
    {
        if (!v.isDouble())
            return std::nullopt;
        return float(v.toDouble());
    }
    static QJsonValue encode(float f) { return double(f); }
};

auto findFields()
{
    return std::tuple{json::field("id", &Find::id, json::UpperUuid{}),
                      json::field("capturedAt", &Find::capturedAt, json::IsoDate{}),
                      json::field("source", &Find::source),
                      json::field("rawValue", &Find::rawValue),
                      json::field("kind", &Find::kind, KindText{}),
                      json::field("title", &Find::title),
                      json::field("summary", &Find::summary),
                      json::field("whatFor", &Find::whatFor),
                      json::field("status", &Find::status, StatusText{}),
                      json::field("reviewAt", &Find::reviewAt, json::IsoDate{}),
                      json::field("related", &Find::related),
                      json::field("embedding", &Find::embedding, json::ListCodec<QList<float>, float, FloatValue>{})};
}

std::optional<Find> decodeFind(const QByteArray &bytes)
{
    const auto value = json::parseValue(bytes);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject object = value->toObject();
    Find find;
    const bool ok = std::apply(
        [&](const auto &...fields) { return (json::detail::decodeField(object, fields, find) && ...); }, findFields());
    if (!ok)
        return std::nullopt;
    return find;
}

QJsonObject encodeFind(const Find &find)
{
    QJsonObject object;
    std::apply([&](const auto &...fields) { (json::detail::encodeField(object, fields, find), ...); }, findFields());
    return object;
}

const probe::DecodeKind settingsKind("settings", probe::decoderFor<TolvarConfig>([](const QByteArray &json) {
                                         return json::decodeBytes<TolvarConfig>(json);
                                     }));
const probe::DecodeKind watchFolderKind("watchfolder", probe::decoderFor<WatchFolder>([](const QByteArray &json) {
                                            return json::decodeBytes<WatchFolder>(json);
                                        }));
const probe::DecodeKind findKind("find", [](const QByteArray &json) -> std::optional<QJsonValue> {
    const auto find = decodeFind(json);
    if (!find)
        return std::nullopt;
    return encodeFind(*find);
});

int configVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("tolvar-probe config load|save|put-raw|get-raw");
    if (args.size() != 1)
        return probe::usageError(usage);
    const QString &verb = args.first();
    if (verb == QLatin1String("load")) {
        probe::printJson(json::encode(TolvarConfig::load()));
        return probe::Ok;
    }
    if (verb == QLatin1String("save")) {
        const auto config = json::decodeBytes<TolvarConfig>(probe::readStdin());
        if (!config)
            return probe::usageError(QStringLiteral("tolvar-probe config save  (stdin: a settings record)"));
        config->save();
        probe::printNone();
        return probe::Ok;
    }
    if (verb == QLatin1String("put-raw")) {
        TolvarConfig::storeRawText(QString::fromUtf8(probe::readStdin()));
        probe::printNone();
        return probe::Ok;
    }
    if (verb == QLatin1String("get-raw")) {
        if (const auto text = TolvarConfig::storedText())
            probe::printRaw(*text);
        else
            probe::printNone();
        return probe::Ok;
    }
    return probe::usageError(usage);
}

int findVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("tolvar-probe find kind TEXT | find due --now ISO  (stdin: a find)");
    if (args.size() == 2 && args.at(0) == QLatin1String("kind")) {
        probe::printJson(Find::text(Find::detectKind(args.at(1))));
        return probe::Ok;
    }
    if (args.size() == 3 && args.at(0) == QLatin1String("due") && args.at(1) == QLatin1String("--now")) {
        const auto now = Dates::parseIso(args.at(2));
        if (!now)
            return probe::usageError(usage);
        const auto find = decodeFind(probe::readStdin());
        if (!find)
            return probe::usageError(usage);
        probe::printJson(find->isDue(*now));
        return probe::Ok;
    }
    return probe::usageError(usage);
}

const probe::Registrar configArea("config", "config load|save|put-raw|get-raw  (save, put-raw: stdin)",
                                  [](const QStringList &args) { return configVerb(args); });
const probe::Registrar findArea("find", "find kind TEXT | find due --now ISO  (stdin: a find)",
                                [](const QStringList &args) { return findVerb(args); });

} // namespace
