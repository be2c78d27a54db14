#pragma once

// The kit's first-run screen: a welcome page, then the invite page where
// the tester types the code and signs in through the kit started at that
// moment. `onFinished(true)` once signed in, `onFinished(false)` for
// "Not now"; a failed attempt shows one fixed line and stays.

#include <QPointer>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vnk {

class SheetBinding;
class SheetPresenter;
class VNKDefaultButton;

class VNKOnboardingView : public QWidget
{
    Q_OBJECT
public:
    explicit VNKOnboardingView(std::function<void(bool)> onFinished, QWidget *parent = nullptr);

    const std::function<void(bool)> &onFinished() const { return m_onFinished; }
    void setOnFinished(std::function<void(bool)> onFinished) { m_onFinished = std::move(onFinished); }

    // "welcome" or "invite", for tests and the probe.
    QString pageName() const;

private:
    enum class Step { Welcome, Invite };
    enum class LoginState { Idle, Working, Failed };

    void setStep(Step step);
    void setState(LoginState state);
    void refresh();
    void login();
    void finish(bool signedIn);
    static QCoro::Task<void> signIn(QPointer<VNKOnboardingView> view, std::function<void(bool)> onFinished, QString code);

    std::function<void(bool)> m_onFinished;
    Step m_step = Step::Welcome;
    LoginState m_state = LoginState::Idle;
    QWidget *m_welcome;
    QWidget *m_invite;
    QPushButton *m_haveCode;
    QLineEdit *m_code;
    QLabel *m_failure;
    QPushButton *m_signIn;
    VNKDefaultButton *m_default;
};

// Shows a new onboarding in a sheet over `host` while `isPresented` is
// true; finishing either way sets it false. Esc and the close button act
// as "Not now".
SheetPresenter *vnkOnboardingSheet(QWidget *host, SheetBinding *isPresented);

} // namespace vnk
