/*
 * Leads a tester through two pages that exist side by side in one widget, with one of them visible
 * at a time. setStep() picks the page, its default button and the focus, while the login state is
 * kept apart from the page and shown by refresh(). login() guards the attempt and starts signIn(),
 * a static coroutine that holds the view weakly and the finish callback by copy. Success leaves
 * through that callback, and failure returns to the view as a state that allows another try.
 */
#include "UI/VNKOnboarding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "UI/VNKDefaultButton.h"
#include "UI/VNKSheet.h"
#include "UI/VNKStyle.h"
#include "UI/VNKText.h"
#include "Client/VantelKit.h"

namespace vnk {

using namespace Style;

namespace {

QVBoxLayout *pageLayout(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(12);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

// Members are initialised in the order of their declaration. m_welcome and m_invite must therefore
// stay declared ahead of the buttons and fields that take them as parent.
VNKOnboardingView::VNKOnboardingView(std::function<void(bool)> onFinished, QWidget *parent)
    : QWidget(parent), m_onFinished(std::move(onFinished)), m_welcome(new QWidget(this)), m_invite(new QWidget(this)),
      m_haveCode(button(tr("I have an invite code"), QStringLiteral("haveCode"), m_welcome)), m_code(new QLineEdit(m_invite)),
      m_failure(label(tr("That code didn't work — check it and try again."), Font::Caption, Color::Red, m_invite)),
      m_signIn(button(tr("Sign in"), QStringLiteral("signIn"), m_invite)), m_default(nullptr)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);
    setMinimumWidth(380);

    QVBoxLayout *welcome = pageLayout(m_welcome);
    QLabel *title = label(tr("Welcome, tester! 👋"), Font::Title3, std::nullopt, m_welcome);
    title->setFont(Style::font(Font::Title3, QFont::Bold));
    welcome->addWidget(title);
    welcome->addWidget(label(tr("Use the app like you normally would. When something feels odd, broken or confusing, report it — every "
                                "confirmed find earns you points and money. No technical knowledge needed."),
                             Font::Callout));
    welcome->addWidget(new SymbolLabel(QStringLiteral("paperplane"), tr("Your reports go straight to the team"), Font::Caption,
                                       Color::Secondary, m_welcome));
    welcome->addWidget(new SymbolLabel(QStringLiteral("eurosign.circle"), tr("You are paid for validated testing time"), Font::Caption,
                                       Color::Secondary, m_welcome));
    auto *welcomeRow = new QHBoxLayout;
    welcomeRow->addStretch(1);
    QPushButton *notNow = button(tr("Not now"), QStringLiteral("notNow"), m_welcome);
    welcomeRow->addWidget(notNow);
    welcomeRow->addWidget(m_haveCode);
    welcome->addLayout(welcomeRow);

    QVBoxLayout *invite = pageLayout(m_invite);
    invite->addWidget(label(tr("Enter your invite code"), Font::Headline));
    invite->addWidget(label(tr("You got it from the app's team or from your VantelKit dashboard."), Font::Caption, Color::Secondary));
    m_code->setObjectName(QStringLiteral("code"));
    m_code->setPlaceholderText(tr("Invite code"));
    // Asks input methods not to predict, capitalise or remember the text, since a code has to
    // arrive exactly as typed.
    m_code->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    invite->addWidget(m_code);
    m_failure->setObjectName(QStringLiteral("failure"));
    invite->addWidget(m_failure);
    auto *inviteRow = new QHBoxLayout;
    QPushButton *back = button(tr("Back"), QStringLiteral("back"), m_invite);
    inviteRow->addWidget(back);
    inviteRow->addStretch(1);
    inviteRow->addWidget(m_signIn);
    invite->addLayout(inviteRow);

    layout->addWidget(m_welcome);
    layout->addWidget(m_invite);
    layout->addStretch(1);

    // One default-button object serves both pages. It must exist before the first setStep() below,
    // which calls it through m_default.
    m_default = VNKDefaultButton::install(this, m_haveCode);
    connect(notNow, &QPushButton::clicked, this, [this] { finish(false); });
    connect(m_haveCode, &QPushButton::clicked, this, [this] { setStep(Step::Invite); });
    connect(back, &QPushButton::clicked, this, [this] { setStep(Step::Welcome); });
    connect(m_signIn, &QPushButton::clicked, this, &VNKOnboardingView::login);
    // Typing re-evaluates the button but leaves the login state alone, so a failure line stays
    // until the next attempt starts.
    connect(m_code, &QLineEdit::textChanged, this, &VNKOnboardingView::refresh);
    setStep(Step::Welcome);
}

QString VNKOnboardingView::pageName() const
{
    return m_step == Step::Welcome ? QStringLiteral("welcome") : QStringLiteral("invite");
}

// Changes the page only. m_state is untouched, so going back and forth neither cancels a running
// sign-in nor clears a failed one.
void VNKOnboardingView::setStep(Step step)
{
    m_step = step;
    m_welcome->setVisible(step == Step::Welcome);
    m_invite->setVisible(step == Step::Invite);
    m_default->setButton(step == Step::Welcome ? m_haveCode : m_signIn);
    // The focus follows the page, so Return reaches the page's default.
    if (step == Step::Invite)
        m_code->setFocus(Qt::OtherFocusReason);
    else
        m_haveCode->setFocus(Qt::OtherFocusReason);
    refresh();
}

void VNKOnboardingView::setState(LoginState state)
{
    m_state = state;
    refresh();
}

void VNKOnboardingView::refresh()
{
    m_failure->setVisible(m_state == LoginState::Failed);
    m_signIn->setText(m_state == LoginState::Working ? tr("Signing in…") : tr("Sign in"));
    // Failed keeps the button usable for a retry; a running attempt or a blank code disables it.
    m_signIn->setEnabled(m_state != LoginState::Working && !isBlankText(m_code->text(), BlankSet::SpacesAndTabs));
}

void VNKOnboardingView::finish(bool signedIn)
{
    // The copy keeps the callable alive if the callback replaces m_onFinished or destroys the
    // view.
    const std::function<void(bool)> done = m_onFinished;
    if (done)
        done(signedIn);
}

void VNKOnboardingView::login()
{
    if (m_state == LoginState::Working || isBlankText(m_code->text(), BlankSet::SpacesAndTabs))
        return;
    setState(LoginState::Working);
    // The code is passed as it stands in the field; the blank test above decides whether to send
    // but trims nothing.
    signIn(QPointer<VNKOnboardingView>(this), m_onFinished, m_code->text());
}

QCoro::Task<void> VNKOnboardingView::signIn(QPointer<VNKOnboardingView> view, std::function<void(bool)> onFinished, QString code)
{
    std::shared_ptr<VantelKit> kit = VantelKit::shared();
    // Without a started kit the attempt fails at once, and the view offers another try.
    if (!kit) {
        if (view)
            view->setState(LoginState::Failed);
        co_return;
    }
    bool signedIn = false;
    try {
        // A false result and an exception lead to the same outcome, so the view has a single
        // failure state.
        signedIn = co_await kit->loginAnonymous(code, std::nullopt);
    } catch (const std::exception &) {
        signedIn = false;
    }
    // The state stays Working here, which keeps the button disabled and rules out a second
    // attempt. The callback is the coroutine's own copy and runs even if the view has gone.
    if (signedIn) {
        // Stays "Signing in…" while the host closes the screen.
        if (onFinished)
            onFinished(true);
        co_return;
    }
    if (view)
        view->setState(LoginState::Failed);
}

SheetPresenter *vnkOnboardingSheet(QWidget *host, SheetBinding *isPresented)
{
    return vnkSheet(host, isPresented, [](std::function<void()> dismiss) {
        // Both outcomes only dismiss the sheet; the flag that tells them apart is dropped here.
        auto *view = new VNKOnboardingView([dismiss](bool) { dismiss(); });
        QPointer<VNKOnboardingView> guard(view);
        return SheetContent{view, [guard] {
                                if (!guard)
                                    return;
                                // Reads the callback when it is needed, not when the sheet is
                                // built, so one installed later through setOnFinished() is the one
                                // called. The guard covers a view that has already been deleted.
                                const std::function<void(bool)> done = guard->onFinished();
                                if (done)
                                    done(false);
                            }};
    });
}

} // namespace vnk
