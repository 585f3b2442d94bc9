// The vendor rule pack, downloaded or read back from its override file.
#include "FuzzSupport.h"
#include "RulePack.h"

#include "rules/VendorRules.h"

#include <QDir>

// The validity check reads the home's user-dirs.dirs: a temporary home, never the real one,
// whose documents go by a name of their own.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    const QString home = hl::fuzz::home();
    QDir().mkpath(home + QStringLiteral("/.config"));
    hl::fuzz::writeFile(home + QStringLiteral("/.config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    fuzz::runRulePack<PersistedVendorRules, VendorRules>(
        data, size, VendorRulesStore::minimumOverrideVersion, &VendorRules::decode,
        [](const VendorRules& r) { return r.isValid(); }, &VendorRulesStore::isUsableOverride);
    return 0;
}
