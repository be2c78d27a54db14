#pragma once

#include <QString>

// The finds' German texts, byte for byte: the status lines of capture and
// the find actions, and the agent prompt that names and relates a find.
namespace tolvar::FindTexts {

// The prompt's content part is cut to this many characters.
inline constexpr qsizetype kPromptContentCharacters = 7000;

// Asks the agent for a title, summary, use and related projects of a find,
// as one JSON object. `content` is cut to its first
// kPromptContentCharacters characters; an empty `portfolio` is replaced by
// a line saying that no project is scored yet.
QString enrichmentPrompt(const QString &rawValue, const QString &content, const QString &portfolio);

// Capture: nothing to keep; a known find raised again; a new find stored
// and being analysed; a find analysed (`label` is its short label).
QString clipboardEmpty();
QString alreadyKnown(const QString &label);
QString capturedAnalysing();
QString analysed(const QString &label);
// A stored find analysed again.
QString reanalysing(const QString &label);

// The find actions.
QString linkCopied();
QString copiedToClipboard();
QString snoozed();
QString markedDone(const QString &label);
QString deleted();

} // namespace tolvar::FindTexts
