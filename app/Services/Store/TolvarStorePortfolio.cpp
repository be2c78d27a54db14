// Views over the whole portfolio built from the cached records: the brief
// of the best scored projects that agent prompts carry, the projects that
// came back to life, and the one-line essence of a project.

#include "Services/Store/TolvarStore.h"

#include <algorithm>

#include "Models/Text.h"

namespace tolvar {

namespace {

// Projects the brief names at most, and how much of each note it keeps.
constexpr qsizetype kBriefProjects = 20;
constexpr qsizetype kBriefNoteCharacters = 120;
// A revival counts while the last commit is at most this many days old.
constexpr qint64 kRekindledStaleDays = 30;

// The agent's note: the score card's, else the report's.
std::optional<QString> noteOf(const TolvarData &record)
{
    if (record.scoring.aiNote)
        return record.scoring.aiNote;
    if (record.report)
        return record.report->aiNote;
    return std::nullopt;
}

std::optional<QString> visionOf(const TolvarData &record)
{
    return record.report ? record.report->vision : std::nullopt;
}

qint64 impactOf(const TolvarData &record)
{
    const std::optional<ReEntryReport> &report = record.report;
    for (const std::optional<qint64> &candidate :
         {record.scoring.impact, report ? report->impact : std::nullopt, record.scoring.overallGemScore,
          report ? report->overallGemScore : std::nullopt}) {
        if (candidate)
            return *candidate;
    }
    return 0;
}

} // namespace

QString TolvarStore::portfolioBrief() const
{
    struct Scored {
        const FolderCache *folder;
        qint64 gem;
    };
    QList<Scored> scored;
    for (const FolderCache &folder : m_cachedFolders) {
        if (const std::optional<qint64> gem = folder.gemScore())
            scored.append({&folder, *gem});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) { return a.gem > b.gem; });

    QStringList lines;
    for (const Scored &entry : scored.mid(0, kBriefProjects)) {
        const TolvarData &record = *entry.folder->data;
        const QString note = noteOf(record).value_or(visionOf(record).value_or(QString()));
        lines.append(QStringLiteral("- ") + entry.folder->displayName + QStringLiteral(" — ")
                     + Text::graphemePrefix(note, kBriefNoteCharacters) + QStringLiteral(" — impact ")
                     + QString::number(impactOf(record)));
    }
    return lines.join(QLatin1Char('\n'));
}

QList<TolvarStore::FolderCache> TolvarStore::rekindledProjects() const
{
    QList<FolderCache> revived;
    for (const FolderCache &folder : m_cachedFolders) {
        if (!folder.data || !folder.data->rekindledAt || folder.data->retired.value_or(false))
            continue;
        const std::optional<qint64> &stale = folder.data->git.staleDays;
        if (stale && *stale <= kRekindledStaleDays)
            revived.append(folder);
    }
    // By the stored text of the date, latest first; for the record's one
    // form (UTC, whole seconds, Z) that is also the order in time.
    const auto text = [](const FolderCache &folder) { return RecordTime::encode(*folder.data->rekindledAt).toString(); };
    std::stable_sort(revived.begin(), revived.end(),
                     [&text](const FolderCache &a, const FolderCache &b) { return text(a) > text(b); });
    return revived;
}

QString TolvarStore::projectEssence(const FolderCache &folder)
{
    QStringList parts{folder.displayName};
    if (folder.data) {
        parts.append(noteOf(*folder.data).value_or(QString()));
        parts.append(visionOf(*folder.data).value_or(QString()));
    }
    parts.removeIf([](const QString &part) { return part.isEmpty(); });
    return parts.join(QStringLiteral(". "));
}

} // namespace tolvar
