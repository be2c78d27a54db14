/*
 * Supplies the wording of the finds window and its cards, mostly as fixed literals. A few
 * functions put a number, a query or a project name into the text, two choose their wording by
 * whether the find has a title, and capturedDate() alone depends on the user's locale.
 */
#include "Views/Finds/FindsTexts.h"

#include <QLocale>
#include <QRegularExpression>

namespace tolvar::FindsTexts {

QString windowTitle()
{
    return QStringLiteral("Strobian — Fundstücke");
}

QString searchPlaceholder()
{
    return QStringLiteral("Titel, Inhalt, Projekt…");
}

QString clearSearch()
{
    return QStringLiteral("Suche löschen");
}

QString count(int total)
{
    return QString::number(total) + QStringLiteral(" Fundstücke");
}

QString captureButton()
{
    return QStringLiteral("Merken (Clipboard)");
}

QString captureTip()
{
    return QStringLiteral("Den aktuellen Clipboard-Inhalt merken (Super+⇧M) — Dubletten werden zusammengeführt");
}

QString emptyTitle()
{
    return QStringLiteral("Noch keine Fundstücke");
}

QString emptyDescription()
{
    return QStringLiteral("Kopiere einen Link, ein Tool oder einen Schnipsel und drücke Super+⇧M — Strobian merkt es "
                          "sich, erklärt es und verknüpft es mit deinen Projekten.");
}

QString emptyButton()
{
    return QStringLiteral("Clipboard merken");
}

QString nothingTitle()
{
    return QStringLiteral("Nichts hier");
}

QString nothingSubtitle(const QString &queryOrFilter)
{
    // The text is inserted as it comes, between German quotation marks.
    return QStringLiteral("Kein Fundstück passt zu „") + queryOrFilter + QStringLiteral("“.");
}

QString cardTitle(const Find &find)
{
    // Only the presence of a title counts: one that is present but empty gives the sparkle alone,
    // not the raw value.
    if (find.title)
        return QStringLiteral("✨ ") + *find.title;
    return find.rawValue;
}

QString dueBadge()
{
    return QStringLiteral("fällig");
}

QString whatForLine(const QString &whatFor)
{
    return QStringLiteral("→ ") + whatFor;
}

QString relatedChip(const QString &project)
{
    return QStringLiteral("🔗 ") + project;
}

QString capturedDate(const QDateTime &when)
{
    // The locale's long date without its weekday, month abbreviated
    // ("27. Dez. 2026"), like the platform's abbreviated date style.
    QString pattern = QLocale().dateFormat(QLocale::LongFormat);
    // Four d's stand for the full weekday name, while the day of the month has one or two and is
    // left alone. "dddd, d. MMMM yyyy" becomes "d. MMMM yyyy", then "d. MMM yyyy" below. Being
    // static, the expression is built once.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    pattern.remove(weekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // The date is taken after the change to local time: 23:30 UTC is already the next day at
    // UTC+1. Trimming removes the space left where a locale puts the weekday last.
    return QLocale().toString(when.toLocalTime().date(), pattern.trimmed());
}

QString copyButton()
{
    return QStringLiteral("Kopieren");
}

QString copyTip()
{
    return QStringLiteral("Inhalt zurück ins Clipboard kopieren");
}

QString menuOpen()
{
    return QStringLiteral("Öffnen");
}

QString menuAnalyze(const Find &find)
{
    return find.title ? QStringLiteral("Neu analysieren") : QStringLiteral("Analysieren");
}

QString menuSnooze()
{
    return QStringLiteral("Später (7 Tage)");
}

QString menuDone()
{
    return QStringLiteral("Erledigt");
}

QString menuDelete()
{
    return QStringLiteral("Löschen");
}

} // namespace tolvar::FindsTexts
