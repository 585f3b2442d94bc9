// Removing an application with the leftovers the user confirmed, or a set of leftovers alone,
// as one operation with one result: bundles first, leftovers only once every bundle is gone.
#pragma once

#include "PrivilegedUninstallService.h"
#include "UninstallEnvironment.h"
#include "UninstallModel.h"
#include "core/DistributionCapabilities.h"

#include <QFuture>
#include <QList>

namespace hl::AppUninstall {

// Where the removal acts: the system root holding "Applications" and "Library/Launch*", the
// home whose Trash receives bundles, and the helper client (the shared one when none).
struct RemovalContext {
    UninstallEnvironment environment;
    PrivilegedUninstallService* service = nullptr;
};

// An "应用本体" item whose name ends in ".app" in any case ("Tool.APP" too, as listed).
bool isAppBundleItem(const AssociatedFile& file);

// Runs on the global pool and never fails: every failure is in the result. Items whose
// disposition is `keep` are never touched. With `useAuthorizedScope` the granted folders'
// access is held open while the removal runs.
QFuture<AppUninstallResult> remove(const QList<AssociatedFile>& files, AppRemovalStrategy appRemovalStrategy,
                                   bool useAuthorizedScope, const RemovalContext& context = {});

// The same on the calling thread (blocks while the helper works).
AppUninstallResult removeNow(const QList<AssociatedFile>& files, AppRemovalStrategy appRemovalStrategy,
                             bool useAuthorizedScope, const RemovalContext& context = {});

}  // namespace hl::AppUninstall
