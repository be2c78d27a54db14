#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace vnk {
class VantelKit;
}

namespace tolvar {

// The application's one holder of the tester-feedback kit. It starts the
// kit at launch with the build's feedback project, sends the feedback the
// user writes, hands the store's failed scorings to the kit's error
// tracking and ends the tester session at quit. Every failure only becomes
// a "[VNK]" line (VnkLog); nothing in the application depends on the kit
// having started. Main thread; a call that waits for the kit lets another
// run meanwhile (a report during a slow start sees no kit). Tests replace
// it to see how the shell waits for it.
class VantelKitService
{
public:
    VantelKitService();
    virtual ~VantelKitService();
    static VantelKitService &shared();

    // Starts the kit, opens a test session and installs the kit's crash
    // handler. Without a usable service address, or when the kit or the
    // session cannot start, one failure line and no kit; a later start
    // tries again.
    virtual QCoro::Task<> start();
    // False (and one skip line) without a started kit, true otherwise: a
    // report that cannot be sent with its screenshot is queued as text.
    virtual QCoro::Task<bool> reportBug(QString title, QString description, QString screen,
                                        std::optional<QByteArray> screenshotPNG);
    // Nothing without a started kit.
    virtual QCoro::Task<> trackError(QString message);
    // Ends the tester session of a started kit and lets the kit go;
    // nothing when none is held.
    virtual QCoro::Task<> shutdown();

    bool isStarted() const { return bool(m_sdk); }

    VantelKitService(const VantelKitService &) = delete;
    VantelKitService &operator=(const VantelKitService &) = delete;

private:
    std::shared_ptr<vnk::VantelKit> m_sdk;
};

} // namespace tolvar
