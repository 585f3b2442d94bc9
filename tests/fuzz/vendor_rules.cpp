// The vendor rule pack, downloaded or read back from its override file.
#include "RulePack.h"

#include "rules/VendorRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    fuzz::runRulePack<PersistedVendorRules, VendorRules>(
        data, size, VendorRulesStore::minimumOverrideVersion, &VendorRules::decode,
        [](const VendorRules& r) { return r.isValid(); }, &VendorRulesStore::isUsableOverride);
    return 0;
}
