/*
 * Supplies the fixed facts about each section, the title row of the panes and the project count
 * per watch folder. allSections() sets the order in which SettingsView builds its sidebar and
 * sectionFromTitle() searches. The title doubles as a key, so titles must stay distinct. The
 * functions are static and share no state.
 */
#include "Views/Settings/SettingsSections.h"

#include <QHBoxLayout>
#include <QLabel>

#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::TextStyle;

QList<SettingsSections::Section> SettingsSections::allSections()
{
    return {Section::Allgemein, Section::Folder, Section::Provider, Section::Github, Section::Benachrichtigungen};
}

QString SettingsSections::title(Section section)
{
    switch (section) {
    case Section::Allgemein:
        return QStringLiteral("Allgemein");
    case Section::Folder:
        return QStringLiteral("Überwachte Folder");
    case Section::Provider:
        return QStringLiteral("KI-Provider");
    case Section::Github:
        return QStringLiteral("GitHub");
    case Section::Benachrichtigungen:
        return QStringLiteral("Benachrichtigungen");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

QString SettingsSections::symbol(Section section)
{
    switch (section) {
    case Section::Allgemein:
        return QStringLiteral("gearshape");
    case Section::Folder:
        return QStringLiteral("folder");
    case Section::Provider:
        return QStringLiteral("brain");
    case Section::Github:
        return QStringLiteral("globe");
    case Section::Benachrichtigungen:
        return QStringLiteral("bell");
    }
    return QString();
}

int SettingsSections::rowSpacing(Section section)
{
    switch (section) {
    case Section::Allgemein:
        return 20;
    case Section::Folder:
        return 12;
    case Section::Provider:
    case Section::Github:
    case Section::Benachrichtigungen:
        return 16;
    }
    return 16;
}

std::optional<SettingsSections::Section> SettingsSections::sectionFromTitle(const QString &text)
{
    for (const Section section : allSections()) {
        // An exact comparison, case included: "GitHub" finds its section, "github" finds none.
        if (title(section) == text)
            return section;
    }
    return std::nullopt;
}

QWidget *SettingsSections::paneTitle(const QString &text, const QString &symbolName, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("paneTitle"));
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont font = Style::font(TextStyle::Title3, QFont::DemiBold);
    auto *icon = new SymbolLabel(symbolName, Style::spec(TextStyle::Title3).points, QColor(), row);
    icon->setObjectName(QStringLiteral("paneSymbol"));
    auto *label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("paneTitleText"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, so symbol and title stay together at the left.
    layout->addStretch(1);
    return row;
}

QHash<QUuid, int> SettingsSections::folderProjectCounts(const QList<TolvarStore::FolderCache> &projects,
                                                    const QList<WatchFolder> &folders)
{
    QHash<QUuid, int> counts;
    for (const TolvarStore::FolderCache &project : projects) {
        // List order decides. With folders /a and /a/b, the project /a/b/c counts for /a alone.
        // With /a/b listed first, the project /a/b skips its own folder and still counts for /a.
        for (const WatchFolder &folder : folders) {
            // A project that is the watch folder itself is not counted for it.
            if (project.path == folder.path)
                continue;
            if (project.path.startsWith(folder.path)) {
                // operator[] starts a missing entry at 0, so the first match makes it 1 and
                // unmatched folders never get an entry.
                ++counts[folder.id];
                // Stops at the first match; without it a project under nested watch folders would
                // be counted once for each of them.
                break;
            }
        }
    }
    return counts;
}

} // namespace tolvar
