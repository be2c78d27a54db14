// Finds: the cached list with its duplicates and due reminder, capturing
// the clipboard, the actions on one find, and the start-up task that brings
// provider and finds up. What a find is gets asked in
// TolvarStoreEnrichment.cpp.

#include "Services/Store/TolvarStore.h"

#include <QPointer>

#include <QCoroTimer>

#include <chrono>

#include "Models/Text.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Finds/FindStore.h"
#include "Services/Finds/FindTexts.h"
#include "Services/Store/FindReviewNotification.h"

namespace tolvar {

namespace {

// Later: the next review a week after snoozing.
constexpr qint64 kSnoozeSeconds = 604800;
// A short label's length before the ellipsis.
constexpr qsizetype kLabelCharacters = 48;

// A write whose answer (whether the find was still there) nobody needs.
QCoro::Task<> withoutResult(QCoro::Task<bool> write)
{
    co_await std::move(write);
}

} // namespace

// -- the list ------------------------------------------------------------------

void TolvarStore::setCachedFinds(QList<Find> finds)
{
    writeCompared(m_cachedFinds, std::move(finds), &TolvarStore::cachedFindsChanged);
}

const Find *TolvarStore::cachedFind(const QUuid &id) const
{
    for (const Find &find : m_cachedFinds) {
        if (find.id == id)
            return &find;
    }
    return nullptr;
}

QList<Find> TolvarStore::activeFinds() const
{
    QList<Find> open;
    for (const Find &find : m_cachedFinds) {
        if (!Find::isFinished(find.status))
            open.append(find);
    }
    return open;
}

QList<Find> TolvarStore::dueFinds() const
{
    // One reading of the clock for the whole list, in UTC as the finds'
    // dates are: a local time would be converted again for every find.
    const QDateTime now = m_env.clock->now().toUTC();
    QList<Find> due;
    for (const Find &find : m_cachedFinds) {
        if (find.isDue(now))
            due.append(find);
    }
    return due;
}

QString TolvarStore::shortLabel(const Find &find)
{
    QString label = find.title.value_or(find.rawValue);
    label.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return Text::truncated(label, kLabelCharacters, QStringLiteral("…"));
}

TolvarStore::DedupeResult TolvarStore::dedupe(const QList<Find> &finds)
{
    QHash<QString, qsizetype> keptByKey; // key -> index in `finds`
    QSet<QUuid> removed;
    for (qsizetype i = 0; i < finds.size(); ++i) {
        const Find &candidate = finds.at(i);
        const QString key = Text::trimmed(candidate.rawValue);
        if (key.isEmpty())
            continue;
        const auto existing = keptByKey.constFind(key);
        if (existing == keptByKey.cend()) {
            keptByKey.insert(key, i);
            continue;
        }
        const Find &held = finds.at(*existing);
        const bool candidateTitled = candidate.title.has_value();
        const bool heldTitled = held.title.has_value();
        const bool replaces = candidateTitled != heldTitled ? candidateTitled
                                                            : candidate.capturedAt < held.capturedAt;
        if (replaces) {
            removed.insert(held.id);
            keptByKey.insert(key, i);
        } else {
            removed.insert(candidate.id);
        }
    }
    DedupeResult result;
    for (const Find &find : finds) {
        if (!removed.contains(find.id))
            result.kept.append(find);
    }
    result.removeIds = removed.values();
    return result;
}

QCoro::Task<> TolvarStore::loadFinds()
{
    QPointer<TolvarStore> self(this);
    QCoro::Task<QList<Find>> reading = m_findStore->all();
    const QList<Find> stored = co_await std::move(reading);
    if (!self)
        co_return;
    DedupeResult result = dedupe(stored);
    if (!result.removeIds.isEmpty()) {
        for (const QUuid &id : std::as_const(result.removeIds)) {
            QCoro::Task<> removing = m_findStore->remove(id);
            co_await std::move(removing);
            if (!self)
                co_return;
        }
        TolvarLogger::info(QStringLiteral("Fundstücke: ") + QString::number(result.removeIds.size())
                           + QStringLiteral(" Dublette(n) aufgeräumt"));
    }
    setCachedFinds(std::move(result.kept));
}

QCoro::Task<> TolvarStore::notifyDueFinds()
{
    const QList<Find> due = dueFinds();
    if (due.isEmpty())
        co_return;
    const Find top = due.first();
    QPointer<TolvarStore> self(this);
    // The backend outlives the store for as long as this task holds it.
    const std::shared_ptr<NotificationBackend> backend = m_env.notifications;
    try {
        QCoro::Task<bool> asking = backend->requestAuthorization();
        co_await std::move(asking);
    } catch (const std::exception &) {
        // Without permission the post below fails quietly as well.
    }
    if (!self)
        co_return;
    // Only web links go into the banner: a click opens whatever it holds.
    std::optional<QString> topUrl;
    if (webUrl(top))
        topUrl = top.rawValue;
    const LocalNotification reminder = findReviewNotification(int(dueFinds().size()), shortLabel(top), topUrl);
    try {
        QCoro::Task<> posting = backend->post(reminder);
        co_await std::move(posting);
    } catch (const std::exception &) {
        // A reminder the desktop refuses is simply not shown.
    }
}

// -- capture ----------------------------------------------------------------------------

void TolvarStore::captureFromClipboard()
{
    const QString text = Text::trimmed(m_env.clipboard->text().value_or(QString()));
    if (text.isEmpty()) {
        setStatusMessage(FindTexts::clipboardEmpty());
        return;
    }
    for (const Find &known : std::as_const(m_cachedFinds)) {
        if (Text::trimmed(known.rawValue) != text)
            continue;
        // Back onto the open list, due again by its capture date.
        Find raised = known;
        if (Find::isFinished(raised.status))
            raised.status = Find::Status::Reviewed;
        raised.reviewAt.reset();
        reloadFindsAfter(m_findStore->insert(raised), FindTexts::alreadyKnown(shortLabel(raised)));
        return;
    }
    Find find;
    find.id = QUuid::createUuid();
    find.capturedAt = m_env.clock->now();
    find.source = QStringLiteral("clipboard");
    find.rawValue = text;
    find.kind = Find::detectKind(text);
    runCaptureNew(find);
}

QCoro::Task<> TolvarStore::runCaptureNew(Find find)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    QCoro::Task<> storing = reloadFindsAfter(m_findStore->insert(find), FindTexts::capturedAnalysing());
    co_await std::move(storing);
    if (!self)
        co_return;
    // Enriched and stored again, as a stored find is analysed anew.
    QCoro::Task<> analysing = runReanalyze(std::move(find));
    co_await std::move(analysing);
    if (!self)
        co_return;
    passEnded();
}

// -- actions on one find ------------------------------------------------------------

void TolvarStore::copyFindLink(const QUuid &id)
{
    const Find *find = cachedFind(id);
    if (!find)
        return;
    m_env.clipboard->setText(find->rawValue);
    setStatusMessage(FindTexts::linkCopied());
}

void TolvarStore::openFind(const QUuid &id)
{
    const Find *find = cachedFind(id);
    if (!find)
        return;
    if (const std::optional<QUrl> url = webUrl(*find)) {
        m_env.urlOpener->open(*url);
        return;
    }
    m_env.clipboard->setText(find->rawValue);
    setStatusMessage(FindTexts::copiedToClipboard());
}

void TolvarStore::snoozeFind(const QUuid &id)
{
    const Find *find = cachedFind(id);
    if (!find)
        return;
    // Only the fields this action sets, on the find as stored now: what an
    // enrichment wrote meanwhile stays, and a deleted find is not revived.
    const QDateTime reviewAt = m_env.clock->now().addSecs(kSnoozeSeconds);
    reloadFindsAfter(withoutResult(m_findStore->update(id,
                                                       [reviewAt](Find &later) {
                                                           later.reviewAt = reviewAt;
                                                           if (later.status == Find::Status::New)
                                                               later.status = Find::Status::Reviewed;
                                                       })),
                     FindTexts::snoozed());
}

void TolvarStore::markFindDone(const QUuid &id)
{
    const Find *find = cachedFind(id);
    if (!find)
        return;
    reloadFindsAfter(
        withoutResult(m_findStore->update(id, [](Find &done) { done.status = Find::Status::Used; })),
        FindTexts::markedDone(shortLabel(*find)));
}

void TolvarStore::deleteFind(const QUuid &id)
{
    reloadFindsAfter(m_findStore->remove(id), FindTexts::deleted());
}

QCoro::Task<> TolvarStore::reloadFindsAfter(QCoro::Task<> write, QString statusLine)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    co_await std::move(write);
    if (!self)
        co_return;
    QCoro::Task<> loading = loadFinds();
    co_await std::move(loading);
    if (!self)
        co_return;
    setStatusMessage(statusLine);
    passEnded();
}

// -- start-up ----------------------------------------------------------------------

QCoro::Task<> TolvarStore::runStartup()
{
    passStarted();
    QPointer<TolvarStore> self(this);
    // Runs once the constructor has returned, as its own turn of the loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return;
    QCoro::Task<> loading = loadFinds();
    co_await std::move(loading);
    if (!self)
        co_return;
    QCoro::Task<> reminding = notifyDueFinds();
    co_await std::move(reminding);
    if (!self)
        co_return;
    // Returns at once; the index is filled when its rebuild is done.
    rebuildCapabilityIndex();
    passEnded();
}

} // namespace tolvar
