// Crash reports: crashes become durable bug reports of type crash.

#include <QTextBoundaryFinder>

#include "Models/BugReportModels.h"
#include "Delivery/CrashCache.h"
#include "Delivery/CrashHandler.h"
#include "Core/KitJson.h"
#include "Delivery/Outbox.h"
#include "Core/SnapshotProvider.h"
#include "Client/VantelKit.h"

namespace vnk {

namespace {
// Turns crash summaries and details into bug reports of type crash and hands them to the outbox.
// Configuration picks one of two paths for a new crash: straight to the outbox, or into the crash
// cache until a flush reads what is cached, queues it as one batch and then removes it. Both paths
// build the report through crashReportInput, so a crash gets the same title and fields either way.
constexpr int titleLength = 120;

// The text as the user sees its characters: CRLF is one.
QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary gives -1 once the end is passed, so an empty text yields an empty list.
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (end > start)
            out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}
} // namespace

BugReportInput VantelKit::crashReportInput(const QString &summary, const QString &details)
{
    const QStringList chars = graphemes(summary);
    QStringList line;
    QStringList firstLine;
    for (const QString &c : chars) {
        if (c == QStringLiteral("\n")) {
            if (!line.isEmpty()) {
                firstLine = line;
                break;
            }
            // Leading line breaks are skipped: a summary of two breaks, "SIGSEGV", a break and "at
            // main" gives the line "SIGSEGV".
            continue;
        }
        line.append(c);
    }
    // A one-line summary ends the loop without a closing break, so its text is still in line. A
    // summary of breaks alone is used whole.
    if (firstLine.isEmpty())
        firstLine = line.isEmpty() ? chars : line;

    BugReportInput input;
    // The cut counts visible characters, not UTF-16 units, so an emoji is not split in half. The
    // prefix comes on top of the 120.
    input.title = QStringLiteral("Auto-reported crash: ") + firstLine.mid(0, titleLength).join(QString());
    input.description = details.isEmpty() ? summary : details;
    input.currentScreen = QStringLiteral("crash");
    input.type = BugReportType::Crash;
    input.severity = BugSeverity::Medium;
    input.category = BugCategory::Functional;
    return input;
}

void VantelKit::installCrashHandler()
{
    if (const auto log = CrashHandler::defaultLogURL(m_config.projectId()))
        CrashHandler::install(*log);
}

QCoro::Task<void> VantelKit::cacheCrash(QString summary, QString details)
{
    if (m_config.crashAutoUpload()) {
        co_await submitBugReportDurable(crashReportInput(summary, details));
        co_return;
    }
    co_await m_crashCache->add(summary, details);
}

QCoro::Task<qsizetype> VantelKit::flushCachedCrashes()
{
    const QList<CachedCrash> crashes = co_await m_crashCache->peekAll();
    if (crashes.isEmpty())
        co_return 0;
    // The same report as submitBugReportDurable queues, for all cached
    // crashes in one step: one look at the device, one durable write.
    const Snapshot device = co_await m_snapshotProvider->deviceSnapshot();
    const Snapshot app = co_await m_snapshotProvider->appSnapshot();
    // Read after the snapshot waits, during which the session may change. This is the session open
    // at flush time, and the id is empty when there is none.
    const QString sessionId = m_currentSession ? m_currentSession->id : QString();
    QList<QByteArray> bodies;
    QStringList crashIds;
    for (const CachedCrash &crash : crashes) {
        bodies.append(json::serialize(bugReportBody(crashReportInput(crash.summary, crash.details), sessionId, m_config.projectId(), device, app)));
        // Ids come from the same list as the bodies, so a crash cached during a later wait is not
        // removed without having been queued.
        crashIds.append(crash.id);
    }
    const auto ids = co_await m_outbox->enqueueAll(QStringLiteral("bug_report"), bodies);
    // The crashes leave the cache only once their reports are queued.
    if (ids)
        co_await m_crashCache->removeAll(crashIds);
    const qsizetype count = crashes.size();
    co_return count;
}

} // namespace vnk
