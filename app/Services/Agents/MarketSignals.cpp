/*
 * Finds search words in a text, looks them up on Hacker News through the opencli tool and lays out
 * the hits as a prompt block. The caller takes words from keywords() and passes them to
 * marketSignals(), which chains signalsFor() and formatted(); the two can also be called
 * separately to keep the signals. signalsFor() locates the tool once and runs hackernewsHits() for
 * each word. A failed search becomes an empty optional there, and the word is left out of the
 * result.
 */
#include "Services/Agents/MarketSignals.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

#include "Models/Text.h"
#include "Services/Core/Subprocess.h"

namespace tolvar::OpenCliBridge {

namespace {

// The entries must be lower-case, since keywords() lowers the text before it compares. Its length
// rule already drops words of up to four letters such as "und"; longer ones such as "system" are
// dropped by this set alone.
const QSet<QString> &stopWords()
{
    static const QSet<QString> words{
        QStringLiteral("eine"),    QStringLiteral("einer"),   QStringLiteral("eines"), QStringLiteral("einem"),
        QStringLiteral("einen"),   QStringLiteral("und"),     QStringLiteral("der"),   QStringLiteral("die"),
        QStringLiteral("das"),     QStringLiteral("mit"),     QStringLiteral("für"),   QStringLiteral("von"),
        QStringLiteral("dem"),     QStringLiteral("den"),     QStringLiteral("des"),   QStringLiteral("ist"),
        QStringLiteral("sich"),    QStringLiteral("the"),     QStringLiteral("and"),   QStringLiteral("for"),
        QStringLiteral("with"),    QStringLiteral("that"),    QStringLiteral("this"),  QStringLiteral("app"),
        QStringLiteral("tool"),    QStringLiteral("system"),  QStringLiteral("projekt"),
        QStringLiteral("project"), QStringLiteral("über"),    QStringLiteral("per"),   QStringLiteral("via")};
    return words;
}

// Whether the code point at `i` (a whole surrogate pair counts) is a letter,
// and how many UTF-16 units it takes.
bool letterAt(const QString &text, qsizetype i, qsizetype &width)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        width = 2;
        return QChar::isLetter(QChar::surrogateToUcs4(c, text.at(i + 1)));
    }
    // Half a surrogate pair standing alone ends up here; it is no letter and so separates words.
    width = 1;
    return c.isLetter();
}

// Everything that is not a letter ends a word, digits and hyphens included: "swift-ui2go" gives
// "swift", "ui" and "go".
QStringList words(const QString &lowered)
{
    QStringList result;
    QString current;
    for (qsizetype i = 0; i < lowered.size();) {
        qsizetype width = 1;
        if (letterAt(lowered, i, width)) {
            current += lowered.mid(i, width);
        } else if (!current.isEmpty()) {
            result << current;
            current.clear();
        }
        i += width;
    }
    // A text that ends in a letter has no separator after its last word, which would be lost
    // without this.
    if (!current.isEmpty())
        result << current;
    return result;
}

QString hitLine(qint64 score, const QString &title)
{
    return QStringLiteral("  ") + QString::number(score) + QStringLiteral(" · ") + title;
}

// The first `top` stories of one search as hit lines; none when the tool
// fails, times out or prints anything but a JSON array of objects.
QCoro::Task<std::optional<QStringList>> hackernewsHits(QString cli, QString keyword, int top)
{
    QStringList arguments{QStringLiteral("hackernews"), QStringLiteral("search"), keyword, QStringLiteral("-f"),
                          QStringLiteral("json")};
    Subprocess::Result result;
    try {
        // Only a failed start is caught; a run that starts and then fails is recognised by its
        // status below.
        result = co_await Subprocess::run(cli, std::move(arguments), std::nullopt, kSearchTimeoutSeconds);
    } catch (const Subprocess::LaunchError &) {
        co_return std::nullopt;
    }
    if (result.status != 0 || result.stdout.isEmpty())
        co_return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(result.stdout.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        co_return std::nullopt;
    const QJsonArray stories = document.array();
    // Checks the whole array, not just the first `top` entries: a null in tenth place voids the
    // search even if only three stories are wanted.
    for (const QJsonValue &story : stories) {
        if (!story.isObject())
            co_return std::nullopt;
    }
    QStringList hits;
    // A story without a text title uses up its place. With `top` 3 and no title on the second
    // story there are two hits; the fourth is not moved up.
    for (qsizetype i = 0; i < std::min<qsizetype>(top, stories.size()); ++i) {
        const QJsonObject story = stories.at(i).toObject();
        const QJsonValue title = story.value(QStringLiteral("title"));
        if (!title.isString())
            continue;
        // "score" wins whenever it decodes, even as 0; "points" is used only in its absence, and 0
        // when neither decodes. Without a score, 57 points are shown as 57.
        const std::optional<qint64> score = json::ValueCodec<qint64>::decode(story.value(QStringLiteral("score")));
        const std::optional<qint64> points = json::ValueCodec<qint64>::decode(story.value(QStringLiteral("points")));
        hits << hitLine(score.value_or(points.value_or(0)), title.toString());
    }
    co_return hits;
}

} // namespace

QStringList keywords(const QString &text)
{
    struct Count {
        QString word;
        int count = 0;
        qsizetype length = 0;
    };
    // A list searched from the start, not a hash, because the order of first appearance decides
    // ties in the sort below.
    QList<Count> counts; // in order of first appearance
    for (const QString &word : words(text.toLower())) {
        const qsizetype length = Text::graphemeCount(word);
        if (length <= 4 || stopWords().contains(word))
            continue;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const Count &c) { return c.word == word; });
        if (it != counts.end())
            ++it->count;
        else
            counts.append(Count{word, 1, length});
    }
    // Has to be stable to keep that order. "Kalender Sync Kalender Widget Notizen" counts kalender
    // twice, widget and notizen once, and drops sync with its four letters; notizen (7) then beats
    // widget (6), so the result is kalender, notizen.
    std::stable_sort(counts.begin(), counts.end(), [](const Count &a, const Count &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.length > b.length;
    });
    QStringList result;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, counts.size()); ++i)
        result << counts.at(i).word;
    return result;
}

std::optional<QString> opencliPath(const ToolLocator::ExistsFn &exists)
{
    QStringList candidates{QStringLiteral("/opt/homebrew/bin/opencli"), QStringLiteral("/usr/local/bin/opencli")};
    const QString nodeVersions = QDir::homePath() + QStringLiteral("/.nvm/versions/node");
    // Gives an empty list when the folder does not exist, so the Node candidates simply fall away.
    QStringList versions =
        QDir(nodeVersions).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Compares the folder names as text, in descending order: v22.3.0 is tried before v20.11.1.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a > b; });
    for (const QString &version : versions)
        candidates << nodeVersions + QLatin1Char('/') + version + QStringLiteral("/bin/opencli");
    return ToolLocator::locate(candidates, QStringLiteral("opencli"), exists);
}

// Takes the keywords by value: the list lives in the coroutine, so the loop can go on reading it
// after each wait. An empty list returns before any look-up of the tool. Two keywords may take up
// to 2 × 45 = 90 seconds.
QCoro::Task<QList<MarketSignal>> signalsFor(QStringList keywords)
{
    QList<MarketSignal> found;
    if (keywords.isEmpty())
        co_return found;
    const std::optional<QString> cli = opencliPath();
    if (!cli)
        co_return found;
    for (const QString &keyword : keywords) {
        const std::optional<QStringList> hits = co_await hackernewsHits(*cli, keyword, kTopStories);
        // A failed search and one without hits are treated alike, and the next keyword is still
        // searched.
        if (hits && !hits->isEmpty())
            found.append(MarketSignal{keyword, *hits});
    }
    co_return found;
}

// Blocks follow each other without a blank line; the two leading spaces of the hit lines set them
// off from the next heading.
std::optional<QString> formatted(const QList<MarketSignal> &found)
{
    if (found.isEmpty())
        return std::nullopt;
    QStringList blocks;
    for (const MarketSignal &one : found)
        blocks << QStringLiteral("HackerNews-Suche „") + one.keyword + QStringLiteral("\":\n")
                      + one.hits.join(QLatin1Char('\n'));
    return blocks.join(QLatin1Char('\n'));
}

QCoro::Task<std::optional<QString>> marketSignals(QStringList keywords)
{
    const QList<MarketSignal> found = co_await signalsFor(std::move(keywords));
    co_return formatted(found);
}

} // namespace tolvar::OpenCliBridge
