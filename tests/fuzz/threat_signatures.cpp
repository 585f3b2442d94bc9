// The threat signature pack, downloaded or read back from its override file.
#include "RulePack.h"

#include "rules/ThreatSignatures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    fuzz::runRulePack<PersistedSignatures, std::vector<ThreatSignature>>(
        data, size, SignatureStore::minimumOverrideVersion, &decodeThreatSignatureArray, &isValidThreatLibrary,
        &SignatureStore::isUsableOverride);
    return 0;
}
