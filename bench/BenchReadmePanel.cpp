// The README panel over a generated README of about 2 MB (30 000 lines of
// headings, bullets, paragraphs with links and code fences), built and laid
// out at 856 points offscreen. Prints the time and the process's peak
// memory; it never judges a figure, and exits 0 when it ran.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLayout>

#include <cstdio>

#include "Views/Cockpit/ReadmePanel.h"

namespace {

using namespace tolvar;

constexpr int kLines = 30000;
constexpr int kWidth = 856;

void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

qint64 peakMegabytes()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &row : file.readAll().split('\n')) {
        if (row.startsWith("VmHWM:"))
            return row.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

// Lines of about 70 characters, in a repeating mix a real README has.
QString generatedReadme()
{
    QString text;
    text.reserve(kLines * 72);
    const QString filler = QStringLiteral("Damit der Export auch große Projekte übersteht, liest er in Stücken");
    for (int i = 0; i < kLines; ++i) {
        switch (i % 20) {
        case 0:
            text += QStringLiteral("# Abschnitt %1 — Überblick und Ziele des Moduls\n").arg(i);
            break;
        case 1:
        case 10:
            text += QStringLiteral("## Teil %1: Aufbau, Einrichtung und erste Schritte\n").arg(i);
            break;
        case 2:
            text += QStringLiteral("### Schritt %1 mit **fetten** und *kursiven* Wörtern\n").arg(i);
            break;
        case 3:
        case 4:
        case 5:
            text += QStringLiteral("- Punkt %1 mit `code`, einem [Link](https://example.org/%1) und ~~alt~~\n").arg(i);
            break;
        case 12:
            text += QStringLiteral("```\n");
            break;
        case 13:
        case 14:
        case 15:
            text += QStringLiteral("    let value_%1 = compute(input, options).expect(\"ok\"); // Zeile\n").arg(i);
            break;
        case 16:
            text += QStringLiteral("```\n");
            break;
        default:
            text += filler + QStringLiteral(" %1, siehe [Doku](https://example.org/doc/%1).\n").arg(i);
            break;
        }
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString text = generatedReadme();
    const qint64 bytes = text.toUtf8().size();
    QElapsedTimer timer;
    timer.start();
    ReadmePanel panel(text);
    const qint64 built = timer.elapsed();
    panel.setFixedWidth(kWidth);
    const int height = panel.layout()->totalHeightForWidth(kWidth);
    panel.resize(kWidth, height);
    panel.layout()->activate();
    const qint64 laidOut = timer.elapsed();
    line(QStringLiteral("bench readme panel: %1 lines, %2 KB, %3 blocks, %4 px tall at %5 px")
             .arg(kLines)
             .arg(bytes / 1024)
             .arg(ReadmeMarkdown::split(text).size())
             .arg(height)
             .arg(kWidth));
    line(QStringLiteral("bench readme panel: built %1 ms, laid out %2 ms, peak %3 MB")
             .arg(built)
             .arg(laidOut - built)
             .arg(peakMegabytes()));
    return 0;
}
