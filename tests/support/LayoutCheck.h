#pragma once

#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace tolvar::testing {

// Looks at a shown window as the user sees it and names every widget whose
// drawing is wrong:
// - a text that is cut: a word-wrapped label (or a ClampedLabel) lower than
//   the height its text needs at its width, a one-line label or a button
//   narrower or lower than its text, unless it elides on purpose (an eliding
//   kit class, or a shown text ending in "…" with the whole text in the
//   tooltip);
// - a page wider than its scroll area's viewport (a sideways strip, whose
//   vertical bar is off, may be wider);
// - a window larger than the laptop screen's 1280×800 or wider than its own
//   size;
// - a visible, enabled text whose painted ink contrasts less than 4.5:1 with
//   the background painted behind it.
// Only widgets visible in the window and inside its rectangle count.
class LayoutCheck
{
public:
    static constexpr QSize kScreenLimit{1280, 800};
    static constexpr double kTextContrast = 4.5;

    // One line per fault, each starting with `where` (the case: window, tab,
    // palette, font) and naming the widget by class, object name and text.
    static QStringList check(QWidget &window, QSize ownSize, const QString &where);

    // The single checks, for callers that look at one part.
    static QStringList cutTexts(QWidget &window);
    static QStringList widePages(QWidget &window);
    static QStringList windowSize(QWidget &window, QSize ownSize);
    static QStringList lowContrast(QWidget &window, const QImage &picture);

    // The window as drawn, in its own pixels (device pixel ratio 1).
    static QImage picture(QWidget &window);

    // The light palette every test starts from; the dark one is
    // darkSchemePalette() (PaintedContrast.h).
    static QPalette lightPalette();

    // "QLabel 'name' «text»": how a fault names its widget.
    static QString describe(const QWidget *widget);
};

} // namespace tolvar::testing
