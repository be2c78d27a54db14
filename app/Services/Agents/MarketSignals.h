#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

#include "Models/Json.h"
#include "Services/Core/ToolLocator.h"

namespace tolvar {

// The Hacker News stories that one keyword found: its hit lines, each
// "  SCORE · TITLE".
struct MarketSignal {
    QString keyword;
    QStringList hits;

    bool operator==(const MarketSignal &) const = default;
    static auto jsonFields()
    {
        return std::tuple{json::field("keyword", &MarketSignal::keyword), json::field("hits", &MarketSignal::hits)};
    }
};

// Real-world signals for a project's marketing analysis: at most two
// keywords from a descriptive text, and the top Hacker News stories that
// the outside `opencli` search tool finds for each. Nothing here fails
// outward: no tool, a failing run or no hits only mean no signal.
namespace OpenCliBridge {

// At most two keywords: the words of more than four letters that are no
// stop words, most frequent first, then longer first, then earlier first.
QStringList keywords(const QString &text);

// The `opencli` executable: Homebrew, /usr/local/bin, the newest-named Node
// version under ~/.nvm/versions/node, then PATH, /usr/bin and
// /usr/local/bin. `exists` decides the first three kinds of candidates.
std::optional<QString> opencliPath(const ToolLocator::ExistsFn &exists = ToolLocator::fileExists);

// One signal per keyword that gave at least one hit, in keyword order. The
// searches run one after another.
QCoro::Task<QList<MarketSignal>> signalsFor(QStringList keywords);

// The signals as the prompt block: per keyword "HackerNews-Suche „K":" and
// its hit lines; none when no keyword gave a hit or `opencli` is missing.
QCoro::Task<std::optional<QString>> marketSignals(QStringList keywords);

// The prompt block of signals already fetched; none for an empty list.
std::optional<QString> formatted(const QList<MarketSignal> &found);

// Seconds one search may take.
inline constexpr int kSearchTimeoutSeconds = 45;
// Stories taken per keyword.
inline constexpr int kTopStories = 3;

} // namespace OpenCliBridge

} // namespace tolvar
