// Area `bridge`: the control bridge's settings and its four providers,
// called directly (the running app starts no debug server that would call
// them). `config` prints the runtime-error kit's settings as built from
// TOLVAR_BRIDGE_PORT; `state`, `routes`, `actions`, `navigate` and `action`
// run on a store of the environment, with window openers recorded instead
// of opened; `screenshot` builds plain windows offscreen and runs the
// screenshot provider over them.

#include "Probe.h"
#include "ProbeStoreVerbs.h"
#include "ProbeUiDrive.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QWidget>
#include <memory>

#include "Bridge/DebugProviders.h"
#include "Config/HalvikRunAppConfig.h"
#include "ControlBridge/TolvarActionProvider.h"
#include "ControlBridge/TolvarBridge.h"
#include "ControlBridge/TolvarNavigationProvider.h"
#include "ControlBridge/TolvarScreenshotProvider.h"
#include "ControlBridge/TolvarStateProvider.h"
#include "Models/Uuids.h"
#include "Services/Core/Async.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Shell/WindowOpeners.h"

namespace {

using namespace tolvar;

const char *const kUsage =
    "bridge config | state | routes | actions | navigate ROUTE [KEY=VALUE...] | action ACTION [KEY=VALUE...] | "
    "screenshot OUT.png [--window WxH[:key]]...";

QString variantName(halvik::ReleaseScreenVariant variant)
{
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // variant. A value outside the enum falls through to the null string.
    switch (variant) {
    case halvik::ReleaseScreenVariant::friendly:
        return QStringLiteral("friendly");
    case halvik::ReleaseScreenVariant::minimal:
        return QStringLiteral("minimal");
    case halvik::ReleaseScreenVariant::illustrated:
        return QStringLiteral("illustrated");
    }
    return QString();
}

// The settings by field name; absent fields left out, secrets only as true.
QJsonObject configJson(const halvik::HalvikRunAppConfig &config)
{
    // These fields have a value in each configuration, so they are written without a check; the
    // optional ones follow one by one.
    QJsonObject out{
        {QStringLiteral("deduplicationWindow"), config.deduplicationWindow},
        {QStringLiteral("maxLoggedErrors"), double(config.maxLoggedErrors)},
        {QStringLiteral("logToFile"), config.logToFile},
        {QStringLiteral("releaseScreenVariant"), variantName(config.releaseScreenVariant)},
        {QStringLiteral("burstThreshold"), double(config.burstThreshold)},
        {QStringLiteral("debugServerEnabled"), config.debugServerEnabled},
        {QStringLiteral("debugServerPort"), int(config.debugServerPort)},
        {QStringLiteral("bugReportingEnabled"), config.bugReportingEnabled},
        {QStringLiteral("telegramDisableNotification"), config.telegramDisableNotification},
        {QStringLiteral("telegramAPIBaseURL"), config.telegramAPIBaseURL},
    };
    const auto text = [&out](const char *key, const std::optional<QString> &value) {
        if (value)
            out.insert(QString::fromLatin1(key), *value);
    };
    // Takes only whether the secret is present, not its value, so the value cannot reach the
    // output through this helper. An unset secret leaves no key rather than false.
    const auto secret = [&out](const char *key, bool present) {
        if (present)
            out.insert(QString::fromLatin1(key), true);
    };
    text("logFilePath", config.logFilePath);
    text("debugServerName", config.debugServerName);
    if (config.bugReportEndpoint)
        out.insert(QStringLiteral("bugReportEndpoint"), config.bugReportEndpoint->toString());
    secret("bugReportAPIKey", config.bugReportAPIKey.has_value());
    text("bugReportEnvironment", config.bugReportEnvironment);
    secret("telegramBotToken", config.telegramBotToken.has_value());
    text("telegramChatID", config.telegramChatID);
    secret("sentryDSN", config.sentryDSN.has_value());
    secret("bugReportForwarder", bool(config.bugReportForwarder));
    return out;
}

// KEY=VALUE words; none when one has no "=".
std::optional<halvik::StringMap> parameters(const QStringList &words)
{
    halvik::StringMap out;
    for (const QString &word : words) {
        const qsizetype at = word.indexOf(QLatin1Char('='));
        // The word is split at its first "=", so "a=b=c" gives the key "a" with the value "b=c",
        // and "a=" gives an empty value. An index of 0 means an empty key, which is refused like a
        // missing "=".
        if (at <= 0)
            return std::nullopt;
        out.insert(word.left(at), word.mid(at + 1));
    }
    return out;
}

struct Opened {
    QJsonArray windows;
};

// One list for the whole process, reached through a function so that the openers need not hold a
// reference to it. It is not emptied between calls, which fits a probe that runs one verb per
// process.
Opened &opened()
{
    static Opened state;
    return state;
}

// Has to run before a provider is called, or the requests would not reach the list. The navigate
// verb prints the list; the action verb leaves it out and uses these openers just to keep real
// windows from being asked for.
void recordOpeners()
{
    using WindowOpeners::Window;
    // Captures nothing, so the copies held by the openers stay valid after this function returns.
    const auto record = [](Window window, QJsonValue id, QJsonValue index) {
        opened().windows.append(QJsonObject{{QStringLiteral("window"), WindowOpeners::name(window)},
                                            {QStringLiteral("id"), id},
                                            {QStringLiteral("index"), index}});
    };
    for (const Window window : {Window::ProjectList, Window::ReEntry, Window::Settings, Window::PortfolioKnowledge,
                                Window::Finds, Window::Feedback, Window::TesterInbox}) {
        // The window is captured by value because the loop variable is gone when the opener runs.
        // A call without an id is recorded with a null id, and the index is null for these
        // windows.
        WindowOpeners::set(window, [window, record](std::optional<QUuid> id) {
            record(window, id ? QJsonValue(Uuids::toUpperText(*id)) : QJsonValue(QJsonValue::Null),
                   QJsonValue(QJsonValue::Null));
        });
    }
    // As the application registers it: the resonance window opens on a
    // position of the store's clusters.
    WindowOpeners::setIndexed(Window::Resonance, [record](std::optional<int> index) {
        record(Window::Resonance, QJsonValue(QJsonValue::Null), index ? QJsonValue(*index) : QJsonValue(QJsonValue::Null));
    });
}

QJsonValue resultJson(const halvik::NavigationResult &result)
{
    return QJsonObject{{QStringLiteral("success"), result.success}, {QStringLiteral("message"), result.message}};
}

QJsonValue resultJson(const halvik::ActionResult &result)
{
    QJsonObject output;
    for (auto it = result.output.cbegin(); it != result.output.cend(); ++it)
        output.insert(it.key(), it.value());
    return QJsonObject{{QStringLiteral("success"), result.success},
                       {QStringLiteral("message"), result.message},
                       {QStringLiteral("output"), output}};
}

// The store of the environment with its clusters computed, as the
// resonance window would have them, and idle.
std::unique_ptr<TolvarStore> clusteredStore(QStringList &status)
{
    auto store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    TolvarStore *raw = store.get();
    // The slot writes to the caller's list by reference, so that list must outlive the store. Both
    // callers declare the list first, which makes the store go first on return. Using the store as
    // the context object ends the connection with it.
    QObject::connect(raw, &TolvarStore::statusMessageChanged, raw,
                     [raw, &status]() { status.append(raw->statusMessage()); });
    // The clusters are computed and the store settled before it is handed over, so a provider does
    // not meet a half-finished computation.
    store->computeResonances();
    probe::ui::settle(*store);
    return store;
}

int navigate(const QStringList &rest)
{
    if (rest.isEmpty())
        return probe::usageError(QString::fromLatin1(kUsage));
    // The first word is the route and the rest are its parameters. They are checked before the
    // store is built, so bad usage does no work on it.
    const std::optional<halvik::StringMap> given = parameters(rest.mid(1));
    if (!given)
        return probe::usageError(QString::fromLatin1(kUsage));
    // Needed by clusteredStore as a place to write; this verb does not print the lines.
    QStringList status;
    std::unique_ptr<TolvarStore> store = clusteredStore(status);
    recordOpeners();
    TolvarNavigationProvider provider(store.get());
    const halvik::NavigationResult result = Async::runToCompletion(provider.navigate(rest.first(), *given));
    // Read after the navigation has completed, so that a focus it set shows in the output.
    const std::optional<QUuid> focus = store->resonanceFocus();
    probe::printJson(QJsonObject{
        {QStringLiteral("result"), resultJson(result)},
        {QStringLiteral("opened"), opened().windows},
        {QStringLiteral("resonanceFocus"), focus ? QJsonValue(Uuids::toUpperText(*focus)) : QJsonValue(QJsonValue::Null)},
    });
    // A refused navigation also exits with 0; the caller has to look at "success" in the result.
    return probe::Ok;
}

int action(const QStringList &rest)
{
    if (rest.isEmpty())
        return probe::usageError(QString::fromLatin1(kUsage));
    const std::optional<halvik::StringMap> given = parameters(rest.mid(1));
    if (!given)
        return probe::usageError(QString::fromLatin1(kUsage));
    QStringList status;
    std::unique_ptr<TolvarStore> store = clusteredStore(status);
    // Only the action's own status lines.
    status.clear();
    recordOpeners();
    TolvarActionProvider provider(store.get());
    const halvik::ActionResult result = Async::runToCompletion(provider.execute(rest.first(), *given));
    // Settled a second time so that work the action started on the store is finished before its
    // state and status lines are printed.
    probe::ui::settle(*store);
    probe::printJson(QJsonObject{{QStringLiteral("result"), resultJson(result)},
                                 {QStringLiteral("store"), probe::storeOutput(*store, status)}});
    return probe::Ok;
}

int screenshot(const QStringList &rest)
{
    if (rest.isEmpty())
        return probe::usageError(QString::fromLatin1(kUsage));
    const QString out = rest.first();
    // Anchored at both ends: "800x600" and "800x600:key" match, while "800x600:main" is a usage
    // error. The third group is captured only when the suffix is there.
    static const QRegularExpression form(QStringLiteral("^(\\d+)x(\\d+)(:key)?$"));
    // Owns the windows until the function returns, so they are still alive when the provider
    // captures them. The plain key pointer stays valid while the vector grows, because only the
    // owning pointers move, not the widgets.
    std::vector<std::unique_ptr<QWidget>> windows;
    QWidget *key = nullptr;
    // Steps over pairs of "--window" and its value; a last "--window" without a value is refused.
    for (qsizetype at = 1; at < rest.size(); at += 2) {
        if (rest.at(at) != QLatin1String("--window") || at + 1 >= rest.size())
            return probe::usageError(QString::fromLatin1(kUsage));
        const QRegularExpressionMatch match = form.match(rest.at(at + 1));
        if (!match.hasMatch())
            return probe::usageError(QString::fromLatin1(kUsage));
        auto window = std::make_unique<QWidget>();
        // The size is read before the window is added, so the first title is "window 1".
        window->setWindowTitle(QStringLiteral("window %1").arg(windows.size() + 1));
        // WxH is the frame's size, as the provider measures windows.
        const QSize frame(match.captured(1).toInt(), match.captured(2).toInt());
        window->resize(frame);
        window->show();
        // The frame's margins are read once the window is shown, and the content is then shrunk by
        // them. With margins of 8×30 in total, a requested 800×600 frame gets a content size of
        // 792×570.
        window->resize(frame - (window->frameGeometry().size() - window->size()));
        // When several windows carry ":key", the last one wins.
        if (match.hasCaptured(3))
            key = window.get();
        windows.push_back(std::move(window));
    }
    if (key) {
        key->activateWindow();
        QApplication::setActiveWindow(key);
    }
    // Handling one event can post others, such as paints after a resize, so several rounds are run
    // before the capture rather than one.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    TolvarScreenshotProvider provider;
    const std::optional<QByteArray> png = Async::runToCompletion(provider.captureScreenshot());
    // No picture counts as a valid answer: the word `none`, exit 0, and the output file is neither
    // created nor emptied, since it is opened further down.
    if (!png) {
        probe::printNone();
        return probe::Ok;
    }
    QFile file(out);
    // A short write is a failure as well, not just a file that cannot be opened.
    if (!file.open(QIODevice::WriteOnly) || file.write(*png) != png->size())
        return probe::failure(QStringLiteral("cannot write ") + out);
    // The size is decoded from the PNG itself, so the output shows what the provider drew and not
    // what the options asked for.
    const QImage picture = QImage::fromData(*png, "PNG");
    probe::printJson(QJsonObject{{QStringLiteral("width"), picture.width()}, {QStringLiteral("height"), picture.height()}});
    return probe::Ok;
}

int bridgeArea(const QStringList &args)
{
    if (args.isEmpty())
        return probe::usageError(QString::fromLatin1(kUsage));
    const QString verb = args.first();
    const QStringList rest = args.mid(1);
    // Verbs that take no words also test that none follow; with extra words they match no branch
    // and reach the usage error at the end.
    if (verb == QLatin1String("config") && rest.isEmpty()) {
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Stays empty when the variable is unset, which keeps that case apart from a variable set
        // to an empty text.
        std::optional<QString> port;
        if (environment.contains(QStringLiteral("TOLVAR_BRIDGE_PORT")))
            port = environment.value(QStringLiteral("TOLVAR_BRIDGE_PORT"));
        probe::printJson(configJson(TolvarBridge::config(port)));
        return probe::Ok;
    }
    if (verb == QLatin1String("state") && rest.isEmpty()) {
        // Unlike navigate and action, this captures a store on which no clusters were computed
        // here.
        TolvarStore store(StoreEnvironment::headless());
        TolvarStateProvider provider(&store);
        const halvik::StringMap state = Async::runToCompletion(provider.captureState());
        QJsonObject out;
        for (auto it = state.cbegin(); it != state.cend(); ++it)
            out.insert(it.key(), it.value());
        probe::printJson(out);
        return probe::Ok;
    }
    if (verb == QLatin1String("routes") && rest.isEmpty()) {
        // The list of routes is asked of a provider without a store, so this verb does not build
        // one; the same holds for the actions below.
        TolvarNavigationProvider provider;
        probe::printJson(QJsonArray::fromStringList(Async::runToCompletion(provider.availableRoutes())));
        return probe::Ok;
    }
    if (verb == QLatin1String("actions") && rest.isEmpty()) {
        TolvarActionProvider provider;
        probe::printJson(QJsonArray::fromStringList(Async::runToCompletion(provider.availableActions())));
        return probe::Ok;
    }
    if (verb == QLatin1String("navigate"))
        return navigate(rest);
    if (verb == QLatin1String("action"))
        return action(rest);
    if (verb == QLatin1String("screenshot"))
        return screenshot(rest);
    return probe::usageError(QString::fromLatin1(kUsage));
}

// Constructed during static initialisation, so the area is known before main looks up its
// arguments.
const probe::Registrar bridgeRegistrar("bridge", kUsage, [](const QStringList &args) { return bridgeArea(args); });

} // namespace
