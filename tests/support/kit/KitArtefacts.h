#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace tolvar::testing {

// Where the kit's view tests leave their screenshots for a look by eye:
// "artefacts" beside the test's binary, in the build folder.
inline QString kitArtefact(const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artefacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

} // namespace tolvar::testing
