// Running browsers and their services, from the running applications.
#include "BrowserRunning.h"

#include <QFileInfo>

#include <algorithm>
#include <thread>

namespace hl::BrowserRunning {
namespace {

using platform::ProcessIdentity;
using platform::RunningApplication;
namespace RunningApplications = platform::RunningApplications;

// Sorts running processes into browser instances and background services, and ends them on
// request. processesOf() does the sorting for the other calls, which take a fresh application list
// from the environment's sources. quitAndWait() asks instances to quit, polls until they are gone
// or time is up, then passes each browser that ended to quiescePrivacyServices(), the one place
// that uses force. The waits go through pause(), which checks the deadline and the environment's
// stop callback.
QList<platform::BrowserLocations::Location> locationsOf(const Environment& environment)
{
    return environment.locations.isEmpty() ? platform::BrowserLocations::table() : environment.locations;
}

QString procRootOf(const Environment& environment)
{
    return environment.sources.procRoot.isEmpty() ? QStringLiteral("/proc") : environment.sources.procRoot;
}

bool isBrowserApp(const RunningApplication& app, const platform::BrowserLocations::Location& row)
{
    if (!app.bundleIdentifier)
        return false;
    // An application known by a desktop entry is compared by desktop file id, others by bundle
    // identifier. The emptiness checks keep a row without that id from matching an application
    // whose id is empty too.
    if (app.kind == RunningApplication::Kind::DesktopEntry)
        return !row.desktopFileId.isEmpty() && *app.bundleIdentifier == row.desktopFileId;
    return !row.bundleIdentifier.isEmpty() && *app.bundleIdentifier == row.bundleIdentifier;
}

// An application of the browser's background services on its own: a Chromium-family helper
// ("<id>.helper…") or Safari's history agents.
bool isServiceApp(Browser browser, const RunningApplication& app, const platform::BrowserLocations::Location& row)
{
    if (!app.bundleIdentifier || row.bundleIdentifier.isEmpty())
        return false;
    const QString& id = *app.bundleIdentifier;
    if (browser == Browser::safari)
        return id == row.bundleIdentifier + QStringLiteral(".History")
               || id == row.bundleIdentifier + QStringLiteral(".History.Service");
    // A prefix match, so "<id>.helper" and longer forms such as "<id>.helper.renderer" are both
    // taken.
    return id.startsWith(row.bundleIdentifier + QStringLiteral(".helper"));
}

bool isServiceProcess(const ProcessIdentity& process, const QString& procRoot)
{
    // The crash handler is known by its executable's name, as it is a program of its own and need
    // not carry a "--type=" argument.
    if (QFileInfo(RunningApplications::executable(process.pid, procRoot)).fileName()
        == QLatin1String("chrome_crashpad_handler"))
        return true;
    // Chromium starts its child processes with an argument such as "--type=renderer"; the main
    // browser process has none.
    const QStringList arguments = RunningApplications::arguments(process.pid, procRoot);
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const QString& argument) { return argument.startsWith(QLatin1String("--type=")); });
}

bool stopped(const Environment& environment) { return environment.stop && environment.stop(); }

// Sleeps `step`, or less when the deadline or a stop comes first; false once either came.
bool pause(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds step, const Environment& environment)
{
    if (stopped(environment))
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
        return false;
    // The last sleep is cut to the time left: with 50 ms to go, a step of 200 ms sleeps 50 ms.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - now));
    return !stopped(environment);
}

}  // namespace

Processes processesOf(Browser browser, const QList<RunningApplication>& applications, const Environment& environment)
{
    Processes found;
    const auto row = platform::BrowserLocations::find(locationsOf(environment), Browsers::rawValue(browser));
    if (!row)
        return found;
    const QString procRoot = procRootOf(environment);
    for (const RunningApplication& app : applications) {
        // The instance test comes first, so an application that is the browser itself is split
        // process by process, while a helper application goes to the services whole.
        if (isBrowserApp(app, *row)) {
            for (const ProcessIdentity& process : app.processes())
                (isServiceProcess(process, procRoot) ? found.services : found.instances) << process;
        } else if (isServiceApp(browser, app, *row)) {
            found.services << app.processes();
        }
    }
    return found;
}

QList<Browser> running(const QSet<Browser>& among, const Environment& environment)
{
    QList<Browser> result;
    if (among.isEmpty())
        return result;
    const QList<RunningApplication> applications = RunningApplications::list(environment.sources);
    // Walking all() rather than the set gives the result a fixed order, which a QSet does not
    // have.
    for (Browser browser : Browsers::all())
        if (among.contains(browser) && !processesOf(browser, applications, environment).instances.isEmpty())
            result << browser;
    return result;
}

QuitResult quitAndWait(const QList<Browser>& browsers, std::chrono::milliseconds timeout, const Environment& environment)
{
    QuitResult result;
    if (browsers.isEmpty())
        return result;
    {
        const QList<RunningApplication> applications = RunningApplications::list(environment.sources);
        // Only instances are asked here. Services are left until their browser is gone, because a
        // running browser still uses them.
        for (Browser browser : browsers)
            for (const ProcessIdentity& instance : processesOf(browser, applications, environment).instances)
                instance.terminate();
    }
    if (timeout.count() <= 0) {
        result.stillRunning = browsers;
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QList<Browser> remaining = browsers;
    // The check runs before the first pause, so browsers that are already gone cost no waiting,
    // and the state is read at least once.
    do {
        // The list is taken anew each round, so an instance started during the wait also keeps its
        // browser in `remaining`.
        const QList<RunningApplication> applications = RunningApplications::list(environment.sources);
        remaining.removeIf([&](Browser browser) {
            return processesOf(browser, applications, environment).instances.isEmpty();
        });
        if (remaining.isEmpty())
            break;
    } while (pause(deadline, std::chrono::milliseconds(200), environment));
    result.stillRunning = remaining;
    // Built from `browsers` to keep the caller's order. A browser that was not running to begin
    // with counts as quit too.
    for (Browser browser : browsers)
        if (!remaining.contains(browser))
            result.quit << browser;
    // These waits come one after another and on top of `timeout`: three browsers with stubborn
    // services can add about six seconds.
    for (Browser browser : std::as_const(result.quit))
        quiescePrivacyServices(browser, std::chrono::seconds(2), environment);
    return result;
}

void quiescePrivacyServices(Browser browser, std::chrono::milliseconds timeout, const Environment& environment)
{
    const Processes processes = processesOf(browser, RunningApplications::list(environment.sources), environment);
    // Checked against a list taken just now, since the browser may have been started again after
    // the caller last looked.
    if (!processes.instances.isEmpty() || processes.services.isEmpty())
        return;
    for (const ProcessIdentity& service : processes.services)
        service.terminate();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Watches only the processes found at the start; services that appear later are neither
    // awaited nor signalled.
    auto allGone = [&] {
        return std::all_of(processes.services.begin(), processes.services.end(),
                           [](const ProcessIdentity& service) { return service.isTerminated(); });
    };
    while (!allGone() && pause(deadline, std::chrono::milliseconds(100), environment)) {
    }
    // A program on its way out asked them politely and leaves the rest to them.
    if (stopped(environment))
        return;
    // Each service is asked about once more, so that force goes only to those still there after
    // the wait.
    for (const ProcessIdentity& service : processes.services)
        if (!service.isTerminated())
            service.forceTerminate();
}

}  // namespace hl::BrowserRunning
