// The three pack updaters (junk, threat, vendor) and the run that updates all of them in order.
#pragma once

#include "RuleUpdateStatus.h"
#include "SignedFetch.h"

namespace hl {

namespace RulesUpdater {
RuleUpdateResult updateIfAvailable(bool preserveStatusOnTransientFailure,
                                   const SignedFetch::Fetcher& fetch = SignedFetch::defaultFetcher());
}
namespace SignatureUpdater {
RuleUpdateResult updateIfAvailable(bool preserveStatusOnTransientFailure,
                                   const SignedFetch::Fetcher& fetch = SignedFetch::defaultFetcher());
}
namespace VendorRulesUpdater {
RuleUpdateResult updateIfAvailable(bool preserveStatusOnTransientFailure,
                                   const SignedFetch::Fetcher& fetch = SignedFetch::defaultFetcher());
}

namespace RuleUpdates {
// The versions in use right now.
RuleVersions currentVersions();
// Junk, then threat, then vendor; a failure of one does not stop the next.
RuleUpdateOutcome updateAll(bool preserveStatusOnTransientFailure,
                            const SignedFetch::Fetcher& fetch = SignedFetch::defaultFetcher());
}  // namespace RuleUpdates

}  // namespace hl
