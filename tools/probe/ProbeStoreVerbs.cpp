/*
 * Keeps one map from a verb's word to its StoreVerb, filled by the constructors of the static
 * objects; lookups and the joined usage text both read it.
 */
#include "ProbeStoreVerbs.h"

#include <QMap>

namespace probe {

namespace {

QMap<QString, const StoreVerb *> &verbs()
{
    // Created on first use, so registration works in whatever order the files' statics are
    // initialised.
    static QMap<QString, const StoreVerb *> registered;
    return registered;
}

} // namespace

StoreVerb::StoreVerb(const char *verb, const char *verbUsage, Prepare prepareEnv, Start startVerb,
                     Report reportVerb)
    : usage(QString::fromUtf8(verbUsage)),
      prepare(std::move(prepareEnv)),
      start(std::move(startVerb)),
      report(std::move(reportVerb))
{
    verbs().insert(QString::fromUtf8(verb), this);
}

const StoreVerb *storeVerb(const QString &verb)
{
    return verbs().value(verb, nullptr);
}

QString storeVerbUsages()
{
    QStringList usages;
    for (const StoreVerb *verb : verbs())
        usages.append(verb->usage);
    return usages.join(QStringLiteral(" | "));
}

} // namespace probe
