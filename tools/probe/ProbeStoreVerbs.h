#pragma once

// Verbs of the `store` area that live in files of their own. A file
// registers each of its verbs with a static StoreVerb; the area runs it on
// its store, waits until the store is idle and adds the verb's report to
// its output.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace tolvar {
class TolvarStore;
struct StoreEnvironment;
} // namespace tolvar

namespace probe {

struct StoreVerb {
    // Adjusts the environment before the store is made; may be empty.
    using Prepare = std::function<void(tolvar::StoreEnvironment &env)>;
    // Starts (or runs) the verb with the words after it; an exit code.
    using Start = std::function<int(tolvar::TolvarStore &store, const QStringList &rest)>;
    // Adds the verb's own keys to the output, once the store is idle.
    using Report = std::function<void(tolvar::TolvarStore &store, QJsonObject &output)>;

    StoreVerb(const char *verb, const char *usage, Prepare prepare, Start start, Report report);

    QString usage;
    Prepare prepare;
    Start start;
    Report report;
};

// The registered verb of that name, or nullptr.
const StoreVerb *storeVerb(const QString &verb);
// Every registered verb's usage, joined with " | ".
QString storeVerbUsages();

// What the store verbs print of an idle store: the status lines given, its
// notifications, cockpit calls, desktop stand-ins, finds, settings, cached
// and ranked projects and the progress window.
QJsonObject storeOutput(tolvar::TolvarStore &store, const QStringList &status);

} // namespace probe
