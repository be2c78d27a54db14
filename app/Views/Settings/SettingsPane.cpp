/*
 * Builds what the settings panes have in common: a named widget with one top-left aligned column,
 * spaced for its section, whose first row is the title. Subclasses add their own rows below it
 * through column().
 */
#include "Views/Settings/SettingsPane.h"

#include <QVBoxLayout>

namespace tolvar {

namespace {

constexpr int kDetailInset = 24;

} // namespace

SettingsPane::SettingsPane(TolvarStore &store, SettingsSections::Section section, QWidget *parent)
    : QWidget(parent), m_store(&store), m_section(section)
{
    setObjectName(QStringLiteral("pane:") + SettingsSections::title(section));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(kDetailInset, kDetailInset, kDetailInset, kDetailInset);
    m_column->setSpacing(SettingsSections::rowSpacing(section));
    m_column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_column->addWidget(SettingsSections::paneTitle(SettingsSections::title(section), SettingsSections::symbol(section), this));
}

} // namespace tolvar
