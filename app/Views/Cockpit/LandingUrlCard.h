#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/DesignKit.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvar {

// The launch tab's landing page card: keeps the project's landing page
// address in its record (through the store), opens it, and tells whether
// it answers. The card lives as long as the launch page does: a reload of
// the record hands it the fresh project (setProject), so the field, the
// status and a running check stay; appear() is what the page runs each
// time it comes on screen.
class LandingUrlCard : public Panel
{
    Q_OBJECT
public:
    LandingUrlCard(TolvarStore &store, const TolvarStore::FolderCache &project, QWidget *parent = nullptr);

    // The refreshed record of the same project; the stored address (and with
    // it the open button's target) follows, nothing else changes.
    void setProject(const TolvarStore::FolderCache &project);
    // The field takes the stored address again (unsaved edits are dropped)
    // and a stored address is checked.
    void appear();

    QLineEdit *field() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    // Null while hidden.
    QPushButton *openButton() const;
    const std::optional<QString> &status() const { return m_status; }
    QColor statusColor() const;
    QLabel *statusLabel() const { return m_statusLabel; }
    // Checks started and not yet ended, also the ones whose answer no longer
    // counts.
    int runningChecks() const { return m_running; }

    // The stored address with blanks around it trimmed; none when there is
    // none or nothing remains.
    static std::optional<QString> storedUrl(const TolvarStore::FolderCache &project);
    // What the open button opens: an http or https address with a host.
    static std::optional<QUrl> openTarget(const std::optional<QString> &stored);
    // curl's arguments for one address: a HEAD request that prints only
    // the status code, http and https only, the address after "--".
    static QStringList curlArguments(const QString &url);
    // The status line for curl's trimmed output.
    static QString statusFor(const QString &answer);

Q_SIGNALS:
    // A check ended (also one that no longer counts).
    void checkEnded();

private:
    void save();
    void check(const QString &url);
    QCoro::Task<> runCheck(QString url, quint64 generation);
    void showStatus(std::optional<QString> status);
    void updateOpenButton();

    TolvarStore &m_store;
    TolvarStore::FolderCache m_project;
    QLineEdit *m_field;
    QPushButton *m_save;
    QPushButton *m_open;
    QLabel *m_statusLabel;
    std::optional<QString> m_status;
    // Only the check started last may set the status.
    quint64 m_generation = 0;
    int m_running = 0;
};

} // namespace tolvar
