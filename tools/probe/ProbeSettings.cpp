// Areas `config` and `find`, and the decode kinds `settings`, `watchfolder`
// and `find`: the settings record, watch folders and finds.

#include "Probe.h"
#include "ProbeFindJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include "Models/Dates.h"
#include "Models/Find.h"
#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"

namespace {

using namespace tolvar;

using probe::findjson::decodeFind;
using probe::findjson::encodeFind;

// Exposes the settings, watch folder and find models to the command line. The decode kinds take
// JSON bytes and give back the value as the model reads it, so lost or defaulted fields become
// visible. The config verbs work on the stored settings either as a decoded record (load, save) or
// as plain text (put-raw, get-raw), and the find verbs classify a text or test a find against a
// given time.
const probe::DecodeKind settingsKind("settings", probe::decoderFor<TolvarConfig>([](const QByteArray &json) {
                                         return json::decodeBytes<TolvarConfig>(json);
                                     }));
const probe::DecodeKind watchFolderKind("watchfolder", probe::decoderFor<WatchFolder>([](const QByteArray &json) {
                                            return json::decodeBytes<WatchFolder>(json);
                                        }));
// Uses the find helpers from ProbeFindJson.h in place of decoderFor. Input that does not decode
// gives nullopt, with nothing encoded.
const probe::DecodeKind findKind("find", [](const QByteArray &json) -> std::optional<QJsonValue> {
    const auto find = decodeFind(json);
    if (!find)
        return std::nullopt;
    return encodeFind(*find);
});

int configVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("tolvar-probe config load|save|put-raw|get-raw");
    // The verb is the sole word; save and put-raw take their data from standard input.
    if (args.size() != 1)
        return probe::usageError(usage);
    const QString &verb = args.first();
    if (verb == QLatin1String("load")) {
        probe::printJson(json::encode(TolvarConfig::load()));
        return probe::Ok;
    }
    if (verb == QLatin1String("save")) {
        // Decoding comes first, so input that is not a settings record returns before save() and
        // leaves the stored settings as they were.
        const auto config = json::decodeBytes<TolvarConfig>(probe::readStdin());
        if (!config)
            return probe::usageError(QStringLiteral("tolvar-probe config save  (stdin: a settings record)"));
        config->save();
        probe::printNone();
        return probe::Ok;
    }
    if (verb == QLatin1String("put-raw")) {
        // Skips the record decoding that save does, so text that is no valid settings record can
        // be stored to see how load treats it.
        TolvarConfig::storeRawText(QString::fromUtf8(probe::readStdin()));
        probe::printNone();
        return probe::Ok;
    }
    if (verb == QLatin1String("get-raw")) {
        // Absent text prints none, which keeps "nothing stored" apart from a stored empty text.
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
        // The time is parsed before standard input is read, so a bad time fails at once instead of
        // waiting for input.
        const auto now = Dates::parseIso(args.at(2));
        if (!now)
            return probe::usageError(usage);
        const auto find = decodeFind(probe::readStdin());
        if (!find)
            return probe::usageError(usage);
        // The answer depends on the given time and not on the system clock, so a run can be
        // repeated with the same result.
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
