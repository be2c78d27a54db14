#include "Services/StoreTexts.h"

#include "Models/Text.h"

namespace tolvar::StoreTexts {

QString ready()
{
    return QStringLiteral("Bereit");
}

QString scanCancelled()
{
    return QStringLiteral("Scan abgebrochen");
}

QString gitScanStarted(int total)
{
    // Three full stops, not the ellipsis character.
    return QStringLiteral("🔍 Git: ") + QString::number(total)
           + QStringLiteral(" lokale Projekte (GitHub-Repos werden nicht gescannt)...");
}

QString gitScanProgress(int completed, int total)
{
    return QStringLiteral("🔍 Git: ") + QString::number(completed) + QLatin1Char('/') + QString::number(total)
           + QStringLiteral(" lokal");
}

QString gitScanFinished(int completed, int total)
{
    return QStringLiteral("✅ Git: ") + QString::number(completed) + QLatin1Char('/') + QString::number(total);
}

QString projectFailed(const QString &projectName, const QString &error)
{
    return QStringLiteral("⚠️ ") + projectName + QStringLiteral(": ") + Text::graphemePrefix(error, 40);
}

} // namespace tolvar::StoreTexts
