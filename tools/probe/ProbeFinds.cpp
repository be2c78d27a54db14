// Area `finds`: the finds database.
//
//   finds add [--db FILE]        stdin: a find; prints none
//   finds all [--db FILE]        prints the finds, newest capture first
//   finds delete [--db FILE] ID  prints none
//
// Without --db the store's default database is used. A find is read and
// printed in the probe's own form (the one of `decode find`): field names as
// keys, dates in ISO 8601 UTC, kind and status by their text values.

#include "Probe.h"
#include "ProbeFindJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include "Models/Find.h"
#include "Models/Json.h"
#include "Models/Uuids.h"
#include "Services/Core/Async.h"
#include "Services/Finds/FindStore.h"

namespace {

using namespace tolvar;

const char kUsage[] = "finds add [--db FILE] (stdin: a find) | finds all [--db FILE] | finds delete [--db FILE] ID";

using probe::findjson::decodeFind;
using probe::findjson::encodeFind;

int findsVerb(QStringList args)
{
    if (args.isEmpty())
        return probe::usageError(QString::fromUtf8(kUsage));
    const QString verb = args.takeFirst();
    std::optional<QString> db;
    if (args.size() >= 2 && args.first() == QLatin1String("--db")) {
        args.removeFirst();
        db = args.takeFirst();
    }

    if (verb == QLatin1String("add") && args.isEmpty()) {
        const auto find = decodeFind(probe::readStdin());
        if (!find)
            return probe::usageError(QStringLiteral("tolvar-probe finds add [--db FILE]  (stdin: a find)"));
        FindStore store(db);
        Async::runToCompletion(store.insert(*find));
        probe::printNone();
        return probe::Ok;
    }
    if (verb == QLatin1String("all") && args.isEmpty()) {
        FindStore store(db);
        QJsonArray out;
        for (const Find &find : Async::runToCompletion(store.all()))
            out.append(encodeFind(find));
        probe::printJson(out);
        return probe::Ok;
    }
    if (verb == QLatin1String("delete") && args.size() == 1) {
        const auto id = Uuids::parse(args.first());
        if (!id)
            return probe::usageError(QStringLiteral("tolvar-probe finds delete [--db FILE] ID  (ID: a UUID)"));
        FindStore store(db);
        Async::runToCompletion(store.remove(*id));
        probe::printNone();
        return probe::Ok;
    }
    return probe::usageError(QString::fromUtf8(kUsage));
}

const probe::Registrar findsArea("finds", kUsage, [](const QStringList &args) { return findsVerb(args); });

} // namespace
