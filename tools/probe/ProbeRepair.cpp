// Areas `repair` and `prompt`: the tolerant decoding of agent answers and
// the analysis prompts built from a project record.

#include "Probe.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "Models/AnalysisRecords.h"
#include "Models/ReEntryReport.h"
#include "Services/Agents/JSONRepair.h"
#include "Services/Agents/PromptTexts.h"
#include "Services/Agents/ReEntryPrompt.h"
#include "Services/Core/Async.h"
#include "Services/Scanning/ProjectContext.h"

namespace {

using namespace tolvar;

// The capability scan answers with an object whose "capabilities" member
// holds the list.
struct CapabilityAnswer {
    QList<Capability> capabilities;
    static auto jsonFields() { return std::tuple{json::field("capabilities", &CapabilityAnswer::capabilities)}; }
};

// An empty optional is an ordinary result here: it prints as none, and repairArea still ends with
// Ok. T has to be a type that json::encode accepts, which is why the wrapper struct above carries
// jsonFields.
template<typename T>
void printDecoded(const std::optional<T> &record)
{
    if (record)
        probe::printJson(json::encode(*record));
    else
        probe::printNone();
}

// The kind word picks the record type, and that type is all that differs between the branches,
// apart from "report", which has a decoder of its own. A new kind needs a branch here and its word
// in both usage texts, the one below and the one given to the registrar.
int repairArea(const QStringList &args)
{
    const QString usage =
        QStringLiteral("tolvar-probe repair report|demand|capabilities|implementation|potential|marketing|setupcheck"
                       "  (stdin: the agent's answer)");
    if (args.size() != 1)
        return probe::usageError(usage);
    const QString &kind = args.at(0);
    // Stdin is read to its end before the kind is looked at, so an unknown kind is reported after
    // the input closes.
    const QString answer = QString::fromUtf8(probe::readStdin());
    if (kind == QLatin1String("report"))
        printDecoded(JSONRepair::decodeReport(answer));
    else if (kind == QLatin1String("demand"))
        printDecoded(JSONRepair::decode<DemandVerdict>(answer));
    else if (kind == QLatin1String("capabilities"))
        printDecoded(JSONRepair::decode<CapabilityAnswer>(answer));
    else if (kind == QLatin1String("implementation"))
        printDecoded(JSONRepair::decode<ImplementationAudit>(answer));
    else if (kind == QLatin1String("potential"))
        printDecoded(JSONRepair::decode<PotentialAssessment>(answer));
    else if (kind == QLatin1String("marketing"))
        printDecoded(JSONRepair::decode<MarketingStrategy>(answer));
    else if (kind == QLatin1String("setupcheck"))
        printDecoded(JSONRepair::decode<SetupCheck>(answer));
    else
        return probe::usageError(usage);
    return probe::Ok;
}

// The project folder as the bridges take it from the record: the top-level
// "project_path" text, else the empty text.
QString projectPathOf(const QByteArray &record)
{
    // Broken JSON gives a null document, whose object is empty, so the lookup finds nothing and
    // the result is the empty text instead of an error.
    const QJsonDocument doc = QJsonDocument::fromJson(record);
    const QJsonValue path = doc.object().value(QLatin1String("project_path"));
    return path.isString() ? path.toString() : QString();
}

// Blocks until the background gathering has finished. A record without a usable path still gets
// here, and the gathering then starts from the empty text.
ProjectContext contextOf(const QByteArray &record)
{
    return Async::runToCompletion(ProjectContext::gatherInBackground(projectPathOf(record)));
}

// The arguments are checked in two steps: first the count and the place of --template, then, after
// the file has been read, the verb itself.
int promptArea(const QStringList &args)
{
    const QString usage = QStringLiteral(
        "tolvar-probe prompt fast|deep|demand|audit RECORD.json [--template TEXT]  (raw text; deep takes --template)");
    if (args.size() < 2)
        return probe::usageError(usage);
    const QString &verb = args.at(0);
    // Stays unset without the option, so the prompt builder can tell a missing template from an
    // empty one.
    std::optional<QString> templateText;
    // The option counts at the third place of exactly four words and with "deep". "fast R.json
    // --template X" has four words too, but fails the size test in the next branch.
    if (verb == QLatin1String("deep") && args.size() == 4 && args.at(2) == QLatin1String("--template"))
        templateText = args.at(3);
    else if (args.size() != 2)
        return probe::usageError(usage);

    QFile file(args.at(1));
    // The file comes before the verb, so an unreadable file is reported even for an unknown verb,
    // and "audit" needs a readable file although its prompt takes nothing from it.
    if (!file.open(QIODevice::ReadOnly))
        return probe::failure(QStringLiteral("Datei nicht lesbar: ") + args.at(1));
    const QByteArray record = file.readAll();

    // The "fast" and "demand" branches gather the project context and so wait for it; "deep" and
    // "audit" do not.
    if (verb == QLatin1String("fast"))
        probe::printRaw(ReEntryPrompt::buildFast(record, contextOf(record)));
    else if (verb == QLatin1String("deep"))
        probe::printRaw(ReEntryPrompt::build(record, templateText));
    else if (verb == QLatin1String("demand"))
        probe::printRaw(PromptTexts::demandVerdictPrompt(contextOf(record)));
    else if (verb == QLatin1String("audit"))
        probe::printRaw(PromptTexts::implementationAuditPrompt());
    else
        return probe::usageError(usage);
    return probe::Ok;
}

// Nothing else here calls repairArea; this static object hands it over under the word "repair".
const probe::Registrar repairRegistrar(
    "repair", "repair report|demand|capabilities|implementation|potential|marketing|setupcheck  (stdin: answer)",
    [](const QStringList &args) { return repairArea(args); });
const probe::Registrar promptRegistrar("prompt",
                                       "prompt fast|demand|audit RECORD.json | prompt deep RECORD.json [--template TEXT]"
                                       "  (raw text)",
                                       [](const QStringList &args) { return promptArea(args); });

} // namespace
