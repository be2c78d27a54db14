// The graph sync library over 10,000 rows in 20 tables, each payload about a
// dozen fields with mixed numbers. Prints wall time and the step's peak
// memory for the canonical text of every payload, the digest, a replica
// that applies 10,000 pulled changes sorted, and a plan against a
// fingerprint where a tenth of the rows changed; for comparison, the
// canonical pass over 1,000 rows with a fresh JavaScript engine per number.
// It never judges a figure.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

#include "Sync/GraphSyncCanonicalJSON.h"
#include "Sync/GraphSyncDeltaPlanner.h"
#include "Sync/GraphSyncDigest.h"
#include "Sync/GraphSyncReplica.h"

namespace {

using namespace halvik;

void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write("5") == 1;
}

qint64 peakMegabytes()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &row : file.readAll().split('\n')) {
        if (row.startsWith("VmHWM:"))
            return row.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

void figure(const QString &label, const QElapsedTimer &timer, const QString &extra = QString())
{
    QString text = label + QStringLiteral(": %1 ms, peak %2 MB").arg(timer.elapsed()).arg(peakMegabytes());
    if (!extra.isEmpty())
        text += QStringLiteral(" (") + extra + QLatin1Char(')');
    line(text);
}

// About twelve fields: integers, fractions, large and tiny numbers, texts,
// a flag, a null and a small nested list.
GraphSyncJSONValue payload(QRandomGenerator &random, int index)
{
    GraphSyncJSONValue::Object o;
    o.insert(QStringLiteral("id"), GraphSyncJSONValue::number(index));
    o.insert(QStringLiteral("count"), GraphSyncJSONValue::number(random.bounded(100000)));
    o.insert(QStringLiteral("ratio"), GraphSyncJSONValue::number(random.generateDouble()));
    o.insert(QStringLiteral("price"), GraphSyncJSONValue::number(random.bounded(100000) / 100.0));
    o.insert(QStringLiteral("big"), GraphSyncJSONValue::number(random.generateDouble() * 1e22));
    o.insert(QStringLiteral("tiny"), GraphSyncJSONValue::number(random.generateDouble() * 1e-8));
    o.insert(QStringLiteral("negative"), GraphSyncJSONValue::number(-random.generateDouble() * 1000));
    o.insert(QStringLiteral("title"), GraphSyncJSONValue::string(QStringLiteral("Zeile %1 mit Umlaut ä").arg(index)));
    o.insert(QStringLiteral("note"), GraphSyncJSONValue::string(QStringLiteral("line\ttab \"quoted\"")));
    o.insert(QStringLiteral("done"), GraphSyncJSONValue::boolean(index % 2 == 0));
    o.insert(QStringLiteral("parent"), GraphSyncJSONValue::null());
    o.insert(QStringLiteral("tags"), GraphSyncJSONValue::array({GraphSyncJSONValue::number(index % 7), GraphSyncJSONValue::string(QStringLiteral("t"))}));
    return GraphSyncJSONValue::object(o);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool perStep = resetPeak();
    if (!perStep)
        line(QStringLiteral("note: peaks accumulate over the steps (peak reset not available)"));

    constexpr int rowCount = 10000;
    constexpr int tableCount = 20;
    QRandomGenerator random(20261220);
    QList<GraphSyncJSONValue> payloads;
    payloads.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        payloads.append(payload(random, i));
    const auto tableOf = [](int i) { return QStringLiteral("table%1").arg(i % tableCount, 2, 10, QLatin1Char('0')); };
    const auto keyOf = [](int i) { return QStringLiteral("row-%1").arg(i); };

    resetPeak();
    QElapsedTimer timer;
    timer.start();
    QList<GraphSyncStateRow> rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        rows.append(GraphSyncStateBuilder::makeRow(tableOf(i), keyOf(i), payloads.at(i)));
    figure(QStringLiteral("sync canonical text, 10000 payloads"), timer);

    resetPeak();
    timer.restart();
    const GraphSyncStateDigest digest = GraphSyncDigest::compute(rows);
    figure(QStringLiteral("sync digest, 10000 rows"), timer, digest.digest.left(12));

    QList<GraphSyncPulledChange> changes;
    changes.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        GraphSyncPulledChange change;
        change.seq = rowCount - i; // arrives newest first, so the sort has work to do
        change.projectId = QStringLiteral("p");
        change.instanceId = QStringLiteral("i");
        change.tableName = tableOf(i);
        change.rowKey = keyOf(random.bounded(rowCount + rowCount / 10));
        change.operation = i % 10 == 0 ? GraphSyncOperation::delete_ : GraphSyncOperation::update;
        if (change.operation != GraphSyncOperation::delete_)
            change.payload = payloads.at(random.bounded(rowCount));
        changes.append(change);
    }
    resetPeak();
    timer.restart();
    GraphSyncReplica replica(rows);
    replica.apply(changes, true);
    const GraphSyncStateDigest replicaDigest = replica.stateDigest();
    figure(QStringLiteral("sync replica, 10000 rows + 10000 pulled changes sorted, with digest"), timer,
           QStringLiteral("%1 rows").arg(replicaDigest.objectCount));

    const GraphSyncStateFingerprint previous = GraphSyncDeltaPlanner::makeFingerprint(rows);
    QList<GraphSyncStateRow> current = rows;
    for (int i = 0; i < rowCount; i += 10)
        current[i] = GraphSyncStateBuilder::makeRow(current.at(i).tableName, current.at(i).rowKey, payloads.at((i + 1) % rowCount));
    resetPeak();
    timer.restart();
    const GraphSyncDeltaPlan plan = GraphSyncDeltaPlanner::planChanges(previous, current, 1, QStringLiteral("2026-12-20T00:00:00.000Z"));
    figure(QStringLiteral("sync plan, 10000 rows, 10% changed"), timer, QStringLiteral("%1 changes").arg(plan.changes.size()));

    resetPeak();
    timer.restart();
    qsizetype bytes = 0;
    for (int i = 0; i < 1000; ++i) {
        // Only the numbers, each through an engine made for it: the cost the
        // canonical pass would have without the per-thread engine.
        const GraphSyncJSONValue &value = payloads.at(i);
        QString text;
        for (auto it = value.objectValue().cbegin(); it != value.objectValue().cend(); ++it) {
            if (it.value().kind() == GraphSyncJSONValue::Kind::number)
                text += GraphSyncCanonicalJSON::numberTextWithFreshEngine(it.value().numberValue());
        }
        bytes += text.size();
    }
    figure(QStringLiteral("sync numbers of 1000 payloads, fresh engine per number (comparison)"), timer);
    Q_UNUSED(bytes);
    return 0;
}
