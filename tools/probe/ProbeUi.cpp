// Area `ui`: windows and views of the app, built offscreen on a store of the
// environment. `shot NAME OUT.png` saves a picture of one of them, `dump NAME`
// prints the texts it shows, top to bottom, as one JSON list, and `check
// NAME [--font PT] [--dark fusion|qt6ct]` runs the layout check over it at
// that desktop font and palette and prints what it finds.

#include "Probe.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QWidget>

#include <QPainter>

#include <utility>

#include "ProbeUiDrive.h"
#include "Views/Check/LayoutCheck.h"
#include "Views/Check/PaintedContrast.h"
#include "Services/Core/Clock.h"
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
    return QStringLiteral("ui shot NAME OUT.png | ui dump NAME | ui check NAME [--font PT] [--dark fusion|qt6ct] (NAME: %1)")
        .arg(shotKinds().keys().join(QStringLiteral(", ")));
}

// The kind's store: on the environment's files, on the clock of "--now"
// when the options name one (taken out of them).
std::unique_ptr<tolvar::TolvarStore> makeStore()
{
    std::optional<QDateTime> now;
    if (!ui::takeNow(options(), now))
        return nullptr;
    auto store = std::make_unique<tolvar::TolvarStore>(
        now ? tolvar::StoreEnvironment::headless(std::make_shared<tolvar::ManualClock>(*now))
            : tolvar::StoreEnvironment::headless());
    ui::attach(*store);
    return store;
}

int buildFailed()
{
    return failure(ui::failureText().value_or(QStringLiteral("nothing to show")));
}

void settleShown(tolvar::TolvarStore &store)
{
    // Let layouts settle and deferred refreshes run before the output.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    ui::settle(store);
}

int dump(const QString &name)
{
    std::unique_ptr<tolvar::TolvarStore> store = makeStore();
    if (!store)
        return usageError(usage());
    std::unique_ptr<QWidget> widget = shotKinds().value(name)(*store);
    if (!widget)
        return buildFailed();
    widget->show();
    settleShown(*store);
    if (dumpKinds().contains(name))
        printJson(dumpKinds().value(name)(*widget));
    else
        printJson(QJsonArray::fromStringList(tolvar::PanelPieces::visibleTexts(widget.get())));
    return Ok;
}

// Takes "--font PT" and "--dark fusion|qt6ct" out of the options and sets
// the application's font and palette as a desktop with them would; false
// on a word it does not know.
bool takeDesktop(QStringList &words)
{
    for (qsizetype i = 0; i + 1 < words.size();) {
        const QString key = words.at(i);
        const QString value = words.at(i + 1);
        if (key == QLatin1String("--font")) {
            bool ok = false;
            const qreal points = value.toDouble(&ok);
            if (!ok || points < 4 || points > 72)
                return false;
            QFont font = QApplication::font();
            font.setPointSizeF(points);
            QApplication::setFont(font);
        } else if (key == QLatin1String("--dark")) {
            if (value == QLatin1String("fusion"))
                QApplication::setPalette(tolvar::uicheck::fusionDarkPalette());
            else if (value == QLatin1String("qt6ct"))
                QApplication::setPalette(tolvar::uicheck::darkSchemePalette());
            else
                return false;
        } else {
            ++i;
            continue;
        }
        words.remove(i, 2);
    }
    return true;
}

int check(const QString &name)
{
    if (!takeDesktop(options()))
        return usageError(usage());
    std::unique_ptr<tolvar::TolvarStore> store = makeStore();
    if (!store)
        return usageError(usage());
    std::unique_ptr<QWidget> widget = shotKinds().value(name)(*store);
    if (!widget)
        return buildFailed();
    widget->show();
    settleShown(*store);
    QJsonArray findings;
    for (const tolvar::uicheck::Finding &finding : tolvar::uicheck::LayoutCheck::findings(*widget, widget->size()))
        findings.append(QJsonObject{{QStringLiteral("widget"), finding.widget},
                                    {QStringLiteral("text"), finding.text},
                                    {QStringLiteral("rule"), finding.rule},
                                    {QStringLiteral("detail"), finding.detail}});
    printJson(QJsonObject{{QStringLiteral("findings"), findings}});
    return Ok;
}

// The window with the popups open over it (menus, a legend) and the
// dialogs it shows as sheets, as the user sees them; the picture grows to
// hold a sheet larger than its window.
QPixmap pictureOf(QWidget &widget)
{
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
    QList<QWidget *> over;
    QRect bounds(QPoint(0, 0), widget.size());
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top == &widget || !top->isVisible())
            continue;
        const bool sheet = top->windowType() == Qt::Dialog && top->parentWidget() && top->parentWidget()->window() == &widget;
        if (top->windowType() != Qt::Popup && !sheet)
            continue;
        over.append(top);
        if (sheet)
            bounds |= QRect(top->mapToGlobal(QPoint(0, 0)) - origin, top->size());
    }
    const QPixmap own = widget.grab();
    QPixmap picture(bounds.size() * own.devicePixelRatio());
    picture.setDevicePixelRatio(own.devicePixelRatio());
    picture.fill(widget.palette().color(QPalette::Window).darker(115));
    QPainter painter(&picture);
    painter.translate(-bounds.topLeft());
    painter.drawPixmap(QPoint(0, 0), own);
    for (QWidget *top : over) {
        const QPoint at = top->mapToGlobal(QPoint(0, 0)) - origin;
        painter.drawPixmap(at, top->grab());
        if (top->windowType() == Qt::Dialog) {
            painter.setPen(widget.palette().color(QPalette::Mid));
            painter.drawRect(QRect(at, top->size()).adjusted(0, 0, -1, -1));
        }
    }
    painter.end();
    return picture;
}

int uiArea(const QStringList &args)
{
    if (args.size() >= 2 && args.at(0) == QLatin1String("dump") && shotKinds().contains(args.at(1))) {
        options() = args.mid(2);
        return dump(args.at(1));
    }
    if (args.size() >= 2 && args.at(0) == QLatin1String("check") && shotKinds().contains(args.at(1))) {
        options() = args.mid(2);
        return check(args.at(1));
    }
    if (args.size() < 3 || args.at(0) != QLatin1String("shot") || !shotKinds().contains(args.at(1)))
        return usageError(usage());
    options() = args.mid(3);
    std::unique_ptr<tolvar::TolvarStore> store = makeStore();
    if (!store)
        return usageError(usage());
    std::unique_ptr<QWidget> widget = shotKinds().value(args.at(1))(*store);
    if (!widget)
        return buildFailed();
    widget->show();
    settleShown(*store);
    const QPixmap picture = pictureOf(*widget);
    if (!picture.save(args.at(2), "PNG"))
        return failure(QStringLiteral("cannot write ") + args.at(2));
    printJson(QJsonObject{{QStringLiteral("path"), args.at(2)},
                          {QStringLiteral("width"), picture.width()},
                          {QStringLiteral("height"), picture.height()}});
    return Ok;
}

const Registrar uiRegistrar("ui", "ui shot NAME OUT.png | ui dump NAME | ui check NAME",
                            [](const QStringList &args) { return uiArea(args); });

} // namespace

const QStringList &viewOptions()
{
    return options();
}

std::unique_ptr<QWidget> buildShotKind(const QString &name, tolvar::TolvarStore &store)
{
    const auto found = shotKinds().constFind(name);
    if (found == shotKinds().constEnd())
        return nullptr;
    // The other kind builds with no options of its own.
    const QStringList own = std::exchange(options(), QStringList());
    std::unique_ptr<QWidget> window = (*found)(store);
    options() = own;
    return window;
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
