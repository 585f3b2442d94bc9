// Which browsers run, asking them to quit and waiting for them, and stopping the service
// processes that keep a browser's databases open after its windows are gone. Read from the
// running applications at each call; a browser is never stopped by force.
#pragma once

#include "PrivacyModel.h"

#include "platform/BrowserLocations.h"
#include "platform/RunningApplications.h"

#include <QList>
#include <QSet>

#include <chrono>
#include <functional>

namespace hl::BrowserRunning {

struct Environment {
    // Where the browsers live and how they are known; empty: BrowserLocations::table().
    QList<platform::BrowserLocations::Location> locations;
    platform::RunningApplications::Sources sources;
    // Asked between checks: true ends every wait at once (the program is quitting).
    std::function<bool()> stop;
};

// A browser's processes among the running applications: its instances (the browser itself:
// its application's processes without a "--type=" argument) and its services (the processes
// with one, its crash handler, and the applications of its helper or history services).
struct Processes {
    QList<platform::ProcessIdentity> instances;
    QList<platform::ProcessIdentity> services;
};
Processes processesOf(Browser browser, const QList<platform::RunningApplication>& applications,
                      const Environment& environment = {});

// The browsers of `among` with at least one running instance, in the order chrome, edge,
// brave, safari.
QList<Browser> running(const QSet<Browser>& among, const Environment& environment = {});

struct QuitResult {
    QList<Browser> quit;          // no instance left
    QList<Browser> stillRunning;  // an instance still ran when the waiting ended
};
// Asks every instance of each browser to quit, waits up to `timeout` (checking every 0.2 s)
// and stops the services of each browser that ended. A time-out of zero or less asks and
// waits not at all: every browser is then still running.
QuitResult quitAndWait(const QList<Browser>& browsers, std::chrono::milliseconds timeout,
                       const Environment& environment = {});

// Asks the browser's services to quit, waits up to `timeout` (checking every 0.1 s) and then
// stops what is left by force. Nothing is signalled while an instance of the browser runs:
// its services are then the browser's own, working.
void quiescePrivacyServices(Browser browser, std::chrono::milliseconds timeout, const Environment& environment = {});

}  // namespace hl::BrowserRunning
