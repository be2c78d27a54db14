/*
 * Defines the fixed key lists of the scored dimensions, six keys in each. The lists are built
 * during static initialisation, so initialisers of globals in other source files must not rely on
 * them.
 */
#include "Models/AnalysisRecords.h"

namespace tolvar {

// The order carries meaning: moving a key changes the display and which dimension weakest() picks
// on a tie.
const QStringList DimensionScore::standardKeys{
    QStringLiteral("funktion"), QStringLiteral("code"),   QStringLiteral("tests"),
    QStringLiteral("doku"),     QStringLiteral("design"), QStringLiteral("release"),
};

const QStringList PotentialAssessment::ideeKeys{
    QStringLiteral("originalitaet"), QStringLiteral("klarheit"), QStringLiteral("umsetzbarkeit"),
    QStringLiteral("begeisterung"),  QStringLiteral("timing"),   QStringLiteral("skalierbarkeit"),
};

const QStringList PotentialAssessment::problemKeys{
    QStringLiteral("schmerz"),              QStringLiteral("haeufigkeit"),   QStringLiteral("zielgruppe"),
    QStringLiteral("zahlungsbereitschaft"), QStringLiteral("alternativlos"), QStringLiteral("dringlichkeit"),
};

const QStringList PotentialAssessment::businessKeys{
    QStringLiteral("monetarisierung"), QStringLiteral("marktgroesse"), QStringLiteral("wettbewerb"),
    QStringLiteral("vertrieb"),        QStringLiteral("moat"),         QStringLiteral("kosten"),
};

const QStringList PotentialAssessment::architekturKeys{
    QStringLiteral("kopplung"),     QStringLiteral("kohaesion"),   QStringLiteral("schichtung"),
    QStringLiteral("komplexitaet"), QStringLiteral("testbarkeit"), QStringLiteral("konsistenz"),
};

// Higher is better here too, so a high value for "slop", "redundanz" or "drift" stands for little
// of it.
const QStringList ImplementationAudit::keys{
    QStringLiteral("slop"),      QStringLiteral("umfang"),    QStringLiteral("wartbarkeit"),
    QStringLiteral("qualitaet"), QStringLiteral("redundanz"), QStringLiteral("drift"),
};

} // namespace tolvar
