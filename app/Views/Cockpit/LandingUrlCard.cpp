/*
 * Builds a card with an address field, a save button, an open button and a status label, and asks
 * curl whether the address answers. Saving hands the trimmed text to the store and starts a check;
 * appear() does the same check for the stored address. Each check runs as a coroutine beside the
 * user interface and ends in showStatus(). The counter m_generation ties them together: a result
 * counts only while its number is still the current one. The open button works from the stored
 * record alone, which setProject() replaces.
 */
#include "Views/Cockpit/LandingUrlCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "Models/Text.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/UrlOpener.h"
#include "Services/Store/StoreEnvironment.h"
#include "Views/Cockpit/CardFrames.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::TextStyle;

namespace {

// Four seconds above curl's own limit of 8 (-m in curlArguments), so curl normally gives up first
// and still gets to print its code. Keep this the larger of the two.
constexpr int kRunnerTimeoutSeconds = 12;
// curl prints three digits; anything longer is not an answer.
constexpr qint64 kMaxAnswerBytes = 4096;

QString curlPath()
{
    return QStringLiteral("/usr/bin/curl");
}

} // namespace

LandingUrlCard::LandingUrlCard(TolvarStore &store, const TolvarStore::FolderCache &project, QWidget *parent)
    : Panel(parent), m_store(store), m_project(project)
{
    setObjectName(QStringLiteral("landingCard"));

    auto *header = new QWidget(this);
    auto *top = new QHBoxLayout(header);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(6);
    top->addWidget(new SymbolLabel(QStringLiteral("link"), 13, Style::color(Style::SystemColor::Blue), header));
    top->addWidget(CardFrames::label(QStringLiteral("Landingpage"), Style::font(TextStyle::Headline), QColor(), header));
    top->addStretch(1);
    m_statusLabel = CardFrames::label(QString(), Style::font(TextStyle::Caption), QColor(), header);
    m_statusLabel->setObjectName(QStringLiteral("landingStatus"));
    m_statusLabel->hide();
    top->addWidget(m_statusLabel);
    addWidget(header);

    auto *input = new QWidget(this);
    auto *row = new QHBoxLayout(input);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_field = new QLineEdit(input);
    m_field->setObjectName(QStringLiteral("landingField"));
    m_field->setPlaceholderText(QStringLiteral("https://… (optional)"));
    m_field->setFont(Style::font(TextStyle::Body));
    row->addWidget(m_field, 1);
    m_save = new QPushButton(QStringLiteral("Speichern"), input);
    m_save->setObjectName(QStringLiteral("landingSave"));
    m_save->setFont(Style::font(TextStyle::Subheadline));
    row->addWidget(m_save);
    m_open = new QPushButton(input);
    m_open->setObjectName(QStringLiteral("landingOpen"));
    m_open->setIcon(CardFrames::symbolIcon(QStringLiteral("safari"), Style::foreground(Style::Emphasis::Primary), 13));
    m_open->setToolTip(QStringLiteral("Im Browser öffnen"));
    m_open->setAccessibleName(QStringLiteral("Landingpage im Browser öffnen"));
    row->addWidget(m_open);
    addWidget(input);

    connect(m_field, &QLineEdit::returnPressed, this, &LandingUrlCard::save);
    connect(m_save, &QPushButton::clicked, this, &LandingUrlCard::save);
    connect(m_field, &QLineEdit::textChanged, this, &LandingUrlCard::updateOpenButton);
    connect(m_open, &QPushButton::clicked, this, [this]() {
        // Always the stored address, never what the field holds.
        if (const std::optional<QUrl> target = openTarget(storedUrl(m_project)))
            m_store.environment().urlOpener->open(*target);
    });
    // The field is still empty here, so the button starts hidden. It appears once appear() fills
    // the field and textChanged runs the same test again.
    updateOpenButton();
}

// The field is left alone, so no textChanged comes; the button has to be updated by hand because
// the stored address may have changed.
void LandingUrlCard::setProject(const TolvarStore::FolderCache &project)
{
    m_project = project;
    updateOpenButton();
}

void LandingUrlCard::appear()
{
    const std::optional<QString> stored = storedUrl(m_project);
    m_field->setText(stored.value_or(QString()));
    if (stored)
        check(*stored);
    else
        showStatus(std::nullopt);
}

QPushButton *LandingUrlCard::openButton() const
{
    // isHidden() tells only whether the button itself was hidden. isVisible() would also be false
    // while the card is off screen.
    return m_open->isHidden() ? nullptr : m_open;
}

// The colour hangs on the check mark that statusFor() puts first, so the two must change together.
// Without a status the result is red, but the label is hidden then.
QColor LandingUrlCard::statusColor() const
{
    const bool reachable = m_status && m_status->startsWith(QStringLiteral("✅"));
    return Style::color(reachable ? Style::SystemColor::Green : Style::SystemColor::Red, palette());
}

std::optional<QString> LandingUrlCard::storedUrl(const TolvarStore::FolderCache &project)
{
    if (!project.data || !project.data->landingUrl || Text::isBlank(*project.data->landingUrl))
        return std::nullopt;
    return Text::trimmed(*project.data->landingUrl);
}

std::optional<QUrl> LandingUrlCard::openTarget(const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty())
        return std::nullopt;
    const QUrl url(*stored, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QStringList LandingUrlCard::curlArguments(const QString &url)
{
    // The headers go to /dev/null, so standard output holds nothing but the code from -w. There is
    // no -L: a redirect is not followed, and its 301 is itself the answer. The "--" keeps an
    // address that starts with a dash from being read as an option.
    return {QStringLiteral("-sI"),        QStringLiteral("-m"), QStringLiteral("8"),
            QStringLiteral("-o"),         QStringLiteral("/dev/null"),
            QStringLiteral("-w"),         QStringLiteral("%{http_code}"),
            QStringLiteral("--proto"),    QStringLiteral("=http,https"),
            QStringLiteral("--"),         url};
}

// Only the first character decides: "200" and "301" count as reachable, "404" does not. When no
// response came, curl prints "000", which takes the last branch with the code in brackets.
QString LandingUrlCard::statusFor(const QString &answer)
{
    if (answer.startsWith(u'2') || answer.startsWith(u'3'))
        return QStringLiteral("✅ erreichbar (") + answer + QStringLiteral(")");
    if (answer.isEmpty())
        return QStringLiteral("⚠️ nicht erreichbar (Timeout)");
    return QStringLiteral("⚠️ nicht erreichbar (") + answer + QStringLiteral(")");
}

void LandingUrlCard::save()
{
    // The store keeps the address trimmed; the check asks for that same one,
    // since curl takes a padded address for no address at all.
    const QString url = Text::isBlank(m_field->text()) ? QString() : Text::trimmed(m_field->text());
    // A blank field stores an empty string, which storedUrl() reads as no address. m_project is
    // not touched here; the open button's target follows with setProject().
    m_store.setLandingUrl(m_project.id, url);
    if (url.isEmpty()) {
        // No address is "not checked": a check still running for the old
        // one must not set a status afterwards.
        ++m_generation;
        showStatus(std::nullopt);
    } else {
        check(url);
    }
}

// Raising the generation makes every earlier check stale, and clearing the status keeps an old
// result from standing beside the new address. The returned task is dropped on purpose: a QCoro
// task starts at once and runs on without its handle.
void LandingUrlCard::check(const QString &url)
{
    showStatus(std::nullopt);
    ++m_running;
    runCheck(url, ++m_generation);
}

// The address is taken by value because the coroutine outlives the call; a reference could dangle
// after the first co_await.
QCoro::Task<> LandingUrlCard::runCheck(QString url, quint64 generation)
{
    QPointer<LandingUrlCard> self(this);
    QString answer;
    const QStringList arguments = curlArguments(url);
    try {
        QCoro::Task<Subprocess::Result> running =
            Subprocess::run(curlPath(), arguments, std::nullopt, kRunnerTimeoutSeconds, kMaxAnswerBytes);
        const Subprocess::Result result = co_await std::move(running);
        answer = Text::trimmed(result.stdout);
    } catch (const Subprocess::LaunchError &) {
        // A curl that could not be started counts as an empty answer and gets the same status line
        // as a run without output.
        answer.clear();
    }
    // A card that left the page takes no answer.
    if (!self)
        co_return;
    // Counted down for stale checks too. With check 1 running, a save starts check 2: when 1 ends,
    // m_running goes from 2 to 1 and the status stays, since 1 is not the current generation.
    --m_running;
    if (generation == m_generation)
        showStatus(statusFor(answer));
    // Emitted last, so that listeners find the count and the status already up to date.
    Q_EMIT checkEnded();
}

void LandingUrlCard::showStatus(std::optional<QString> status)
{
    // Stored before the label is coloured, because statusColor() reads m_status.
    m_status = std::move(status);
    m_statusLabel->setVisible(m_status.has_value());
    m_statusLabel->setText(m_status.value_or(QString()));
    Style::setTextColor(m_statusLabel, statusColor());
}

void LandingUrlCard::updateOpenButton()
{
    m_open->setVisible(openTarget(storedUrl(m_project)) && !m_field->text().isEmpty());
}

} // namespace tolvar
