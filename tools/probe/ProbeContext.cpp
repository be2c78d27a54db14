// Areas `context` and `market`: a project's text context for prompts and the
// market signals of the opencli search tool.

#include "Probe.h"

#include <QJsonArray>

#include "Services/Agents/MarketSignals.h"
#include "Services/Core/Async.h"
#include "Services/Scanning/ProjectContext.h"

namespace {

using namespace tolvar;

int contextArea(const QStringList &args)
{
    const QString usage = QStringLiteral("tolvar-probe context DIR MAXBYTES");
    if (args.size() != 2)
        return probe::usageError(usage);
    // MAXBYTES is checked before anything is gathered, so a bad number does not cost a scan of the
    // directory.
    bool ok = false;
    const qsizetype maxBytes = args.at(1).toLongLong(&ok);
    if (!ok)
        return probe::usageError(usage);
    const ProjectContext context = Async::runToCompletion(ProjectContext::gatherInBackground(args.at(0)));
    // The limit applies to the combined text only; the gathering above does not know it.
    probe::printRaw(context.combined(maxBytes));
    return probe::Ok;
}

int marketArea(const QStringList &args)
{
    const QString usage =
        QStringLiteral("tolvar-probe market keywords TEXT | market signals KEYWORD... | market text KEYWORD...");
    // At least one word must follow the verb, so signals and text are not called with an empty
    // keyword list.
    if (args.size() < 2)
        return probe::usageError(usage);
    const QString &verb = args.at(0);
    // Takes exactly one argument, so a text with spaces has to be quoted. The two verbs below
    // treat each further word as a keyword: `market signals a b` passes the list a, b.
    if (verb == QLatin1String("keywords") && args.size() == 2) {
        probe::printJson(QJsonArray::fromStringList(OpenCliBridge::keywords(args.at(1))));
        return probe::Ok;
    }
    if (verb == QLatin1String("signals")) {
        const auto found = Async::runToCompletion(OpenCliBridge::signalsFor(args.mid(1)));
        probe::printJson(json::encode(found));
        return probe::Ok;
    }
    if (verb == QLatin1String("text")) {
        const auto text = Async::runToCompletion(OpenCliBridge::marketSignals(args.mid(1)));
        // A missing text prints `none`, while an empty one prints as raw text with nothing in it.
        // Both exit with 0.
        if (text)
            probe::printRaw(*text);
        else
            probe::printNone();
        return probe::Ok;
    }
    return probe::usageError(usage);
}

const probe::Registrar contextRegistrar("context", "context DIR MAXBYTES  (raw text)",
                                        [](const QStringList &args) { return contextArea(args); });
const probe::Registrar marketRegistrar("market", "market keywords TEXT | market signals KEYWORD... | market text KEYWORD...",
                                       [](const QStringList &args) { return marketArea(args); });

} // namespace
