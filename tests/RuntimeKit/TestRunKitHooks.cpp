#include <QApplication>
#include <QLabel>
#include <QTest>

#include <QCoroTask>

#include <memory>
#include <stdexcept>

#include "Core/ErrorBucket.h"
#include "Core/ErrorObserver.h"
#include "Core/HalvikTask.h"
#include "UI/ErrorBoundary.h"
#include "UI/Release/ReleaseErrorScreens.h"
#include "UI/ScreenKit.h"

using namespace halvik;

// The kit's lower layers report to what the kit object hands them. These
// tests never configure the kit: they fill and empty the hooks as the kit
// object does when it starts and when it goes, so a hook left holding a
// kit that is gone shows here.
class TestRunKitHooks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void screensFollowTheLink();
    void taskFailureReachesOnlyTheHandlerInPlace();
};

void TestRunKitHooks::screensFollowTheLink()
{
    // One view wrapped early and kept, one wrapped early and gone before the
    // kit comes: only the kept one may be called.
    auto kept = std::make_unique<ErrorBoundary>(new QLabel(QStringLiteral("kept")));
    delete new ErrorBoundary(new QLabel(QStringLiteral("gone")));
    QVERIFY(!kept->overlay());

    ErrorBucket bucket(2.0, 50);
    auto observer = std::make_unique<ErrorObserver>(bucket);
    ScreenKit::install({observer.get(), ReleaseScreenVariant::minimal});
    QVERIFY(kept->overlay());
    ErrorBoundary during(new QLabel(QStringLiteral("during")));
    QVERIFY(during.overlay());
    ReleaseErrorScreen withKit(observer.get(), []() {});
    QCOMPARE(withKit.variant(), ReleaseScreenVariant::minimal);

    // The kit is gone: what is made now sees none, and nothing reaches for
    // its observer.
    ScreenKit::uninstall();
    observer.reset();
    QVERIFY(!ScreenKit::current());
    ErrorBoundary after(new QLabel(QStringLiteral("after")));
    QVERIFY(!after.overlay());
    ReleaseErrorScreen withoutKit(nullptr, []() {});
    QCOMPARE(withoutKit.variant(), ReleaseScreenVariant::friendly);
    QVERIFY(qobject_cast<FriendlyErrorScreen *>(withoutKit.design()));
}

void TestRunKitHooks::taskFailureReachesOnlyTheHandlerInPlace()
{
    QStringList handled;
    HalvikTask::setFailureHandler([&handled](CaughtError error) -> QCoro::Task<> {
        handled.append(error.description);
        co_return;
    });
    const std::optional<int> failed =
        QCoro::waitFor(HalvikTask::run([]() -> int { throw std::runtime_error("while in place"); }));
    QVERIFY(!failed);
    QCOMPARE(handled, QStringList{QStringLiteral("while in place")});

    // Taken away, as the kit object does when it goes: the failure is
    // dropped, the old handler is not called and the caller sees no throw.
    HalvikTask::setFailureHandler({});
    const std::optional<int> dropped =
        QCoro::waitFor(HalvikTask::run([]() -> int { throw std::runtime_error("after it went"); }));
    QVERIFY(!dropped);
    QCoro::waitFor(HalvikTask::run([]() { throw std::logic_error("void after it went"); }));
    QCOMPARE(handled, QStringList{QStringLiteral("while in place")});
}

QTEST_MAIN(TestRunKitHooks)
#include "TestRunKitHooks.moc"
