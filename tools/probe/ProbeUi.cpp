// Area `ui`: windows and views of the app, built offscreen on a store of the
// environment. `shot NAME OUT.png` saves a picture of one of them, `dump NAME`
// prints the texts it shows, top to bottom, as one JSON list.

#include "Probe.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QWidget>

#include "Services/Core/TolvarLogger.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Kit/PanelButton.h"

namespace probe {

namespace {

QMap<QString, ShotBuilder> &shotKinds()
{
    static QMap<QString, ShotBuilder> kinds;
    return kinds;
}

QMap<QString, Dumper> &dumpKinds()
{
    static QMap<QString, Dumper> kinds;
    return kinds;
}

QStringList &options()
{
    static QStringList words;
    return words;
}

QString usage()
{
    return QStringLiteral("ui shot NAME OUT.png | ui dump NAME (NAME: %1)")
        .arg(shotKinds().keys().join(QStringLiteral(", ")));
}

int dump(const QString &name)
{
    tolvar::TolvarStore store(tolvar::StoreEnvironment::headless());
    std::unique_ptr<QWidget> widget = shotKinds().value(name)(store);
    if (!widget)
        return failure(QStringLiteral("nothing to show"));
    widget->show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    if (dumpKinds().contains(name))
        printJson(dumpKinds().value(name)(*widget));
    else
        printJson(QJsonArray::fromStringList(tolvar::PanelPieces::visibleTexts(widget.get())));
    return Ok;
}

int uiArea(const QStringList &args)
{
    if (args.size() >= 2 && args.at(0) == QLatin1String("dump") && shotKinds().contains(args.at(1))) {
        options() = args.mid(2);
        return dump(args.at(1));
    }
    if (args.size() < 3 || args.at(0) != QLatin1String("shot") || !shotKinds().contains(args.at(1)))
        return usageError(usage());
    options() = args.mid(3);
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

const Registrar uiRegistrar("ui", "ui shot NAME OUT.png | ui dump NAME",
                            [](const QStringList &args) { return uiArea(args); });

} // namespace

const QStringList &viewOptions()
{
    return options();
}

DumpKind::DumpKind(const char *name, Dumper dumper)
{
    dumpKinds().insert(QString::fromUtf8(name), std::move(dumper));
}

ShotKind::ShotKind(const char *name, ShotBuilder builder)
{
    shotKinds().insert(QString::fromUtf8(name), std::move(builder));
}

} // namespace probe
