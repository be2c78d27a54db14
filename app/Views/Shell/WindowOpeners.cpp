/*
 * Routes each request to open a window to a registered callback, held in one of two tables keyed
 * by the enum's integer value. Both open calls run the hook first, then try their own table, then
 * the other one, and log a line when neither has an entry. The tables and the hook are
 * process-wide state without a lock, kept until reset() clears them.
 */
#include "Views/Shell/WindowOpeners.h"

#include <QHash>

#include "Services/Core/TolvarLogger.h"

namespace tolvar::WindowOpeners {

namespace {

// Built on first use, so an opener can be registered even during static initialisation.
QHash<int, Opener> &openers()
{
    static QHash<int, Opener> table;
    return table;
}

QHash<int, IndexOpener> &indexOpeners()
{
    static QHash<int, IndexOpener> table;
    return table;
}

std::function<void()> &beforeOpenHook()
{
    static std::function<void()> hook;
    return hook;
}

void runBeforeOpen()
{
    // A copy: the hook may replace itself.
    if (const std::function<void()> hook = beforeOpenHook())
        hook();
}

void notAvailable(Window window)
{
    TolvarLogger::info(QStringLiteral("window not available yet: ") + name(window));
}

} // namespace

QString name(Window window)
{
    switch (window) {
    case Window::ProjectList:
        return QStringLiteral("project list");
    case Window::ReEntry:
        return QStringLiteral("re-entry cockpit");
    case Window::Settings:
        return QStringLiteral("settings");
    case Window::PortfolioKnowledge:
        return QStringLiteral("portfolio knowledge");
    case Window::Resonance:
        return QStringLiteral("resonance");
    case Window::Finds:
        return QStringLiteral("finds");
    case Window::Feedback:
        return QStringLiteral("feedback");
    case Window::TesterInbox:
        return QStringLiteral("tester inbox");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

void set(Window window, Opener opener)
{
    // Registering a window again replaces its earlier opener.
    openers().insert(int(window), std::move(opener));
}

void setIndexed(Window window, IndexOpener opener)
{
    indexOpeners().insert(int(window), std::move(opener));
}

bool isAvailable(Window window)
{
    return openers().contains(int(window)) || indexOpeners().contains(int(window));
}

void setBeforeOpen(std::function<void()> hook)
{
    beforeOpenHook() = std::move(hook);
}

void open(Window window, std::optional<QUuid> id)
{
    runBeforeOpen();
    // With both kinds registered, the plain opener wins here. constFind() adds no entry for an
    // unknown window, which operator[] would do and so make isAvailable() true.
    if (const auto found = openers().constFind(int(window)); found != openers().constEnd()) {
        (*found)(id);
        return;
    }
    if (const auto indexed = indexOpeners().constFind(int(window)); indexed != indexOpeners().constEnd()) {
        (*indexed)(std::nullopt);
        return;
    }
    notAvailable(window);
}

void openAt(Window window, std::optional<int> index)
{
    runBeforeOpen();
    if (const auto indexed = indexOpeners().constFind(int(window)); indexed != indexOpeners().constEnd()) {
        (*indexed)(index);
        return;
    }
    // The position is lost on this path: openAt(window, 2) calls a plain opener with no id.
    if (const auto found = openers().constFind(int(window)); found != openers().constEnd()) {
        (*found)(std::nullopt);
        return;
    }
    notAvailable(window);
}

void reset()
{
    openers().clear();
    indexOpeners().clear();
    beforeOpenHook() = {};
}

} // namespace tolvar::WindowOpeners
