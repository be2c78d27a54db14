// Area `ui`: windows and views of the app, built offscreen on a store of the
// environment. `shot NAME OUT.png` saves a picture of one of them.

#include "Probe.h"

#include <QApplication>
#include <QJsonObject>
#include <QMap>
#include <QWidget>

#include "Services/StoreEnvironment.h"
#include "Services/TolvarLogger.h"
#include "Services/TolvarStore.h"

namespace probe {

namespace {

QMap<QString, ShotBuilder> &shotKinds()
{
    static QMap<QString, ShotBuilder> kinds;
    return kinds;
}

QString usage()
{
    return QStringLiteral("ui shot NAME OUT.png (NAME: %1)").arg(shotKinds().keys().join(QStringLiteral(", ")));
}

int uiArea(const QStringList &args)
{
    if (args.size() != 3 || args.at(0) != QLatin1String("shot") || !shotKinds().contains(args.at(1)))
        return usageError(usage());
    tolvar::TolvarStore store(tolvar::StoreEnvironment::headless());
    std::unique_ptr<QWidget> widget = shotKinds().value(args.at(1))(store);
    if (!widget)
        return failure(QStringLiteral("nothing to show"));
    widget->show();
    // Let layouts settle and deferred refreshes run before the picture.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const QPixmap picture = widget->grab();
    if (!picture.save(args.at(2), "PNG"))
        return failure(QStringLiteral("cannot write ") + args.at(2));
    printJson(QJsonObject{{QStringLiteral("path"), args.at(2)},
                          {QStringLiteral("width"), picture.width()},
                          {QStringLiteral("height"), picture.height()}});
    return Ok;
}

const Registrar uiRegistrar("ui", "ui shot NAME OUT.png", [](const QStringList &args) { return uiArea(args); });

} // namespace

ShotKind::ShotKind(const char *name, ShotBuilder builder)
{
    shotKinds().insert(QString::fromUtf8(name), std::move(builder));
}

} // namespace probe
