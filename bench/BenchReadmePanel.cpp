// The README panel over a generated README of about 2 MB (30 000 lines of
// headings, bullets, paragraphs with links and code fences), built and laid
// out at 856 points offscreen: the time to its first paint, the time until
// all of it is in, and the longest turn of the event loop on the way; beside
// it the plain Markdown parse of the whole text. Prints the times and the
// process's peak memory; it never judges a figure, and exits 0 when it ran.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cstdio>

#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "PaintWatch.h"
#include "Portfolio.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitDashboard.h"
#include "Views/Cockpit/CockpitModel.h"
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

// What the user waits for: a cockpit over a project with a full report and
// a README of about 1 MiB, on screen, and a click on "Technik": the time
// until the README is first painted, and the longest event on the way.
void throughTheCockpit(const QString &readme)
{
    QTemporaryDir home;
    for (const char *dir : {"home", "config", "data"})
        QDir(home.path()).mkpath(QString::fromLatin1(dir));
    qputenv("HOME", home.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    const QString folder = home.filePath(QStringLiteral("home/Projekte/tool"));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/README.md"));
    const QByteArray bytes = readme.toUtf8().left(1024 * 1024);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return;
    file.close();
    bench::Prose prose(7);
    TolvarData data;
    data.projectPath = folder;
    data.git.isRepo = true;
    data.git.staleDays = 40;
    data.report = bench::fullReport(prose, 8);
    TolvarStore::FolderCache project{QUuid::createUuid(), QStringLiteral("tool"), folder, data};
    TolvarStore store(StoreEnvironment::headless());
    for (int round = 1; round <= 2; ++round) {
        // A fresh cockpit each time, as every opening of the window gives.
        DashboardView view(store, project, {});
        view.resize(900, 700);
        view.show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QPushButton *technik = nullptr;
        for (QPushButton *button : view.findChildren<QPushButton *>()) {
            if (button->text() == CockpitModel::label(CockpitModel::DetailTab::Technik))
                technik = button;
        }
        if (!technik) {
            line(QStringLiteral("bench readme panel, cockpit: no Technik tab"));
            return;
        }
        PaintWatch page("technikTab");
        PaintWatch paints("tolvar::ReadmeMarkdown");
        qint64 pagePainted = -1;
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(technik, Qt::LeftButton, {}, technik->rect().center());
        const qint64 clicked = timer.elapsed();
        qint64 longestTurn = clicked;
        while (!paints.painted() && timer.elapsed() < 30000) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestTurn = std::max(longestTurn, turn.elapsed());
            if (pagePainted < 0 && page.painted())
                pagePainted = timer.elapsed();
            // The README stands at the end of the page: once the page shows,
            // the reader turns the wheel down to it, on as the page grows.
            if (pagePainted >= 0) {
                for (QScrollArea *each : view.findChildren<QScrollArea *>(QStringLiteral("cockpitScroll"))) {
                    if (!each->isVisible())
                        continue;
                    const QPointF at = QRectF(each->viewport()->rect()).center();
                    QWheelEvent wheel(at, each->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -1200),
                                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(each->viewport(), &wheel);
                }
            }
        }
        line(QStringLiteral("bench readme panel, cockpit round %1: click on Technik until the %2 KB README is painted "
                            "%3 ms (page painted at %7 ms, the click itself %4 ms, longest turn %5 ms)%6")
                 .arg(round)
                 .arg(bytes.size() / 1024)
                 .arg(timer.elapsed())
                 .arg(clicked)
                 .arg(longestTurn)
                 .arg(paints.painted() ? QString() : QStringLiteral(", never painted"))
                 .arg(pagePainted));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString text = generatedReadme();
    const qint64 bytes = text.toUtf8().size();
    line(QStringLiteral("bench readme panel: %1 lines, %2 KB, %3 blocks, at %4 px")
             .arg(kLines)
             .arg(bytes / 1024)
             .arg(ReadmeMarkdown::split(text).size())
             .arg(kWidth));

    // The plain way: the whole text through the Markdown parser at once
    // and laid out, nothing of the line rules.
    {
        QElapsedTimer plain;
        plain.start();
        QTextDocument document;
        document.setMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                                   | QTextDocument::MarkdownNoHTML));
        const qint64 parsed = plain.elapsed();
        document.setTextWidth(kWidth);
        const qreal height = document.size().height();
        line(QStringLiteral("bench readme panel: plain setMarkdown parsed %1 ms, laid out %2 ms (%3 px)")
                 .arg(parsed)
                 .arg(plain.elapsed() - parsed)
                 .arg(qRound(height)));
    }

    // The panel as the tab shows it: built, laid out at the width and
    // painted once (the first paint), then the rest of a long README turn
    // by turn; the longest turn is what holds the loop up.
    // In a scroll area of the cockpit's size, as the technical tab holds it.
    QScrollArea window;
    window.setWidgetResizable(true);
    window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.resize(kWidth, 700);
    QElapsedTimer timer;
    timer.start();
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *panel = new ReadmePanel(text);
    column->addWidget(panel);
    column->addStretch(1);
    const qint64 built = timer.elapsed();
    window.setWidget(page);
    window.show();
    QCoreApplication::processEvents();
    QImage frame(QSize(kWidth, 700), QImage::Format_ARGB32_Premultiplied);
    window.render(&frame);
    const qint64 firstPaint = timer.elapsed();
    qint64 longestTurn = 0;
    int turns = 0;
    while (!panel->markdown()->isComplete()) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestTurn = std::max(longestTurn, turn.elapsed());
        ++turns;
    }
    QCoreApplication::processEvents();
    const int height = page->height();
    const qint64 whole = timer.elapsed();
    line(QStringLiteral("bench readme panel: built %1 ms, first paint %2 ms, whole %3 ms in %4 more turns "
                        "(longest %5 ms), %6 px tall, peak %7 MB")
             .arg(built)
             .arg(firstPaint)
             .arg(whole)
             .arg(turns)
             .arg(longestTurn)
             .arg(height)
             .arg(peakMegabytes()));
    throughTheCockpit(text);
    return 0;
}
