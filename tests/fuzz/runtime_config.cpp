// The runtime configuration, downloaded or read back from its override file.
#include "RulePack.h"

#include "rules/RuntimeConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    fuzz::runRulePack<PersistedRuntimeConfig, RuntimeConfig>(
        data, size, RuntimeConfigStore::minimumOverrideVersion, &RuntimeConfig::decode,
        [](const RuntimeConfig& c) { return c.isValid(); }, &RuntimeConfigStore::isUsableOverride);
    return 0;
}
