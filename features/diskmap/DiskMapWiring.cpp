/*
 * Fills a DiskMapServices with callbacks and hands it to a new DiskMapViewModel, which so reaches
 * the helper, the access checks and the app state. The callbacks look their sources up when they
 * are called, so their answers follow the state of that moment. Measuring other users is the
 * asynchronous one: its answer comes through done once the future has finished.
 */
#include "DiskMapWiring.h"

#include "DiskMapViewModel.h"
#include "access/FullDiskAccess.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "shell/AppState.h"
#include "helper/OtherUserHomes.h"
#include "features/uninstall/PrivilegedUninstallService.h"

#include <QFutureWatcher>

#include <unistd.h>

namespace hl {

// No parent is given to the view model here, so the caller has to see to its lifetime.
QObject* makeDiskMapViewModel()
{
    DiskMapServices s;
    s.otherUserHomes = [] {
        return helper::OtherUserHomes::candidates(QString::fromLatin1(helper::OtherUserHomes::usersDirectory), ::getuid());
    };
    s.measureOtherUsers = [](bool registerIfNeeded, std::function<void(OtherUsersOutcome)> done) {
        auto* watcher = new QFutureWatcher<OtherUserHomesResult>();
        // Connected before setFuture below, so that a future which is already finished still
        // reports.
        QObject::connect(watcher, &QFutureWatcher<OtherUserHomesResult>::finished, watcher, [watcher, done = std::move(done)] {
            const OtherUserHomesResult r = watcher->result();
            // deleteLater, since this lambda runs inside the watcher's own signal and its
            // captures, done among them, belong to that connection.
            watcher->deleteLater();
            OtherUsersOutcome outcome;
            using K = OtherUsersOutcome::Kind;
            if (r.measured) {
                outcome.kind = K::measured;
                outcome.bytes = r.bytes;
                outcome.userCount = r.userCount;
                outcome.unreadableCount = r.unreadableCount;
            } else {
                // Without a measurement just the kind is set; the figures keep their defaults.
                switch (r.issue) {
                case PrivilegedHelperIssue::approvalRequired: outcome.kind = K::approvalRequired; break;
                case PrivilegedHelperIssue::applicationLocationRequired: outcome.kind = K::applicationLocationRequired; break;
                case PrivilegedHelperIssue::updateRequired: outcome.kind = K::updateRequired; break;
                case PrivilegedHelperIssue::unavailable: outcome.kind = K::unavailable; break;
                }
            }
            done(outcome);
        });
        watcher->setFuture(PrivilegedUninstallService::shared().measureOtherUserHomes(registerIfNeeded));
    };
    s.fullDiskAccessGranted = [] { return FullDiskAccess::isGranted(); };
    s.requiresAuthorizedFolders = [] {
        const AppState* state = AppState::shared();
        return state && state->capabilities().requiresAuthorizedScanFolders;
    };
    s.hasFullDiskFeatures = [] {
        const AppState* state = AppState::shared();
        // Without an app state the full disk features count as present, while
        // requiresAuthorizedFolders above answers false.
        return !state || state->capabilities().hasFullDiskFeatures;
    };
    s.chooseAuthorizedFolders = [] {
        const AppState* state = AppState::shared();
        return state && state->scanDirectoryAccess() && state->scanDirectoryAccess()->chooseFolders();
    };
    return new DiskMapViewModel(std::move(s));
}

}  // namespace hl
