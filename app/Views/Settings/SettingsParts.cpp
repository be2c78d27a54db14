// The small pieces the settings panes share: labels, dividers, symbol
// icons, field updates that leave the user's typing alone, and the date
// forms the panes show.

#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "Views/Kit/Symbols.h"
#include "Views/Settings/SettingsPanes.h"

namespace tolvar {

using Style::Emphasis;

namespace SettingsParts {

QLabel *label(const QString &text, Style::TextStyle style, QWidget *parent, const QString &name)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps QLabel from guessing at rich text, so a text with tags in it shows them as
    // typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Style::font(style));
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QLabel *secondaryLabel(const QString &text, Style::TextStyle style, QWidget *parent, const QString &name)
{
    QLabel *made = label(text, style, parent, name);
    // The colour is worked out once, from the parent's palette, so `parent` must not be null here.
    Style::setTextColor(made, Style::foreground(Emphasis::Secondary, parent->palette()));
    return made;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

QVBoxLayout *group(QVBoxLayout *host, int spacing)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignLeft);
    // The layout is made without a parent; addLayout() hands it to `host`, which owns it from then
    // on.
    host->addLayout(layout);
    return layout;
}

QIcon symbolIcon(const QString &symbol, qreal points, const QColor &color)
{
    const int side = Symbols::side(points) + 4;
    const qreal scale = 2.0;
    // The pixmap has twice the pixels of its logical size: a side of 20 gives 40 by 40 pixels.
    // With the ratio set below, the painter still works in 20 by 20 units.
    QPixmap pixmap(QSize(side, side) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(painter, QRectF(0, 0, side, side), symbol, color, points);
    // Painting ends before QIcon takes its copy, while no painter is active on the pixmap any
    // more.
    painter.end();
    return QIcon(pixmap);
}

void setTextIfChanged(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

void showFieldText(QLineEdit *field, const QString &text)
{
    // setText() moves the cursor to the end and drops the undo history, so it is left out for an
    // equal text too.
    if (field->hasFocus() || field->text() == text)
        return;
    field->setText(text);
}

void selectByData(QComboBox *choice, const QString &value)
{
    // findData() gives -1 when nothing matches, and setting -1 clears the choice.
    const int index = choice->findData(value);
    if (choice->currentIndex() != index)
        choice->setCurrentIndex(index);
}

namespace {

// The locale's long date pattern without its weekday ("dddd, d. MMMM yyyy"
// becomes "d. MMMM yyyy"), like the platform's long date style.
QString longDatePattern()
{
    QString pattern = QLocale().dateFormat(QLocale::LongFormat);
    // Four d's are the weekday name, so the day number (d or dd) stays. The separator goes with
    // it: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    pattern.remove(weekday);
    return pattern.trimmed();
}

} // namespace

QString longDate(const QDateTime &when)
{
    // The conversion comes before the date is taken: 23:30 UTC is already the next day at UTC+2.
    return QLocale().toString(when.toLocalTime().date(), longDatePattern());
}

QString abbreviatedDate(const QDateTime &when)
{
    QString pattern = longDatePattern();
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return QLocale().toString(when.toLocalTime().date(), pattern);
}

QString shortTime(const QDateTime &when)
{
    // Hours and minutes only: some locales' short pattern carries seconds.
    QString pattern = QLocale().timeFormat(QLocale::ShortFormat);
    // The separator is removed with the seconds: "HH:mm:ss" becomes "HH:mm", and "h:mm:ss AP"
    // becomes "h:mm AP".
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    pattern.remove(seconds);
    return QLocale().toString(when.toLocalTime().time(), pattern);
}

} // namespace SettingsParts

} // namespace tolvar
