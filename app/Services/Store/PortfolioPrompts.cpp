/*
 * Assembles the German prompts for questions about several projects at once. Each function
 * collects its lines in a list, puts the caller's lines in the middle and joins everything at the
 * end, so an empty string in the list becomes a blank line. Nothing is escaped or shortened: names
 * and visions enter the prompt as the caller formatted them. Two of the prompts ask for bare JSON,
 * and the keys and type words written there have to agree with whatever decodes the answer.
 */
#include "Services/Store/PortfolioPrompts.h"

namespace tolvar::PortfolioPrompts {

QString question(const QString &question, const QString &context)
{
    // The context is one entry even when it holds many lines. If it is empty, its entry stays as a
    // blank line, so two blank lines follow the heading.
    const QStringList lines{
        QStringLiteral("Du bist Tolvar und kennst das Projekt-Portfolio des Users. Beantworte die Frage NUR anhand "
                       "der Treffer unten; nenne die konkreten Projekte und wie sie es gelöst haben. Passt nichts, "
                       "sag es ehrlich."),
        QString(),
        QStringLiteral("Frage: ") + question,
        QString(),
        QStringLiteral("Relevante Capabilities (Projekt: Capability — Detail):"),
        context,
        QString(),
        QStringLiteral("Antworte knapp auf Deutsch, mit den Projekt-Namen als Zeiger."),
    };
    return lines.join(QLatin1Char('\n'));
}

QString resonanceClusters(const QStringList &projectLines)
{
    // Only three relations are offered here, because projects without a relation are to be left
    // out of the answer altogether.
    QStringList lines{
        QStringLiteral("Du bist Tolvar und siehst hier ALLE Projekte eines Users mit ihrer Kurz-Vision. Die meisten "
                       "sind unabhängig voneinander. Finde NUR Gruppen mit einer echten, konkreten Beziehung: "
                       "mehrere Anläufe derselben Idee (duplikat), eine Idee/Arbeit, die in ein anderes Projekt "
                       "gehört (merge), oder geteilte Substanz, die man gemeinsam nutzen sollte (synergie). Sei "
                       "streng: im Zweifel KEINE Gruppe melden. Maximal 8 Gruppen, die stärksten zuerst."),
        QString(),
        QStringLiteral("Projekte:"),
    };
    // With an empty list the heading "Projekte:" is followed directly by the blank line and the
    // JSON instruction.
    lines += projectLines;
    lines += QStringList{
        QString(),
        QStringLiteral("Gib NUR dieses JSON zurück (kein Markdown, keine Erklärung):"),
        QStringLiteral(R"({"clusters":[{"projekte":["<exakter Name>","<exakter Name>"],"typ":"duplikat|merge|synergie","begruendung":"<1-2 Sätze Deutsch>","empfehlung":"<eine konkrete Aktion Deutsch>","merge_ziel":"<Projektname oder null>"}]})"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString clusterVerdict(int similarityPercent, const QStringList &memberLines)
{
    // The caller passes a whole percentage, not a fraction: 82 gives "(max. Ähnlichkeit 82%):",
    // whereas a similarity of 0.82 would have to be scaled first.
    QStringList lines{
        QStringLiteral("Du bist Tolvar und kennst das Projekt-Portfolio des Users. Diese Projekte sind sich "
                       "semantisch auffällig ähnlich (max. Ähnlichkeit ")
            + QString::number(similarityPercent) + QStringLiteral("%):"),
        QString(),
    };
    lines += memberLines;
    // Unlike the grouping prompt, this one also allows "unabhaengig": the group is already given,
    // so the answer needs a way to reject it. The object is a single verdict rather than a list,
    // and "begruendung" and "empfehlung" are the same names that mergePlan() reads from a
    // ResonanceVerdict.
    lines += QStringList{
        QString(),
        QStringLiteral("Beurteile die Beziehung ehrlich: echtes Duplikat (zwei Versuche derselben Idee)? Gehört eine "
                       "Idee/Arbeit in ein anderes Projekt (merge)? Teilen sie nur Techniken (synergie)? Oder "
                       "unabhängig trotz Ähnlichkeit (unabhaengig)?"),
        QStringLiteral("Gib NUR dieses JSON zurück (kein Markdown, keine Erklärung):"),
        QStringLiteral(R"({"typ":"duplikat|merge|synergie|unabhaengig","begruendung":"<1-2 Sätze Deutsch>","empfehlung":"<eine konkrete Aktion Deutsch>","merge_ziel":"<Projektname oder null>"})"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString mergePlan(const QStringList &memberLines, const std::optional<ResonanceVerdict> &verdict)
{
    QStringList lines{QStringLiteral("Du bist Tolvar. Diese Projekte sind Duplikate/Merge-Kandidaten:")};
    lines += memberLines;
    // The verdict fills exactly one line. Without one, an empty line takes its place, and together
    // with the blank that follows, two empty lines separate the members from the task.
    if (verdict)
        lines.append(QStringLiteral("Bisheriges Urteil: ") + verdict->begruendung + QStringLiteral(" Empfehlung: ")
                     + verdict->empfehlung);
    else
        lines.append(QString());
    lines += QStringList{
        QString(),
        QStringLiteral("Erstelle einen konkreten Merge-Plan als nummerierte Liste (3–6 Schritte, Deutsch, je 1 "
                       "Zeile): was wird in welches Projekt übernommen, was kann gelöscht/eingestellt werden, und "
                       "was ist der sinnvolle erste Schritt heute. Keine Einleitung, nur die Liste."),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace tolvar::PortfolioPrompts
