// The general pane and the watched-folders pane of the settings window.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "Services/Core/AppIdentity.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Kit/FolderChooser.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/Symbols.h"
#include "Views/Settings/SettingsPanes.h"

namespace tolvar {

using namespace SettingsParts;
using Style::Emphasis;
using Style::TextStyle;

// -- Allgemein ----------------------------------------------------------------------

QList<QPair<QString, qint64>> SettingsGeneralPane::intervals()
{
    return {{QStringLiteral("Alle 12 Stunden"), 12}, {QStringLiteral("Einmal am Tag"), 24},
            {QStringLiteral("Alle 2 Tage"), 48}};
}

// Builds the controls and their connections but reads no settings; refresh() fills in the stored
// values, so the date labels start empty.
SettingsGeneralPane::SettingsGeneralPane(TolvarStore &source, QWidget *parent)
    : SettingsPane(source, SettingsSections::Section::Allgemein, parent)
{
    QVBoxLayout *scanning = group(column(), 8);
    m_enabled = new QCheckBox(QStringLiteral("Strobian aktiv"), this);
    m_enabled->setObjectName(QStringLiteral("isEnabled"));
    scanning->addWidget(m_enabled);
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        // toggled fires for each change of state, so a switch that already agrees with the store
        // writes nothing.
        if (store().config().isEnabled != on)
            change([on](TolvarConfig &config) { config.isEnabled = on; });
    });

    auto *intervalRow = new QHBoxLayout;
    intervalRow->setSpacing(8);
    intervalRow->addWidget(label(QStringLiteral("Scan-Intervall:"), TextStyle::Body, this), 0, Qt::AlignVCenter);
    m_interval = new QComboBox(this);
    m_interval->setObjectName(QStringLiteral("scanIntervalHours"));
    // 160 points, or what the longest interval's name needs at the font.
    m_interval->setMinimumWidth(160);
    m_interval->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_interval->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The hours are kept as text because refresh() looks the entry up by a string: a stored 24 is
    // searched as "24" and matches "Einmal am Tag".
    for (const auto &[text, hours] : intervals())
        m_interval->addItem(text, QString::number(hours));
    intervalRow->addWidget(m_interval, 0, Qt::AlignVCenter);
    intervalRow->addStretch(1);
    scanning->addLayout(intervalRow);
    // Only a choice of the user writes: a stored interval the list does not
    // know stays stored and shows no entry.
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        const qint64 hours = m_interval->itemData(index).toString().toLongLong();
        change([hours](TolvarConfig &config) { config.scanIntervalHours = hours; });
    });

    column()->addWidget(divider(this));

    QVBoxLayout *last = group(column(), 8);
    last->addWidget(label(QStringLiteral("Letzter Scan"), TextStyle::Headline, this));
    auto *dateRow = new QHBoxLayout;
    dateRow->setSpacing(6);
    m_lastScanDate = secondaryLabel(QString(), TextStyle::Body, this, QStringLiteral("lastScanDate"));
    m_lastScanAt = secondaryLabel(QStringLiteral("um"), TextStyle::Body, this, QStringLiteral("lastScanAt"));
    m_lastScanTime = secondaryLabel(QString(), TextStyle::Body, this, QStringLiteral("lastScanTime"));
    dateRow->addWidget(m_lastScanDate);
    dateRow->addWidget(m_lastScanAt);
    dateRow->addWidget(m_lastScanTime);
    dateRow->addStretch(1);
    last->addLayout(dateRow);
    m_neverScanned =
        secondaryLabel(QStringLiteral("Noch nie gescannt"), TextStyle::Body, this, QStringLiteral("neverScanned"));
    last->addWidget(m_neverScanned);
    m_scanNow = new QPushButton(QStringLiteral("Jetzt scannen"), this);
    m_scanNow->setObjectName(QStringLiteral("scanNow"));
    m_scanNow->setAutoDefault(false);
    last->addWidget(m_scanNow, 0, Qt::AlignLeft);
    connect(m_scanNow, &QPushButton::clicked, this, [this]() {
        if (hasStore())
            store().gitScan();
    });

    column()->addWidget(divider(this));

    QVBoxLayout *about = group(column(), 4);
    about->addWidget(label(QStringLiteral("Über Strobian"), TextStyle::Headline, this));
    about->addWidget(secondaryLabel(QStringLiteral("Version ") + AppIdentity::version(), TextStyle::Body, this));
    about->addWidget(secondaryLabel(QStringLiteral("Dein kleiner Kobold für den Projekt-Friedhof."),
                                    TextStyle::Caption, this));
    column()->addStretch(1);
}

// Brings the controls in line with the stored configuration without writing back. Without a store
// it leaves them as they are.
void SettingsGeneralPane::refresh()
{
    if (!hasStore())
        return;
    const TolvarConfig &config = store().config();
    if (m_enabled->isChecked() != config.isEnabled) {
        // Signals are held back so that showing the stored value does not run the toggled handler.
        const QSignalBlocker quiet(m_enabled);
        m_enabled->setChecked(config.isEnabled);
    }
    selectByData(m_interval, QString::number(config.scanIntervalHours));

    const bool scanned = config.lastScanDate.has_value();
    // lastScanDate is optional and may be read only when set; otherwise the labels keep their old
    // text, which the lines below hide.
    if (scanned) {
        setTextIfChanged(m_lastScanDate, longDate(*config.lastScanDate));
        setTextIfChanged(m_lastScanTime, shortTime(*config.lastScanDate));
    }
    m_lastScanDate->setVisible(scanned);
    m_lastScanAt->setVisible(scanned);
    m_lastScanTime->setVisible(scanned);
    m_neverScanned->setVisible(!scanned);
    m_scanNow->setEnabled(!store().isScanning());
}

// -- Überwachte Folder ---------------------------------------------------------------

// One watch folder: its symbol, name, path and project count, and its switch.
class SettingsFolderRow : public QWidget
{
public:
    // Lays out the row without content: name, path, count and switch state come from present(),
    // which has to run before the row's size hint means anything. Only the id is taken from the
    // folder, because the row can outlive the list element it was built from.
    SettingsFolderRow(TolvarStore &store, const WatchFolder &folder, QWidget *parent)
        : QWidget(parent), m_store(&store), m_id(folder.id)
    {
        setObjectName(QStringLiteral("folderRow"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 2, 6, 2);
        row->setSpacing(10);
        m_symbol = new SymbolLabel(QString(), 16, QColor(), this);
        m_symbol->setObjectName(QStringLiteral("folderSymbol"));
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_name = new OneLineLabel(this);
        m_name->setObjectName(QStringLiteral("folderName"));
        m_name->setFont(Style::font(TextStyle::Body, QFont::Medium));
        m_name->setTextFormat(Qt::PlainText);
        m_path = new OneLineLabel(this);
        m_path->setObjectName(QStringLiteral("folderPath"));
        m_path->setFont(Style::font(TextStyle::Caption));
        m_path->setTextFormat(Qt::PlainText);
        m_count = label(QString(), TextStyle::Caption2, this, QStringLiteral("folderCount"));
        texts->addWidget(m_name);
        texts->addWidget(m_path);
        texts->addWidget(m_count);
        row->addLayout(texts, 1);

        m_switch = new QCheckBox(this);
        m_switch->setObjectName(QStringLiteral("folderEnabled"));
        row->addWidget(m_switch, 0, Qt::AlignVCenter);
        // The store flips the stored flag; the switch's new value is not used.
        connect(m_switch, &QCheckBox::toggled, this, [this]() {
            // The guarded pointer is null once the store is destroyed, and the click then does
            // nothing.
            if (m_store)
                m_store->toggleFolder(m_id);
        });
    }

    const QUuid &id() const { return m_id; }

    void present(const WatchFolder &folder, int projects)
    {
        const QPalette &pal = palette();
        const QColor secondary = Style::foreground(Emphasis::Secondary, pal);
        m_symbol->setSymbol(folder.enabled ? QStringLiteral("folder.fill") : QStringLiteral("folder.slash"));
        m_symbol->setColor(folder.enabled ? pal.color(QPalette::Highlight) : secondary);
        // Takes the last non-empty path part, so "/home/projekte/" gives "projekte"; for "/"
        // nothing is left and the whole path serves as the name.
        const QString name = folder.path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        setTextIfChanged(m_name, name.isEmpty() ? folder.path : name);
        setTextIfChanged(m_path, folder.path);
        m_path->setToolTip(folder.path);
        Style::setTextColor(m_path, secondary);
        // A folder without projects has no count line, so the row's height can change between
        // calls; refresh() therefore sets the item's size hint again.
        m_count->setVisible(projects >= 1);
        setTextIfChanged(m_count, QString::number(projects) + QStringLiteral(" Projekte entdeckt"));
        Style::setTextColor(m_count, secondary);
        // The switch has no text of its own, so the folder name is what assistive technology reads
        // for it.
        m_switch->setAccessibleName(m_name->text());
        if (m_switch->isChecked() != folder.enabled) {
            // This blocker matters: toggled calls toggleFolder(), which flips the stored flag.
            // Without it, displaying a flag that had just changed to true would flip it back to
            // false.
            const QSignalBlocker quiet(m_switch);
            m_switch->setChecked(folder.enabled);
        }
    }

private:
    QPointer<TolvarStore> m_store;
    QUuid m_id;
    SymbolLabel *m_symbol;
    QLabel *m_name;
    QLabel *m_path;
    QLabel *m_count;
    QCheckBox *m_switch;
};

// Adds to the column both a hint for an empty list and the list itself; refresh() decides which of
// them is visible.
SettingsFoldersPane::SettingsFoldersPane(TolvarStore &source, QWidget *parent)
    : SettingsPane(source, SettingsSections::Section::Folder, parent)
{
    // The title row gets the add button at its trailing end.
    QWidget *title = column()->itemAt(0)->widget();
    auto *add = new QPushButton(symbolIcon(QStringLiteral("plus"), 12, Style::foreground(Emphasis::Primary, palette())),
                                QStringLiteral("Hinzufügen"), title);
    add->setObjectName(QStringLiteral("addFolder"));
    add->setAutoDefault(false);
    // The cast is unchecked, so the first item of the column must stay a title widget laid out by
    // a QHBoxLayout.
    static_cast<QHBoxLayout *>(title->layout())->addWidget(add, 0, Qt::AlignVCenter);
    connect(add, &QPushButton::clicked, this, &SettingsFoldersPane::openFolderPicker);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyFolders"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto *symbol = new SymbolLabel(QStringLiteral("folder.badge.questionmark"), 32,
                                   Style::foreground(Emphasis::Secondary, palette()), m_empty);
    auto *headline = label(QStringLiteral("Noch keine Folder hinzugefügt."), TextStyle::Body, m_empty);
    headline->setFont(Style::font(TextStyle::Body, QFont::Medium));
    auto *hint = secondaryLabel(QStringLiteral("Wähle Ordner aus, die Strobian überwachen soll."), TextStyle::Caption,
                                m_empty);
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    empty->addWidget(headline, 0, Qt::AlignHCenter);
    empty->addWidget(hint, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    m_empty->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column()->addWidget(m_empty, 1);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("folderList"));
    m_list->setMinimumHeight(260);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSpacing(2);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter() see the list's key presses before the list handles them.
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The position is in viewport coordinates, which itemAt() expects and which the viewport's
        // mapToGlobal() converts below; a click on empty space opens no menu.
        QListWidgetItem *item = m_list->itemAt(at);
        if (!item)
            return;
        // A right-click outside the selection makes the clicked row the only selected one; a click
        // inside it keeps the selected rows, so "Entfernen" acts on the whole selection.
        if (!item->isSelected()) {
            m_list->clearSelection();
            item->setSelected(true);
        }
        QMenu menu(this);
        QAction *remove = menu.addAction(QStringLiteral("Entfernen"));
        // exec() waits for the menu to close and returns null when it is dismissed, which never
        // equals the action.
        if (menu.exec(m_list->viewport()->mapToGlobal(at)) == remove)
            removeSelected();
    });
    column()->addWidget(m_list, 1);
}

// Shows the stored folders in two steps: rebuild the rows if the sequence of ids differs from the
// last one shown, then present every row from the current data. Row, list item and stored folder
// share the same index, which removeSelected() relies on.
void SettingsFoldersPane::refresh()
{
    if (!hasStore())
        return;
    const QList<WatchFolder> &folders = store().config().watchedFolders;
    const QHash<QUuid, int> counts = SettingsSections::folderProjectCounts(store().cachedFolders(), folders);
    m_empty->setVisible(folders.isEmpty());
    m_list->setVisible(!folders.isEmpty());

    QList<QUuid> ids;
    for (const WatchFolder &folder : folders)
        ids.append(folder.id);
    // The rows stay in place (and keep the focus) while the list keeps its
    // folders; only adding or removing one builds them anew.
    if (ids != m_rowIds) {
        // Order counts as well: the same folders in another order are rebuilt. clear() also
        // disposes of the rows set as item widgets, so the pointers in m_rows are dropped with it.
        m_list->clear();
        m_rows.clear();
        for (const WatchFolder &folder : folders) {
            auto *item = new QListWidgetItem(m_list);
            auto *row = new SettingsFolderRow(store(), folder, m_list);
            row->present(folder, counts.value(folder.id));
            // An item does not take its height from its widget, so the hint is copied after
            // present() has filled the row.
            item->setSizeHint(row->sizeHint());
            m_list->setItemWidget(item, row);
            m_rows.append(row);
        }
        m_rowIds = ids;
    }
    // A new flag, path or project count reaches existing rows here; a folder without an entry in
    // counts gets 0, which hides its count line.
    for (int i = 0; i < folders.size(); ++i) {
        m_rows.at(i)->present(folders.at(i), counts.value(folders.at(i).id));
        m_list->item(i)->setSizeHint(m_rows.at(i)->sizeHint());
    }
}

void SettingsFoldersPane::openFolderPicker()
{
    const std::optional<QString> chosen = FolderChooser::choose(window());
    // The store is checked after the chooser returns, since it may have gone while the chooser was
    // open. No choice or an empty path adds nothing.
    if (!chosen || chosen->isEmpty() || !hasStore())
        return;
    store().addFolder(*chosen);
}

void SettingsFoldersPane::removeSelected()
{
    // Row numbers are gathered into a set before anything is removed: rows 0 and 2 become {0, 2},
    // both counted in the list as displayed.
    QSet<int> positions;
    for (QListWidgetItem *item : m_list->selectedItems())
        positions.insert(m_list->row(item));
    removeRows(positions);
}

void SettingsFoldersPane::removeRows(const QSet<int> &positions)
{
    if (positions.isEmpty() || !hasStore())
        return;
    // The set goes over in one call; removing row by row would shift the numbers of the rows after
    // each removed one.
    store().removeFolder(positions);
}

bool SettingsFoldersPane::eventFilter(QObject *watched, QEvent *event)
{
    // Delete and Backspace remove the selection and are consumed, so the list does not handle them
    // too; other events go on to the base class. With nothing selected the key is still consumed,
    // and removeRows() returns early.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            removeSelected();
            return true;
        }
    }
    return SettingsPane::eventFilter(watched, event);
}

} // namespace tolvar
