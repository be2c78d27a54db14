#include "ProbeStoreVerbs.h"

#include <vector>

namespace probe {

namespace {

std::vector<const StoreVerb *> &registry()
{
    static std::vector<const StoreVerb *> verbs;
    return verbs;
}

} // namespace

StoreVerb::StoreVerb(const char *verbName, const char *usageText, Start startFn, Report reportFn)
    : verb(QString::fromLatin1(verbName)),
      usage(QString::fromLatin1(usageText)),
      start(std::move(startFn)),
      report(std::move(reportFn))
{
    registry().push_back(this);
}

const StoreVerb *storeVerb(const QString &verb)
{
    for (const StoreVerb *entry : registry()) {
        if (entry->verb == verb)
            return entry;
    }
    return nullptr;
}

QString storeVerbsUsage()
{
    QStringList texts;
    for (const StoreVerb *entry : registry())
        texts.append(entry->usage);
    return texts.join(QStringLiteral(" | "));
}

} // namespace probe
