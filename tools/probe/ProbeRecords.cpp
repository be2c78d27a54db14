// Area `report` and the decode kinds of the project record and the agents'
// report: `record`, `score`, `report`, `dimension`, `capability` (one object,
// or an array of them), `demand`, `potential`, `implementation`, `marketing`,
// `setupcheck`.

#include "Probe.h"

#include <QFile>

#include "Models/AnalysisRecords.h"
#include "Models/ReEntryReport.h"
#include "Models/ReportOperations.h"
#include "Models/TolvarData.h"
#include "Models/TolvarScore.h"

namespace {

using namespace tolvar;

// Makes the decoder for records whose JSON must be an object. Arrays and plain values are turned
// away before json::decode sees them, so such input gives no value whatever T would make of it.
template<typename T>
probe::Decoder plainDecoder()
{
    return probe::decoderFor<T>([](const QByteArray &bytes) {
        const auto value = json::parseValue(bytes);
        return value && value->isObject() ? json::decode<T>(*value) : std::nullopt;
    });
}

const probe::DecodeKind recordKind("record", plainDecoder<TolvarData>());
const probe::DecodeKind scoreKind("score", plainDecoder<TolvarScore>());
const probe::DecodeKind reportKind("report", plainDecoder<ReEntryReport>());
const probe::DecodeKind dimensionKind("dimension", plainDecoder<DimensionScore>());
const probe::DecodeKind demandKind("demand", plainDecoder<DemandVerdict>());
const probe::DecodeKind potentialKind("potential", plainDecoder<PotentialAssessment>());
const probe::DecodeKind implementationKind("implementation", plainDecoder<ImplementationAudit>());
const probe::DecodeKind marketingKind("marketing", plainDecoder<MarketingStrategy>());
const probe::DecodeKind setupCheckKind("setupcheck", plainDecoder<SetupCheck>());
// Written out instead of using plainDecoder because an array is valid here as well. The output
// keeps the input's shape: a list for an array, one object for an object.
const probe::DecodeKind capabilityKind("capability", [](const QByteArray &bytes) -> std::optional<QJsonValue> {
    const auto value = json::parseValue(bytes);
    if (!value)
        return std::nullopt;
    if (value->isArray()) {
        // The array is decoded as one unit, so when that fails there is no value for any element.
        const auto list = json::decode<QList<Capability>>(*value);
        return list ? std::optional<QJsonValue>(json::encode(*list)) : std::nullopt;
    }
    const auto one = value->isObject() ? json::decode<Capability>(*value) : std::nullopt;
    return one ? std::optional<QJsonValue>(json::encode(*one)) : std::nullopt;
});

// An unopenable file and unparsable content both end as an empty optional. Callers cannot tell
// them apart and report both as not readable.
std::optional<QJsonValue> readJsonFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return json::parseValue(file.readAll());
}

// Only an object is accepted, so a file holding a bare dimension array is not a report here,
// though weakest below takes one.
std::optional<ReEntryReport> readReport(const QString &path)
{
    const auto value = readJsonFile(path);
    if (!value || !value->isObject())
        return std::nullopt;
    return json::decode<ReEntryReport>(*value);
}

int reportVerb(const QStringList &args)
{
    const QString usage = QStringLiteral(
        "tolvar-probe report merge BASE.json CARD.json | weakest REPORT.json | shortlabel KEY [LABEL] | "
        "equal A.json B.json");
    // value() returns an empty string when no argument was given. That matches no verb and ends in
    // the usage error at the bottom.
    const QString verb = args.value(0);
    if ((verb == QLatin1String("merge") || verb == QLatin1String("equal")) && args.size() == 3) {
        // Both files are read before either is checked; if both are bad, the message names the
        // first.
        const auto a = readReport(args.at(1));
        const auto b = readReport(args.at(2));
        if (!a)
            return probe::usageError(QStringLiteral("%1 is not a readable report").arg(args.at(1)));
        if (!b)
            return probe::usageError(QStringLiteral("%1 is not a readable report").arg(args.at(2)));
        // Argument order matters for merge: BASE is the report merged into and CARD the one passed
        // to it. For equal, the decoded reports are compared, so spacing and key order in the
        // files make no difference, and unequal reports print false but still end with Ok.
        if (verb == QLatin1String("merge"))
            probe::printJson(json::encode(a->merged(*b)));
        else
            probe::printJson(*a == *b);
        return probe::Ok;
    }
    if (verb == QLatin1String("weakest") && args.size() == 2) {
        // A report (its maturity dimensions) or a bare array of dimensions.
        const auto value = readJsonFile(args.at(1));
        // Unset means the input could not be read as either form and leads to an error. A readable
        // report without dimensions becomes an empty list instead, which goes on to weakest.
        std::optional<QList<DimensionScore>> dimensions;
        if (value && value->isArray()) {
            dimensions = json::decode<QList<DimensionScore>>(*value);
        } else if (value && value->isObject()) {
            const auto report = json::decode<ReEntryReport>(*value);
            if (report)
                dimensions = report->dimensions.value_or(QList<DimensionScore>{});
        }
        if (!dimensions)
            return probe::usageError(QStringLiteral("%1 is not a readable report").arg(args.at(1)));
        // Prints the key alone, not the whole dimension. No result is a normal outcome and prints
        // none.
        if (const auto found = weakest(*dimensions))
            probe::printJson(found->key);
        else
            probe::printNone();
        return probe::Ok;
    }
    // The count includes the verb, so two words mean KEY alone. "shortlabel K" builds a dimension
    // with key and label "K", and "shortlabel K L" uses "L" as the label; score and last field are
    // fillers.
    if (verb == QLatin1String("shortlabel") && (args.size() == 2 || args.size() == 3)) {
        // Without LABEL the dimension's own label is its key.
        const DimensionScore dimension{args.at(1), args.value(2, args.at(1)), 0, QString()};
        probe::printRaw(dimension.shortLabel());
        return probe::Ok;
    }
    return probe::usageError(usage);
}

// Registers the area that runs the verbs above. The decode kind of the same name is a separate
// entry with its own registrar type.
const probe::Registrar reportArea("report",
                                  "report merge BASE.json CARD.json | weakest REPORT.json | shortlabel KEY [LABEL] | "
                                  "equal A.json B.json",
                                  [](const QStringList &args) { return reportVerb(args); });

} // namespace
