// Enrichment of finds: a link's page reduced to plain text, the agent asked
// what the find is and which of the user's projects it could help, its
// answer read and merged, and the find's sentence embedding.

#include "Services/Store/TolvarStore.h"

#include <QPointer>
#include <QRegularExpression>

#include "Models/Json.h"
#include "Models/Text.h"
#include "Services/Agents/AIProvider.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Finds/Embedder.h"
#include "Services/Finds/FindStore.h"
#include "Services/Finds/FindTexts.h"
#include "Services/Finds/PageFetch.h"

namespace tolvar {

namespace {

// How much of a page's plain text the enrichment keeps.
constexpr qsizetype kPageCharacters = 8000;

QString joinedPresent(const Find &find)
{
    QStringList parts;
    for (const std::optional<QString> *part : {&find.title, &find.summary, &find.whatFor}) {
        if (*part)
            parts.append(**part);
    }
    return parts.join(QStringLiteral(". "));
}

// How a find is named in the log: by its id, and by the agent's title once
// it has one; never by the captured text, which may be a password or a token.
QString findLogName(const Find &find)
{
    QString name = QStringLiteral("find ") + find.id.toString(QUuid::WithoutBraces);
    if (find.title && !find.title->isEmpty())
        name += QStringLiteral(" \"") + *find.title + QLatin1Char('"');
    return name;
}

} // namespace

// -- re-analysis and enrichment ---------------------------------------------------

void TolvarStore::reanalyzeFind(const QUuid &id)
{
    const Find *find = cachedFind(id);
    if (!find)
        return;
    setStatusMessage(FindTexts::reanalysing(shortLabel(*find)));
    runReanalyze(*find);
}

QCoro::Task<> TolvarStore::runReanalyze(Find find)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    const Find before = find;
    QCoro::Task<Enrichment> enriching = enrichFind(std::move(find));
    const Enrichment enrichment = co_await std::move(enriching);
    if (!self)
        co_return;
    const Find &enriched = enrichment.find;
    // The answer can come long after the user acted on the find: it goes
    // onto the find as stored now, never onto the copy it started from.
    QCoro::Task<bool> writing =
        m_findStore->update(before.id, [before, enriched](Find &now) { applyEnrichment(before, enriched, now); });
    const bool stored = co_await std::move(writing);
    if (!self)
        co_return;
    if (!stored) {
        // Deleted while the agent was asked: it stays deleted.
        TolvarLogger::debug(QStringLiteral("enrich: ") + findLogName(before)
                            + QStringLiteral(" was deleted meanwhile, answer dropped"));
        passEnded();
        co_return;
    }
    if (enrichment.answered)
        TolvarLogger::info(QStringLiteral("✨ enriched: ") + findLogName(enriched) + QStringLiteral(" — ")
                           + QString::number(enriched.related.size()) + QStringLiteral(" related project(s)"));
    QCoro::Task<> loading = loadFinds();
    co_await std::move(loading);
    if (!self)
        co_return;
    setStatusMessage(FindTexts::analysed(shortLabel(enriched)));
    passEnded();
}

void TolvarStore::applyEnrichment(const Find &before, const Find &enriched, Find &now)
{
    // Only what the enrichment itself changed; the rest is as the user (or
    // another write) left it.
    if (enriched.title != before.title)
        now.title = enriched.title;
    if (enriched.summary != before.summary)
        now.summary = enriched.summary;
    if (enriched.whatFor != before.whatFor)
        now.whatFor = enriched.whatFor;
    if (enriched.related != before.related)
        now.related = enriched.related;
    if (enriched.embedding != before.embedding)
        now.embedding = enriched.embedding;
    // Its own step from new to reviewed, only while the find is still new:
    // a find marked done or snoozed meanwhile keeps the user's status.
    if (enriched.status != before.status && now.status == before.status)
        now.status = enriched.status;
}

std::optional<QUrl> TolvarStore::webUrl(const Find &find)
{
    if (find.kind == Find::Kind::Text)
        return std::nullopt;
    // Read as a browser's address bar would: characters a strict reading
    // refuses (a raw "|", a blank, an umlaut) are percent-encoded, so what
    // the kind detector calls a link is fetched and opened as one.
    const QUrl url(find.rawValue, QUrl::TolerantMode);
    if (!PageFetch::isWebAddress(url))
        return std::nullopt;
    return url;
}

QCoro::Task<Find> TolvarStore::enrich(Find find)
{
    QCoro::Task<Enrichment> enriching = enrichFind(std::move(find));
    Enrichment enrichment = co_await std::move(enriching);
    co_return std::move(enrichment.find);
}

QCoro::Task<TolvarStore::Enrichment> TolvarStore::enrichFind(Find find)
{
    QPointer<TolvarStore> self(this);
    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return Enrichment{find};
    const std::shared_ptr<AIProvider> provider = m_aiProvider;
    if (!provider)
        co_return Enrichment{find};

    QString content = find.rawValue;
    if (const std::optional<QUrl> url = webUrl(find)) {
        QCoro::Task<QString> fetching = fetchPageText(*url);
        content = co_await std::move(fetching);
        if (!self)
            co_return Enrichment{find};
    }
    const QString prompt = enrichmentPrompt(find.rawValue, content, portfolioBrief());
    const QString model = modelFor(true);

    std::optional<QString> answer;
    bool answered = false;
    try {
        QCoro::Task<QString> asking = provider->complete(prompt, model);
        answer = co_await std::move(asking);
    } catch (const std::exception &error) {
        QString cause = errorText(error);
        if (!find.rawValue.isEmpty())
            cause.replace(find.rawValue, QStringLiteral("…"));
        TolvarLogger::error(QStringLiteral("enrich failed for ") + findLogName(find) + QStringLiteral(": ") + cause);
    }
    if (answer) {
        if (const std::optional<EnrichmentResult> result = parseEnrichment(*answer)) {
            if (result->title)
                find.title = result->title;
            if (result->summary)
                find.summary = result->summary;
            if (result->whatFor)
                find.whatFor = result->whatFor;
            if (result->related)
                find.related = *result->related;
            // Read: a new find counts as looked at. A find the user has
            // already sorted (reviewed, done, archived) keeps its status.
            if (find.status == Find::Status::New)
                find.status = Find::Status::Reviewed;
            // Logged by the caller once the answer is stored: the find may
            // be deleted meanwhile.
            answered = true;
        } else {
            TolvarLogger::error(QStringLiteral("enrich: unparseable response for ") + findLogName(find));
        }
    }

    QString text = joinedPresent(find);
    if (text.isEmpty())
        text = find.rawValue;
    find.embedding = Embedder::embed(text);
    co_return Enrichment{std::move(find), answered};
}

// -- page text, prompt and answer --------------------------------------------------

QCoro::Task<QString> TolvarStore::fetchPageText(QUrl url)
{
    QCoro::Task<QByteArray> fetching = PageFetch::body(std::move(url));
    const QByteArray bytes = co_await std::move(fetching);
    const QString text = Subprocess::decodeStrictUtf8(bytes);
    const QString page = Text::graphemePrefix(strippedHTML(text), kPageCharacters);
    co_return page;
}

QString TolvarStore::strippedHTML(const QString &html)
{
    using Options = QRegularExpression::PatternOptions;
    static const QList<QRegularExpression> elements = [] {
        QList<QRegularExpression> patterns;
        for (const char *name : {"script", "style", "head", "noscript", "svg"}) {
            const QString tag = QString::fromLatin1(name);
            patterns.append(QRegularExpression(QStringLiteral("<") + tag + QStringLiteral("\\b.*?</") + tag
                                                   + QStringLiteral(">"),
                                               Options(QRegularExpression::CaseInsensitiveOption)
                                                   | QRegularExpression::DotMatchesEverythingOption));
        }
        return patterns;
    }();
    static const QRegularExpression comments(QStringLiteral("<!--.*?-->"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    // Unicode white space, no-break space included.
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    // The ampersand last, so "&amp;lt;" stays the text "&lt;".
    static const QList<std::pair<QString, QString>> entities{
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")},   {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},     {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&#39;"), QStringLiteral("'")},    {QStringLiteral("&rsquo;"), QStringLiteral("'")},
        {QStringLiteral("&ldquo;"), QStringLiteral("\"")}, {QStringLiteral("&rdquo;"), QStringLiteral("\"")},
        {QStringLiteral("&amp;"), QStringLiteral("&")}};

    const QString blank = QStringLiteral(" ");
    QString text = html;
    for (const QRegularExpression &element : elements)
        text.replace(element, blank);
    text.replace(comments, blank);
    text.replace(tags, blank);
    for (const auto &[entity, replacement] : entities)
        text.replace(entity, replacement);
    text.replace(spaces, blank);
    return Text::trimmed(text);
}

QString TolvarStore::enrichmentPrompt(const QString &rawValue, const QString &content, const QString &portfolio)
{
    return FindTexts::enrichmentPrompt(rawValue, content, portfolio);
}

std::optional<TolvarStore::EnrichmentResult> TolvarStore::parseEnrichment(const QString &answer)
{
    if (auto whole = json::decodeBytes<EnrichmentResult>(answer.toUtf8()))
        return whole;
    // Prose or a code fence around the object.
    const qsizetype first = answer.indexOf(QLatin1Char('{'));
    const qsizetype last = answer.lastIndexOf(QLatin1Char('}'));
    if (first < 0 || last < 0 || first >= last)
        return std::nullopt;
    return json::decodeBytes<EnrichmentResult>(answer.mid(first, last - first + 1).toUtf8());
}

} // namespace tolvar
