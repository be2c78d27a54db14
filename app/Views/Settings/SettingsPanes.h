#pragma once

// The five panes of the settings window and the small pieces they share.
// Each pane is a column (SettingsPane) that shows the store's settings in
// refresh() and writes every edit straight back. Text fields are not
// overwritten while they have the focus, so what the user types stays as
// typed until editing ends; then the stored (normalised) value shows.

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "Views/Kit/Style.h"
#include "Views/Settings/SettingsPane.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tolvar {

class ActivitySpinner;
class RoundedFill;
class SymbolLabel;

namespace SettingsParts {

QLabel *label(const QString &text, Style::TextStyle style, QWidget *parent, const QString &name = QString());
QLabel *secondaryLabel(const QString &text, Style::TextStyle style, QWidget *parent,
                       const QString &name = QString());
QWidget *divider(QWidget *parent);
// A column or row without margins, inside `host`'s layout.
QVBoxLayout *group(QVBoxLayout *host, int spacing);
QIcon symbolIcon(const QString &symbol, qreal points, const QColor &color);
void setTextIfChanged(QLabel *label, const QString &text);
// Shows `text` unless the user is editing the field.
void showFieldText(QLineEdit *field, const QString &text);
// Selects the entry whose data equals `value`; no entry when none does.
void selectByData(QComboBox *choice, const QString &value);
// The locale's long date without the weekday, and its abbreviated form.
QString longDate(const QDateTime &when);
QString abbreviatedDate(const QDateTime &when);
QString shortTime(const QDateTime &when);

} // namespace SettingsParts

// "Allgemein": scanning on/off, the interval, the last scan, "Über Strobian".
class SettingsGeneralPane : public SettingsPane
{
    Q_OBJECT
public:
    explicit SettingsGeneralPane(TolvarStore &store, QWidget *parent = nullptr);
    void refresh() override;

    // The interval entries: label and hours.
    static QList<QPair<QString, qint64>> intervals();

private:
    QCheckBox *m_enabled;
    QComboBox *m_interval;
    QLabel *m_lastScanDate;
    QLabel *m_lastScanAt;
    QLabel *m_lastScanTime;
    QLabel *m_neverScanned;
    QPushButton *m_scanNow;
};

class SettingsFolderRow;

// "Überwachte Folder": the watch folders with their switches and counts.
class SettingsFoldersPane : public SettingsPane
{
    Q_OBJECT
public:
    explicit SettingsFoldersPane(TolvarStore &store, QWidget *parent = nullptr);
    void refresh() override;

    // Shows the folder chooser and adds the chosen folder.
    void openFolderPicker();
    // Removes the folders of the selected rows (Delete, Backspace or the
    // row's menu); no question asked.
    void removeSelected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void removeRows(const QSet<int> &positions);

    QWidget *m_empty;
    QListWidget *m_list;
    QList<QUuid> m_rowIds;
    QList<SettingsFolderRow *> m_rows;
};

// "KI-Provider": the agent tool, its models and the store's status line.
class SettingsProviderPane : public SettingsPane
{
    Q_OBJECT
public:
    explicit SettingsProviderPane(TolvarStore &store, QWidget *parent = nullptr);
    void refresh() override;

    struct Entry {
        QString label;
        QString id;
    };
    static QList<Entry> providers();
    static QList<Entry> triageModels();
    static QList<Entry> analysisModels();
    static bool isJcode(const QString &provider);
    static bool isKimi(const QString &provider);
    static bool isAgentProtocol(const QString &provider);

private:
    QComboBox *m_provider;
    QWidget *m_jcodeRow;
    QLineEdit *m_jcodeModel;
    QWidget *m_kimiRows;
    QComboBox *m_triage;
    QComboBox *m_analysis;
    RoundedFill *m_infoBox;
    SymbolLabel *m_infoSymbol;
    QLabel *m_infoLead;
    QLabel *m_infoHint;
    RoundedFill *m_light;
    QLabel *m_status;
};

// "GitHub": the account and organisations of the inventory.
class SettingsGitHubPane : public SettingsPane
{
    Q_OBJECT
public:
    explicit SettingsGitHubPane(TolvarStore &store, QWidget *parent = nullptr);
    void refresh() override;

    // The organisations field's text as a list: split at commas, blanks and
    // tabs trimmed from each piece, empty pieces dropped.
    static QStringList parseOrganisations(const QString &text);
    static QString inventoryStatus(int count, const std::optional<QDateTime> &loaded);

private:
    QLineEdit *m_username;
    QLineEdit *m_orgs;
    QLabel *m_inventory;
    QPushButton *m_load;
    ActivitySpinner *m_spinner;
};

// "Benachrichtigungen": gem reminders per day and the morning nudge.
class SettingsNotificationsPane : public SettingsPane
{
    Q_OBJECT
public:
    explicit SettingsNotificationsPane(TolvarStore &store, QWidget *parent = nullptr);
    void refresh() override;

    static constexpr qint64 kMinPerDay = 1;
    static constexpr qint64 kMaxPerDay = 5;

private:
    void step(qint64 by);

    QLabel *m_perDay;
    QToolButton *m_up;
    QToolButton *m_down;
    QCheckBox *m_nudges;
};

} // namespace tolvar
