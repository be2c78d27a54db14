#include "Probe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTextStream>

#include <cstdio>
#include <memory>

#include "Models/Json.h"
#include "Services/Core/TolvarLogger.h"
#include "Views/Kit/KeyboardHabits.h"

namespace probe {

namespace {
struct Area {
    QString usage;
    Handler handler;
};
QMap<QString, Area> &areas()
{
    static QMap<QString, Area> map;
    return map;
}
} // namespace

Registrar::Registrar(const char *area, const char *usage, Handler handler)
{
    areas().insert(QString::fromUtf8(area), Area{QString::fromUtf8(usage), std::move(handler)});
}

namespace {
QMap<QString, Decoder> &decodeKinds()
{
    static QMap<QString, Decoder> map;
    return map;
}

int decodeArea(const QStringList &args)
{
    if (args.size() != 1 || !decodeKinds().contains(args.first()))
        return usageError(QStringLiteral("tolvar-probe decode KIND (KIND: %1)").arg(decodeKinds().keys().join(QStringLiteral(", "))));
    const auto value = decodeKinds().value(args.first())(readStdin());
    if (value)
        printJson(*value);
    else
        printNone();
    return Ok;
}

const Registrar decodeRegistrar("decode", "decode KIND  (stdin: JSON)", [](const QStringList &args) { return decodeArea(args); });
} // namespace

DecodeKind::DecodeKind(const char *kind, Decoder decoder)
{
    decodeKinds().insert(QString::fromUtf8(kind), std::move(decoder));
}

int usageError(const QString &message)
{
    QTextStream(stderr) << "usage: " << message << "\n";
    return BadUsage;
}

int failure(const QString &message)
{
    QTextStream(stderr) << message << "\n";
    return Failed;
}

void printJson(const QJsonValue &value)
{
    const QByteArray text = tolvar::json::compactText(value);
    fwrite(text.constData(), 1, size_t(text.size()), stdout);
    fputc('\n', stdout);
}

void printNone()
{
    fputs("none\n", stdout);
}

void printRaw(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

QByteArray readStdin()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

} // namespace probe

int main(int argc, char *argv[])
{
    // The `ui` and `bridge` areas and the kit's window verbs build widgets
    // and need a GUI application; they draw offscreen unless a platform is
    // chosen. Every other area stays headless.
    const bool kitWidgets = argc > 2 && qstrcmp(argv[1], "kit") == 0
        && (qstrcmp(argv[2], "screenshot") == 0 || qstrcmp(argv[2], "screens") == 0);
    const bool ui = argc > 1 && (qstrcmp(argv[1], "ui") == 0 || qstrcmp(argv[1], "bridge") == 0 || kitWidgets);
    if (ui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The probe's words are its own: Qt sees only the program name, so an
    // option such as --session (Qt's X11 session option) or -style never
    // takes a word away from a verb, and every option acts where it stands.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    int qtArgc = 1;
    std::unique_ptr<QCoreApplication> application =
        ui ? std::make_unique<QApplication>(qtArgc, argv) : std::make_unique<QCoreApplication>(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tolvar"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvar"));
    // Windows answer keys as in the app.
    if (ui)
        tolvar::KeyboardHabits::install();

    int code = probe::BadUsage;
    if (args.isEmpty() || !probe::areas().contains(args.first())) {
        QTextStream err(stderr);
        err << "usage: tolvar-probe AREA VERB [ARGS]\n";
        for (const auto &area : probe::areas())
            err << "  " << area.usage << "\n";
    } else {
        const QString area = args.takeFirst();
        try {
            code = probe::areas().value(area).handler(args);
        } catch (const std::exception &e) {
            code = probe::failure(QString::fromUtf8(e.what()));
        }
    }
    fflush(stdout);
    tolvar::TolvarLogger::flush();
    return code;
}
