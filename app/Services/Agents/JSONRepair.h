#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "Models/Json.h"
#include "Models/ReEntryReport.h"
#include "Services/Agents/AnswerLimit.h"

// The tolerant decoder for every agent answer. Agents wrap the JSON object
// in prose or Markdown fences, quote numbers and booleans, put raw line
// breaks into strings or stop in the middle of a long document; these
// operations turn such an answer into a record anyway. They are pure,
// callable from any thread at once, and never throw: a failure is no
// result, and the caller decides what to do then.
namespace tolvar::JSONRepair {

// The agents' report, tried in order: the whole answer, each balanced object
// (the first substantial one wins), the inside of the first fenced block
// (accepted even when not substantial), and last the rescue of the scalar
// fields. Quoted integers under the score keys and quoted booleans under
// "wip" and "next" are normalised before decoding. Substantial means that
// at least one of overall_gem_score, vision, threads, architecture, roadmap
// or dimensions is present. An answer longer than AnswerLimit::kMaxAnswerBytes
// gives nothing (logged as a warning).
std::optional<ReEntryReport> decodeReport(const QString &answer);

// Every complete top-level object in braces, in order of appearance; text
// between objects is skipped and an object still open at the end dropped.
// Raw line feeds, carriage returns and tabs inside strings come out escaped
// so that a JSON parser takes them. The walk goes by code point, so a CR LF
// pair is two escaped characters like any other line breaks.
QStringList allBalancedObjects(const QString &text);

// The last resort for a document too corrupt to parse: the six scores and
// seven texts of the fast card, each found on its own by pattern. Only when
// the score or the vision was found; that is logged as a warning.
std::optional<ReEntryReport> rescueScalars(const QString &text);

// The inside of the first fenced code block: a "```json" fence and the next
// fence after it, otherwise the first two bare fences. Trimmed of spaces and
// tabs (not line breaks); may be empty. Nothing when no pair is found.
std::optional<QString> extractJSON(const QString &text);

// The generic, lighter path for the single analysis records (DemandVerdict,
// ImplementationAudit, PotentialAssessment, MarketingStrategy, SetupCheck):
// the whole answer, each balanced object, the inside of the first fenced
// block. No normalisation, no substance test, no rescue, no logging; an
// answer beyond AnswerLimit::kMaxAnswerBytes gives nothing.
template<json::Record T>
std::optional<T> decode(const QString &answer)
{
    if (!AnswerLimit::accepts(answer))
        return std::nullopt;
    if (auto whole = json::decodeBytes<T>(answer.toUtf8()))
        return whole;
    const QStringList candidates = allBalancedObjects(answer);
    for (const QString &candidate : candidates) {
        if (auto record = json::decodeBytes<T>(candidate.toUtf8()))
            return record;
    }
    if (const auto inner = extractJSON(answer))
        return json::decodeBytes<T>(inner->toUtf8());
    return std::nullopt;
}

} // namespace tolvar::JSONRepair
