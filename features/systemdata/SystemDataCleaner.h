// Empties the user's Xcode build data folder (~/Library/Developer/Xcode/DerivedData) for good:
// every direct child goes whole, the folder stays, and the freed size is reported.
#pragma once

#include "SystemDataModel.h"

#include <functional>

namespace hl::SystemDataCleaner {

using CancelCheck = std::function<bool()>;

// The folder a target may empty: exactly <home>/Library/Developer/Xcode/DerivedData, a real
// folder and not a link. None when the target is refused.
std::optional<QString> validatedRoot(const SystemDataCleanupTarget& target, const QString& home);

// The folder is opened once (never through a link in its last step) and checked to be the one
// validated; each child is then measured and removed relative to that descriptor, so a folder
// swapped for a link meanwhile leads nowhere else. A refused or unlistable folder is one failed
// item. Cancellation is asked before each child and while one is measured (that child still
// goes). Never throws, never logs.
SystemDataCleanupResult clean(const SystemDataCleanupTarget& target, const QString& home,
                              const CancelCheck& isCancelled = {});

}  // namespace hl::SystemDataCleaner
