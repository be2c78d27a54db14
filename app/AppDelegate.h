#pragma once

#include <QObject>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tolvar {

class GlobalHotKey;
class TolvarStore;
class VantelKitService;

// Receives the application's launch and termination. Launch wires the
// answers to notifications, registers the capture hot key, starts the
// store's background check and the feedback kit, and honours the bridge
// and test-drive switches of the environment; termination gives the kit up
// to two seconds to end its tester session.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // What launch reaches outside itself; tests hand in their own.
    struct Environment {
        TolvarStore *store = nullptr;
        VantelKitService *kit = nullptr;
        // Routes the user's answers to notifications into the store.
        std::function<void()> installNotificationDelegate;
        // The capture hot key with its press action; none when it cannot be set up.
        std::function<std::unique_ptr<GlobalHotKey>(std::function<void()> onPress)> makeHotKey;
        // The test drive's pauses and the termination wait.
        std::chrono::milliseconds driveListDelay{30000};
        std::chrono::milliseconds driveCockpitDelay{75000};
        std::chrono::milliseconds terminationWait{2000};
    };

    explicit AppDelegate(Environment environment, QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    bool hasHotKey() const { return bool(m_captureHotKey); }
    // Whether the environment switches were on at launch.
    bool bridgeStarted() const { return m_bridgeStarted; }
    bool testDriveStarted() const { return m_testDriveStarted; }

    // A switch counts only when the variable holds exactly "1".
    static bool switchIsOn(const char *variable);

private:
    void runTestDrive();

    Environment m_env;
    std::unique_ptr<GlobalHotKey> m_captureHotKey;
    bool m_bridgeStarted = false;
    bool m_testDriveStarted = false;
};

} // namespace tolvar
