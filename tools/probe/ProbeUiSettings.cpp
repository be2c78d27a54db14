// Pictures and contents of the settings window for `ui shot settings
// OUT.png [--section NAME]` and `ui dump settings [--section NAME]`, over the
// settings stored under the probe's HOME. NAME is a section title
// ("Überwachte Folder") or its short word (allgemein, folder, provider,
// github, benachrichtigungen); without it the window opens on "Allgemein".
//
// The dump is one object: "title" (the window's), "sections" (the sidebar,
// in order), "selected", "texts" (what the pane shows, top to bottom) and
// "controls": each named control of the pane that is shown, by name — a
// switch as true/false, a pop-up choice as its entry's text (null when no
// entry is selected), a text field as its text, a button as whether it can
// be pressed; a name that occurs more than once (one per folder row) has a
// list of values.

#include "Probe.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QSet>
#include <QPushButton>
#include <QTextStream>
#include <QWidget>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/SettingsWindowManager.h"

namespace {

using namespace tolvar;

std::optional<SettingsView::Section> sectionNamed(const QString &name)
{
    if (auto byTitle = SettingsView::sectionFromTitle(name))
        return byTitle;
    const QStringList words{QStringLiteral("allgemein"), QStringLiteral("folder"), QStringLiteral("provider"),
                            QStringLiteral("github"), QStringLiteral("benachrichtigungen")};
    const qsizetype at = words.indexOf(name.toLower());
    if (at < 0)
        return std::nullopt;
    return SettingsView::allSections().at(at);
}

std::unique_ptr<QWidget> settingsWindow(TolvarStore &store)
{
    const QStringList &options = probe::viewOptions();
    std::optional<SettingsView::Section> section = SettingsView::Section::Allgemein;
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (options.at(i) == QLatin1String("--section") && i + 1 < options.size()) {
            section = sectionNamed(options.at(++i));
            if (!section) {
                QTextStream(stderr) << "unknown section: " << options.at(i) << "\n";
                return nullptr;
            }
        } else {
            QTextStream(stderr) << "unknown option: " << options.at(i) << "\n";
            return nullptr;
        }
    }
    std::unique_ptr<QWidget> window = SettingsWindowManager::makeWindow(store);
    window->findChild<SettingsView *>()->setSelection(*section);
    return window;
}

QJsonValue controlValue(QWidget *widget)
{
    if (auto *toggle = qobject_cast<QCheckBox *>(widget))
        return toggle->isChecked();
    if (auto *choice = qobject_cast<QComboBox *>(widget))
        return choice->currentIndex() < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(choice->currentText());
    if (auto *field = qobject_cast<QLineEdit *>(widget))
        return field->text();
    if (auto *button = qobject_cast<QPushButton *>(widget))
        return button->isEnabled();
    return QJsonValue(QJsonValue::Undefined);
}

QJsonValue describe(QWidget &window)
{
    auto *view = window.findChild<SettingsView *>();
    QJsonArray sections;
    for (const SettingsView::Section section : SettingsView::allSections())
        sections.append(SettingsView::title(section));
    QJsonObject out{{QStringLiteral("title"), window.windowTitle()},
                    {QStringLiteral("sections"), sections},
                    {QStringLiteral("selected"), SettingsView::title(view->selection())}};
    QWidget *pane = view->detail();
    out.insert(QStringLiteral("texts"), QJsonArray::fromStringList(PanelPieces::visibleTexts(pane)));

    // Controls of the folder rows are lists, one entry per row in order.
    QMap<QString, QJsonArray> values;
    QSet<QString> perRow;
    for (QWidget *widget : pane->findChildren<QWidget *>()) {
        if (widget->objectName().isEmpty() || !widget->isVisibleTo(pane))
            continue;
        const QJsonValue value = controlValue(widget);
        if (value.isUndefined())
            continue;
        values[widget->objectName()].append(value);
        for (QWidget *up = widget->parentWidget(); up && up != pane; up = up->parentWidget()) {
            if (up->objectName() == QLatin1String("folderRow"))
                perRow.insert(widget->objectName());
        }
    }
    QJsonObject controls;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        controls.insert(it.key(), perRow.contains(it.key()) ? QJsonValue(it.value()) : it.value().first());
    out.insert(QStringLiteral("controls"), controls);
    return out;
}

const probe::ShotKind settingsShot("settings", [](TolvarStore &store) { return settingsWindow(store); });
const probe::DumpKind settingsDump("settings", [](QWidget &window) { return describe(window); });

} // namespace
