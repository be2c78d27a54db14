#pragma once

// Store verbs that live in files of their own: each registers its verb with
// a StoreVerb, and the `store` area runs it on its store like its own verbs
// and adds the members the verb reports to its usual output.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace tolvar {
class TolvarStore;
}

namespace probe {

struct StoreVerb {
    // Starts the verb's operations; false for words it does not take.
    using Start = std::function<bool(tolvar::TolvarStore &store, const QStringList &rest)>;
    // The verb's own output members, once the store is idle.
    using Report = std::function<QJsonObject(tolvar::TolvarStore &store)>;

    StoreVerb(const char *verb, const char *usage, Start start, Report report);

    QString verb;
    QString usage;
    Start start;
    Report report;
};

// The verb registered under `verb`, or nullptr.
const StoreVerb *storeVerb(const QString &verb);
// The usage texts of the registered verbs, joined by " | ".
QString storeVerbsUsage();

} // namespace probe
