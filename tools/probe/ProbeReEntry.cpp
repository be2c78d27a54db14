// Area `reentry`: the desktop's re-entry actions, for real.
//   reentry readme DIR               -> the README text (raw) or none
//   reentry terminal DIR             -> none (a terminal opens in DIR)
//   reentry editor DIR               -> none, after the launcher ended (at
//                                       most 5 s), so a fallback to the file
//                                       manager has happened too
//   reentry agent DIR ACTION TOOL    -> the terminal's argv as a JSON list
//                                       (null without a terminal); starts it

#include "Probe.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include "Platform/ReEntryActions.h"

namespace {

using namespace tolvar;

constexpr int kEditorWaitMs = 5000;

int reentryArea(const QStringList &args)
{
    const QString usage = QStringLiteral(
        "tolvar-probe reentry readme DIR | terminal DIR | editor DIR | agent DIR ACTION TOOL");
    if (args.size() == 2 && args.at(0) == QLatin1String("readme")) {
        const std::optional<QString> text = ReEntryActions::loadReadme(args.at(1));
        if (text)
            probe::printRaw(*text);
        else
            probe::printNone();
        return probe::Ok;
    }
    if (args.size() == 2 && args.at(0) == QLatin1String("terminal")) {
        ReEntryActions::openTerminal(args.at(1));
        probe::printNone();
        return probe::Ok;
    }
    if (args.size() == 2 && args.at(0) == QLatin1String("editor")) {
        QEventLoop loop;
        auto ended = std::make_shared<bool>(false);
        // The launcher may outlive the wait; then its end finds no loop.
        const QPointer<QEventLoop> waiting(&loop);
        QTimer::singleShot(kEditorWaitMs, &loop, &QEventLoop::quit);
        ReEntryActions::openEditor(args.at(1), [waiting, ended]() {
            *ended = true;
            if (waiting)
                waiting->quit();
        });
        if (!*ended)
            loop.exec();
        probe::printNone();
        return probe::Ok;
    }
    if (args.size() == 4 && args.at(0) == QLatin1String("agent")) {
        const std::optional<QStringList> command =
            ReEntryActions::agentCommandLine(args.at(1), args.at(2), args.at(3));
        ReEntryActions::startAgent(args.at(1), args.at(2), args.at(3));
        probe::printJson(command ? QJsonValue(QJsonArray::fromStringList(*command)) : QJsonValue(QJsonValue::Null));
        return probe::Ok;
    }
    return probe::usageError(usage);
}

const probe::Registrar reentryRegistrar("reentry", "reentry readme|terminal|editor|agent DIR …",
                                        [](const QStringList &args) { return reentryArea(args); });

} // namespace
