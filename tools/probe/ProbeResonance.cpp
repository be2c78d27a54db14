// Area `resonance`: the offline half of finding related projects.
//
//   resonance tokens TEXT                 the word set, sorted
//   resonance similarity A B              the word-set similarity
//   resonance id [UUID ...]               the cluster id of these members
//   resonance classify --max S GEM:STALE ...
//                                         the kind (GEM "-" for none)
//   resonance verdict                     stdin: an agent's answer; the
//                                         verdict read from it, or none

#include "Probe.h"

#include <QJsonArray>

#include <algorithm>

#include "Models/Json.h"
#include "Models/Uuids.h"
#include "Services/Store/ResonanceEngine.h"

namespace {

using namespace tolvar;

// Serves both the error path and the registrar at the end, so the two texts cannot drift apart.
const char kUsage[] = "resonance tokens TEXT | similarity A B | id [UUID ...] | classify --max S GEM:STALE ... | "
                      "verdict (stdin: an answer)";

int usage()
{
    return probe::usageError(QString::fromUtf8(kUsage));
}

// The list is taken by value because takeFirst removes the verb from it; the branches below then
// count and index their own arguments alone.
int resonanceArea(QStringList args)
{
    if (args.isEmpty())
        return usage();
    const QString verb = args.takeFirst();
    if (verb == QLatin1String("tokens") && args.size() == 1) {
        // A set has no dependable order, so the words are sorted to give the same output on every
        // run.
        QStringList words = ResonanceEngine::toks(args.first()).values();
        std::sort(words.begin(), words.end());
        probe::printJson(QJsonArray::fromStringList(words));
        return probe::Ok;
    }
    if (verb == QLatin1String("similarity") && args.size() == 2) {
        probe::printJson(double(ResonanceEngine::tokenSimilarity(args.at(0), args.at(1))));
        return probe::Ok;
    }
    // No members at all is accepted and asks for the id of an empty cluster. One text that does
    // not parse rejects the whole call before anything is printed.
    if (verb == QLatin1String("id")) {
        QList<QUuid> ids;
        // The const view keeps the loop from detaching the shared list.
        for (const QString &text : std::as_const(args)) {
            const std::optional<QUuid> id = Uuids::parse(text);
            if (!id)
                return usage();
            ids.append(*id);
        }
        probe::printJson(Uuids::toUpperText(ResonanceEngine::clusterId(ids)));
        return probe::Ok;
    }
    if (verb == QLatin1String("classify")) {
        // The option has to come first, and its value may be the last word: the member list is
        // then empty and is classified as such.
        if (args.size() < 2 || args.first() != QLatin1String("--max"))
            return usage();
        bool ok = false;
        const float maxSimilarity = args.at(1).toFloat(&ok);
        if (!ok)
            return usage();
        QList<ResonanceEngine::MemberStats> stats;
        for (const QString &member : args.mid(2)) {
            // "3:40" gives two parts, a score of 3 and 40 stale days. "3" gives one part and
            // "3:4:5" three, and both are refused; "3:" has two parts, but the empty second one
            // fails as a number.
            const QStringList parts = member.split(QLatin1Char(':'));
            if (parts.size() != 2)
                return usage();
            ResonanceEngine::MemberStats entry;
            // The input carries no ids, so each member gets a fresh one; the printed kind is all
            // that leaves this branch.
            entry.id = QUuid::createUuid();
            // A lone "-" leaves the score as MemberStats starts it, while "-5" is read as a
            // negative number.
            if (parts.at(0) != QLatin1String("-")) {
                entry.gemScore = parts.at(0).toLongLong(&ok);
                if (!ok)
                    return usage();
            }
            entry.staleDays = parts.at(1).toLongLong(&ok);
            if (!ok)
                return usage();
            stats.append(entry);
        }
        probe::printJson(ResonanceEngine::kindText(ResonanceEngine::classify(stats, maxSimilarity)));
        return probe::Ok;
    }
    if (verb == QLatin1String("verdict") && args.isEmpty()) {
        const std::optional<ResonanceVerdict> verdict =
            ResonanceVerdict::parse(QString::fromUtf8(probe::readStdin()));
        // An answer without a verdict is a result and not a failure, so the exit code is Ok here
        // too.
        if (!verdict) {
            probe::printNone();
            return probe::Ok;
        }
        probe::printJson(json::encode(*verdict));
        return probe::Ok;
    }
    // Reached by an unknown verb and also by "tokens", "similarity" or "verdict" with the wrong
    // number of arguments, since their conditions test both.
    return usage();
}

const probe::Registrar resonanceRegistrar("resonance", kUsage,
                                          [](const QStringList &args) { return resonanceArea(args); });

} // namespace
