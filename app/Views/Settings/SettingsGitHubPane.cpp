// The GitHub pane of the settings window.

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Settings/SettingsPanes.h"

namespace tolvar {

using namespace SettingsParts;
using Style::Emphasis;
using Style::TextStyle;

namespace {

// Adds a caption and an input field as one row to the host layout and returns the field; the
// parent owns both widgets.
QLineEdit *labelledField(QVBoxLayout *host, const QString &text, int width, const QString &placeholder,
                         const QString &name, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    QLabel *caption = label(text, TextStyle::Body, parent);
    // The captions line up; a larger font widens their column.
    caption->setFixedWidth(std::max(110, caption->sizeHint().width()));
    row->addWidget(caption, 0, Qt::AlignVCenter);
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    // `width` at the design font; wider where a larger font needs it for
    // the placeholder.
    field->setFixedWidth(std::max(width, field->fontMetrics().horizontalAdvance(placeholder) + 24));
    row->addWidget(field, 0, Qt::AlignVCenter);
    row->addStretch(1);
    host->addLayout(row);
    return field;
}

bool isBlankOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

// Splits the text at commas, strips spaces and tabs from both ends of each piece and keeps order
// and duplicates: " a , ,b c" becomes "a" and "b c".
QStringList SettingsGitHubPane::parseOrganisations(const QString &text)
{
    QStringList organisations;
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && isBlankOrTab(piece.at(start)))
            ++start;
        while (end > start && isBlankOrTab(piece.at(end - 1)))
            --end;
        // A piece of blanks alone has shrunk to nothing by now and is dropped; truly empty pieces
        // were already skipped by the split.
        if (end > start)
            organisations.append(piece.mid(start, end - start));
    }
    return organisations;
}

QString SettingsGitHubPane::inventoryStatus(int count, const std::optional<QDateTime> &loaded)
{
    // The count is shown only with a load date, so an inventory never loaded is told apart from
    // one loaded with 0 repos.
    if (!loaded)
        return QStringLiteral("Noch nicht geladen");
    return QString::number(count) + QStringLiteral(" Repos · geladen ") + abbreviatedDate(*loaded)
           + QStringLiteral(", ") + shortTime(*loaded);
}

SettingsGitHubPane::SettingsGitHubPane(TolvarStore &source, QWidget *parent)
    : SettingsPane(source, SettingsSections::Section::Github, parent)
{
    QLabel *purpose = secondaryLabel(QStringLiteral("Damit die Projektliste eigene Repos von fremden unterscheiden und "
                                                    "den kompletten Account-Bestand zeigen kann."),
                                     TextStyle::Caption, this, QStringLiteral("githubPurpose"));
    purpose->setWordWrap(true);
    column()->addWidget(purpose);

    m_username = labelledField(column(), QStringLiteral("Username"), 200, QStringLiteral("max-mustermann"),
                               QStringLiteral("githubUsername"), this);
    m_orgs = labelledField(column(), QStringLiteral("Organisationen"), 280, QStringLiteral("halvik-dev, weitere-org"),
                           QStringLiteral("githubOrgs"), this);
    // Every edit is saved and asks for a fresh inventory; the store ignores
    // the request while a load runs.
    connect(m_username, &QLineEdit::textEdited, this, [this](const QString &text) {
        // textEdited comes from the user's typing and not from setText(), so refresh() can fill
        // the field without saving it again. The inner lambda holds the text by reference and must
        // run before this handler returns.
        change([&text](TolvarConfig &config) { config.githubUsername = text; });
        if (hasStore())
            store().refreshGitHubInventory(true);
    });
    connect(m_orgs, &QLineEdit::textEdited, this, [this](const QString &text) {
        // The list is parsed anew from the whole field at each edit, so a half-typed name is
        // stored until the next keystroke replaces it.
        const QStringList organisations = parseOrganisations(text);
        change([&organisations](TolvarConfig &config) { config.githubOrgs = organisations; });
        if (hasStore())
            store().refreshGitHubInventory(true);
    });
    // Once editing ends, the field shows the list as stored.
    connect(m_username, &QLineEdit::editingFinished, this, &SettingsGitHubPane::refresh);
    // For the organisations this replaces loose input such as "a,,b " by the stored form "a, b".
    connect(m_orgs, &QLineEdit::editingFinished, this, &SettingsGitHubPane::refresh);

    column()->addWidget(divider(this));

    auto *inventoryRow = new QHBoxLayout;
    inventoryRow->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(QStringLiteral("Inventar"), TextStyle::Headline, this));
    m_inventory = secondaryLabel(QString(), TextStyle::Caption, this, QStringLiteral("inventoryStatus"));
    texts->addWidget(m_inventory);
    inventoryRow->addLayout(texts);
    inventoryRow->addStretch(1);
    // The label, icon and enabled state are left to refresh().
    m_load = new QPushButton(this);
    m_load->setObjectName(QStringLiteral("loadInventory"));
    m_load->setAutoDefault(false);
    // While a load runs the button holds a small spinner instead of its label.
    auto *inside = new QHBoxLayout(m_load);
    inside->setContentsMargins(0, 0, 0, 0);
    // The spinner is a child placed inside the button by a layout; refresh() blanks the label
    // whenever it shows the spinner.
    m_spinner = new ActivitySpinner(12, m_load);
    m_spinner->setObjectName(QStringLiteral("inventorySpinner"));
    inside->addWidget(m_spinner, 0, Qt::AlignCenter);
    inventoryRow->addWidget(m_load, 0, Qt::AlignVCenter);
    column()->addLayout(inventoryRow);
    connect(m_load, &QPushButton::clicked, this, [this]() {
        if (hasStore())
            store().refreshGitHubInventory(true);
    });
    column()->addStretch(1);
}

// Reads the whole state from the store and sets the fields, status line and load button from it;
// it saves nothing.
void SettingsGitHubPane::refresh()
{
    if (!hasStore())
        return;
    const TolvarConfig &config = store().config();
    showFieldText(m_username, config.githubUsername);
    // Joins with a comma and a space, which parseOrganisations() takes apart into the same list.
    showFieldText(m_orgs, config.githubOrgs.join(QStringLiteral(", ")));
    setTextIfChanged(m_inventory, inventoryStatus(int(store().githubInventory().size()), store().inventoryDate()));

    const bool loading = store().inventoryLoading();
    const QString text = QStringLiteral("Jetzt laden");
    // Keeps its width when the label gives way to the spinner.
    if (m_load->minimumWidth() == 0) {
        m_load->setText(text);
        m_load->setIcon(symbolIcon(QStringLiteral("icloud.and.arrow.down"), 12,
                                   Style::foreground(Emphasis::Primary, palette())));
        m_load->setMinimumWidth(m_load->sizeHint().width());
    }
    m_load->setText(loading ? QString() : text);
    m_load->setIcon(loading ? QIcon()
                            : symbolIcon(QStringLiteral("icloud.and.arrow.down"), 12,
                                         Style::foreground(Emphasis::Primary, palette())));
    // The accessible name stays while the visible label is blank.
    m_load->setAccessibleName(text);
    m_load->setEnabled(!loading);
    m_spinner->setVisible(loading);
}

} // namespace tolvar
