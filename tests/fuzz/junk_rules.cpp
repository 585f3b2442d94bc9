// The junk rule pack, downloaded or read back from its override file.
#include "RulePack.h"

#include "rules/JunkRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    fuzz::runRulePack<PersistedRules, JunkRules>(
        data, size, JunkRulesStore::minimumOverrideVersion, &JunkRules::decode,
        [](const JunkRules& r) { return r.isValid(); }, &JunkRulesStore::isUsableOverride);
    return 0;
}
