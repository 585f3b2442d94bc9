#include "DeploymentSettings.h"

#include <mutex>
#include <optional>

// Reserved example domains until a deployment names its own hosts (build options HL_*).
#ifndef HL_PRODUCT_HOST
#define HL_PRODUCT_HOST "harrowlight.example.com"
#endif
#ifndef HL_DOWNLOAD_HOST
#define HL_DOWNLOAD_HOST "downloads.example.com"
#endif
#ifndef HL_TRUSTED_DOMAINS
#define HL_TRUSTED_DOMAINS "example.com;example.org"
#endif
#ifndef HL_SUPPORT_ADDRESS
#define HL_SUPPORT_ADDRESS "support@example.com"
#endif
// No signing key ships with the sources: without one every download fails its signature
// check, so only a build that names the maker's key accepts rule packs.
#ifndef HL_RULE_SIGNING_PUBLIC_KEY
#define HL_RULE_SIGNING_PUBLIC_KEY ""
#endif

namespace hl {
namespace {
std::mutex g_mutex;
std::optional<DeploymentSettings> g_current;
}  // namespace

DeploymentSettings DeploymentSettings::builtIn()
{
    DeploymentSettings s;
    s.productHost = QStringLiteral(HL_PRODUCT_HOST);
    s.downloadHost = QStringLiteral(HL_DOWNLOAD_HOST);
    s.trustedDomains = QStringLiteral(HL_TRUSTED_DOMAINS).split(u';', Qt::SkipEmptyParts);
    s.supportAddress = QStringLiteral(HL_SUPPORT_ADDRESS);
    s.ruleSigningPublicKeyBase64 = QStringLiteral(HL_RULE_SIGNING_PUBLIC_KEY);
    return s;
}

const DeploymentSettings& DeploymentSettings::current()
{
    std::lock_guard lock(g_mutex);
    if (!g_current)
        g_current = builtIn();
    return *g_current;
}

void DeploymentSettings::override(const DeploymentSettings& settings)
{
    std::lock_guard lock(g_mutex);
    g_current = settings;
}

void DeploymentSettings::resetToBuiltIn()
{
    std::lock_guard lock(g_mutex);
    g_current = builtIn();
}

}  // namespace hl
