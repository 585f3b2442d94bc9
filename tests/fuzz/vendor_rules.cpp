// The vendor rule pack, downloaded or read back from its override file.
#include "FuzzSupport.h"
#include "RulePack.h"

#include "core/UserPaths.h"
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

// A valid pack names only places the removal's own guard takes for an app's, seen as whole paths
// of the home as discovery and removal see them (the home holds no dot-file, which they would
// tell from the dot-folder the pack's words may name), and never the program's own settings or
// caches.
bool isValidAndPointsOnlyWhereAppsKeepData(const hl::VendorRules& rules)
{
    using namespace hl;
    if (!rules.isValid())
        return false;
    const UserPaths::UserFolders folders;
    for (const VendorRule& rule : rules.rules) {
        for (const VendorExactPath& exact : rule.exactPaths.value_or(std::vector<VendorExactPath>())) {
            const QString base = folders.home() + (exact.base == VendorExactPathBase::UserLibrary ? QStringLiteral("/Library") : QString());
            const QString path = base + u'/' + exact.path;
            const UserPaths::LeftoverPlace place = folders.leftoverPlace(path);
            if (place == UserPaths::LeftoverPlace::none || place == UserPaths::LeftoverPlace::outsideHome
                || folders.namedByProgramsIdentifier(path))
                __builtin_trap();
        }
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    fuzz::runRulePack<PersistedVendorRules, VendorRules>(
        data, size, VendorRulesStore::minimumOverrideVersion, &VendorRules::decode,
        [](const VendorRules& r) { return isValidAndPointsOnlyWhereAppsKeepData(r); }, &VendorRulesStore::isUsableOverride);
    return 0;
}
