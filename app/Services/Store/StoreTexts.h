#pragma once

#include <QString>

namespace tolvar::StoreTexts {

// Every status line the store writes, byte for byte, in one place.

// The status line before anything has run.
QString ready();
// A pass stopped by the user.
QString scanCancelled();

// The git scan: its opening line, the line after each project, its closing
// line, and a project whose git facts or record failed (the error text cut
// to its first 40 characters).
QString gitScanStarted(int total);
QString gitScanProgress(int completed, int total);
QString gitScanFinished(int completed, int total);
QString projectFailed(const QString &projectName, const QString &error);

// Setting up the agent provider: the ready lines of the one-shot bridges,
// the checking line and the probe's outcome for the protocol bridges
// (`label` "Kimi" or "Jcode"), and the lines for a tool not found.
QString kimiReady();
QString jcodeReady();
QString kimiMissing();
QString jcodeMissing();
QString kimiProtocolMissing();
QString jcodeProtocolMissing();
QString protocolChecking(const QString &label);
QString protocolReady(const QString &label);
QString protocolFailed(const QString &label, const QString &error);
// An operation that needs an agent found none.
QString noProvider();

// The fast scoring pass: nothing stale among `total` projects; the opening
// line when nothing given was fresh, or `fresh` of `total` were; the line
// after each finished scoring; the closing lines with and without a
// successful scoring.
QString fastNothingStale(int total);
QString fastStartedAllStale(int stale);
QString fastStartedSomeFresh(int fresh, int total, int stale);
QString fastProgress(int completed, int total);
QString fastFinished(int scored, int total, int gems);
QString fastAllFailed(int failed);

// The deep analysis of one project: its stored analysis still matches the
// folder; the opening line; the closing lines for a report with and
// without deep content (or a failed analysis).
QString deepUpToDate(const QString &projectName);
QString deepStarted(const QString &projectName);
QString deepComplete(const QString &projectName);
QString deepIncomplete(const QString &projectName);

// Deep batches: every one of `total` projects was fresh; the opening line
// when none was fresh, or `fresh` of `total` were; the line after each
// finished analysis; the closing line; and the threshold batch that found
// no project to analyse.
QString deepBatchAllFresh(int total);
QString deepBatchStarted(int count);
QString deepBatchStartedSomeFresh(int fresh, int total, int count);
QString deepBatchProgress(int done, int count);
QString deepBatchFinished(int count);
QString deepThresholdNothingLeft(qint64 minGem);

// The single-project analyses. Each has its opening line, its line for an
// answer it could not read (or no result) and its closing line; an agent
// call or record update that threw shows projectFailed().
QString potentialStarted(const QString &projectName);
QString potentialUnreadable(const QString &projectName);
QString potentialDone(const QString &projectName);
QString auditStarted(const QString &projectName);
QString auditUnreadable(const QString &projectName);
QString auditDone(const QString &projectName);
QString demandStarted(const QString &projectName);
QString demandNone(const QString &projectName);
QString demandDone(const QString &projectName, const QString &verdict);
// The setup check closes with a circle for the agent's status word ("green",
// "yellow", anything else red) and the first 60 characters of its summary.
QString setupCheckStarted(const QString &projectName);
QString setupCheckUnreadable(const QString &projectName);
QString setupCheckDone(const QString &status, const QString &projectName, const QString &summary);
QString marketingStarted(const QString &projectName);
QString marketingUnreadable(const QString &projectName);
QString marketingDone(const QString &projectName);
// The full analysis: the line of each of its five steps (1 deep analysis,
// 2 potential, 3 implementation audit, 4 demand, 5 marketing), and its
// closing line when every step that ran succeeded, or when `failed` of the
// `run` steps did not.
QString fullAnalysisStep(int step);
QString fullAnalysisDone(const QString &projectName);
QString fullAnalysisIncomplete(const QString &projectName, int failed, int run);

// The knowledge scan: nothing to scan; the opening line when it is forced
// or nothing given was up to date, or `fresh` of `total` were; the line
// after each project; the closing line.
QString knowledgeNothingToScan();
QString knowledgeScanStarted(int count);
QString knowledgeScanStartedSomeFresh(int fresh, int total, int count);
QString knowledgeScanProgress(int done, int count);
QString knowledgeScanFinished(int done, int count);

// The answers of a question to the portfolio that found no agent or whose
// agent call failed.
QString questionNoProvider();
QString questionFailed();

} // namespace tolvar::StoreTexts
