// The notifications pane of the settings window.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Services/Store/TolvarStore.h"
#include "Views/Settings/SettingsPanes.h"

namespace tolvar {

using namespace SettingsParts;
using Style::TextStyle;

namespace {

// Makes one half of the stepper; it has no text, so the accessible name is what identifies it to
// assistive technology.
QToolButton *arrow(Qt::ArrowType type, const QString &name, const QString &accessible, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(type);
    button->setAccessibleName(accessible);
    button->setFixedSize(18, 11);
    // Holding the button down repeats clicked, and each repeat runs step() once.
    button->setAutoRepeat(true);
    return button;
}

} // namespace

// Creates the controls without values; refresh() supplies the number and the checkbox state.
SettingsNotificationsPane::SettingsNotificationsPane(TolvarStore &source, QWidget *parent)
    : SettingsPane(source, SettingsSections::Section::Benachrichtigungen, parent)
{
    auto *perDayRow = new QHBoxLayout;
    perDayRow->setSpacing(8);
    perDayRow->addWidget(label(QStringLiteral("Benachrichtigungen pro Tag:"), TextStyle::Body, this), 0,
                         Qt::AlignVCenter);
    // A stepper whose label is the stored number, shown as stored even when
    // an edited record holds one outside 1 to 5.
    m_perDay = label(QString(), TextStyle::Body, this, QStringLiteral("maxNotificationsPerDay"));
    perDayRow->addWidget(m_perDay, 0, Qt::AlignVCenter);
    auto *arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    m_up = arrow(Qt::UpArrow, QStringLiteral("perDayUp"), QStringLiteral("Mehr"), this);
    m_down = arrow(Qt::DownArrow, QStringLiteral("perDayDown"), QStringLiteral("Weniger"), this);
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    perDayRow->addLayout(arrows);
    perDayRow->addStretch(1);
    column()->addLayout(perDayRow);
    connect(m_up, &QToolButton::clicked, this, [this]() { step(1); });
    connect(m_down, &QToolButton::clicked, this, [this]() { step(-1); });

    column()->addWidget(divider(this));

    m_nudges = new QCheckBox(QStringLiteral("Strobians Morgengruß"), this);
    m_nudges->setObjectName(QStringLiteral("nudgesEnabled"));
    column()->addWidget(m_nudges);
    connect(m_nudges, &QCheckBox::toggled, this, [this](bool on) {
        // Comparing first avoids a write when the box already shows the stored value.
        if (store().config().nudgesEnabled != on)
            change([on](TolvarConfig &config) { config.nudgesEnabled = on; });
    });
    QLabel *hint = secondaryLabel(QStringLiteral("Einmal am Tag ein Tipp: das eine ruhende Projekt, das sich am meisten "
                                                 "lohnt — mit dem nächsten Schritt. Höchstens 1×/Tag, eigener Schalter."),
                                  TextStyle::Caption, this, QStringLiteral("nudgeHint"));
    hint->setWordWrap(true);
    column()->addWidget(hint);
    column()->addStretch(1);
}

// Counts from the stored number, not from the label, so a repeated click builds on whatever was
// saved last.
void SettingsNotificationsPane::step(qint64 by)
{
    if (!hasStore())
        return;
    const qint64 current = store().config().maxNotificationsPerDay;
    // Also pulls a number outside the range back in: with limits of 1 and 5, a stored 9 stepped
    // down gives 8, which is clamped to 5, and a stored 0 stepped up gives 1.
    const qint64 next = std::clamp(current + by, kMinPerDay, kMaxPerDay);
    // At a limit the clamp returns the same number, as with 5 + 1, and nothing is written.
    if (next == current)
        return;
    change([next](TolvarConfig &config) { config.maxNotificationsPerDay = next; });
}

void SettingsNotificationsPane::refresh()
{
    if (!hasStore())
        return;
    const TolvarConfig &config = store().config();
    const qint64 perDay = config.maxNotificationsPerDay;
    setTextIfChanged(m_perDay, QString::number(perDay));
    // Comparing by order rather than equality handles numbers outside the range too: at 9 up is
    // disabled while down still works.
    m_up->setEnabled(perDay < kMaxPerDay);
    m_down->setEnabled(perDay > kMinPerDay);
    if (m_nudges->isChecked() != config.nudgesEnabled) {
        // Holds back toggled while the stored value is put into the box, so refresh() does not
        // enter the change handler.
        const QSignalBlocker quiet(m_nudges);
        m_nudges->setChecked(config.nudgesEnabled);
    }
}

} // namespace tolvar
