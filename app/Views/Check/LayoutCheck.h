#pragma once

#include <QImage>
#include <QList>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace tolvar::uicheck {

// One fault: the widget by class, object name and where it sits, the text
// it concerns (empty for a window's or a page's fault), the rule broken
// ("cut", "collapsed", "overlap", "wide-page", "window-size",
// "off-screen", "contrast", "state") and what was measured.
struct Finding {
    QString widget;
    QString text;
    QString rule;
    QString detail;

    // "WIDGET DETAIL", the line a test prints.
    QString line() const;
};

// Looks at a shown window as the user sees it and names every widget whose
// drawing is wrong:
// - a text that is cut: a word-wrapped label (or a ClampedLabel) lower than
//   the height its text needs at its width, a one-line label or a button
//   narrower or lower than its text, unless it elides on purpose (an eliding
//   kit class, or a shown text ending in "…" with the whole text in the
//   tooltip); a text a widget paints itself (PaintsText) shortened without
//   the whole text as its tooltip, wider than its frame or outside its
//   widget;
// - a page wider than its scroll area's viewport (a sideways strip, whose
//   vertical bar is off, may be wider);
// - a window larger than the laptop screen's 1280×800 or than the free area
//   of the screen it is on, reaching off that area, wider than its own size
//   or smaller than its content's least size;
// - a visible, enabled text whose painted ink contrasts less than 4.5:1 with
//   the background painted behind it: labels, buttons, the texts widgets
//   paint themselves and the cells of item views;
// - a picker of push buttons whose checked segment's face is hardly told
//   from the others' (less than 1.5:1).
// Only widgets visible in the window and inside its rectangle count.
class LayoutCheck
{
public:
    static constexpr QSize kScreenLimit{1280, 800};
    static constexpr double kTextContrast = 4.5;

    static QList<Finding> findings(QWidget &window, QSize ownSize);
    // One line per fault, each starting with `where` (the case: window, tab,
    // palette, font).
    static QStringList check(QWidget &window, QSize ownSize, const QString &where);

    // The single checks, for callers that look at one part.
    static QStringList cutTexts(QWidget &window);
    static QStringList widePages(QWidget &window);
    static QStringList windowSize(QWidget &window, QSize ownSize);
    static QStringList lowContrast(QWidget &window, const QImage &picture);

    // The window as drawn, in its own pixels (device pixel ratio 1).
    static QImage picture(QWidget &window);

    // The light palette every test starts from; the dark ones are
    // darkSchemePalette() and fusionDarkPalette() (PaintedContrast.h).
    static QPalette lightPalette();

    // "QLabel 'name' «text»": how a fault names its widget.
    static QString describe(const QWidget *widget);
};

} // namespace tolvar::uicheck
