// Pack updaters: signed fetch, decode, validity and floor, override write, status, log.
#include "RuleUpdaters.h"

#include "JunkRules.h"
#include "RuleResource.h"
#include "RuntimeConfig.h"
#include "ThreatSignatures.h"
#include "VendorRules.h"

#include "core/DeploymentSettings.h"
#include "core/DiagnosticLog.h"

namespace hl {
namespace {

// What differs between the three packs.
struct JunkPack {
    using Payload = JunkRules;
    using Wrapper = PersistedRules;
    // Selects the status slot and the library name in the log entry; update() reads it, while
    // fetchAndStore() never does.
    static constexpr RuleLibrary library = RuleLibrary::Junk;
    // Handed to the fetch, where it picks the version ceiling and goes into the version-bound
    // signed message. A version signature made for another kind therefore does not verify for this
    // pack.
    static constexpr SignedContentKind kind = SignedContentKind::Junk;
    static constexpr qint64 floor = JunkRulesStore::minimumOverrideVersion;
    static QString name() { return QLatin1String(JunkRulesStore::packName); }
    static qint64 currentVersion() { return JunkRulesStore::current().version; }
    // Returns a pointer to the member, not a URL. RuntimeConfig::url() can then read the same
    // member from the current configuration or, if that text is unusable, from the defaults.
    static QString RuntimeURLs::*manifest() { return &RuntimeURLs::junkRulesManifest; }
    static std::optional<Payload> decode(const QByteArray& bytes) { return JunkRules::decode(bytes); }
    static bool isValid(const Payload& p) { return p.isValid(); }
    static Wrapper wrap(qint64 version, const Payload& p) { return {version, p}; }
    static bool isUsable(const Wrapper& w) { return JunkRulesStore::isUsableOverride(w); }
    // Empty, but required: fetchAndStore() calls stored() for whichever pack it is instantiated
    // with.
    static void stored(const Wrapper&) {}
};

// Offers the same static names as JunkPack, because the templates below find them by name. The
// payload here is a plain vector with no members of its own for this, so decoding and validity go
// through free functions.
struct ThreatPack {
    using Payload = std::vector<ThreatSignature>;
    using Wrapper = PersistedSignatures;
    static constexpr RuleLibrary library = RuleLibrary::Threat;
    static constexpr SignedContentKind kind = SignedContentKind::Threat;
    static constexpr qint64 floor = SignatureStore::minimumOverrideVersion;
    static QString name() { return QLatin1String(SignatureStore::packName); }
    static qint64 currentVersion() { return SignatureStore::current().version; }
    static QString RuntimeURLs::*manifest() { return &RuntimeURLs::threatSignaturesManifest; }
    static std::optional<Payload> decode(const QByteArray& bytes) { return decodeThreatSignatureArray(bytes); }
    static bool isValid(const Payload& p) { return isValidThreatLibrary(p); }
    static Wrapper wrap(qint64 version, const Payload& p) { return {version, p}; }
    static bool isUsable(const Wrapper& w) { return SignatureStore::isUsableOverride(w); }
    static void stored(const Wrapper&) {}
};

// The one pack whose stored() has an effect: after a successful write the in-memory rules are
// replaced too.
struct VendorPack {
    using Payload = VendorRules;
    using Wrapper = PersistedVendorRules;
    static constexpr RuleLibrary library = RuleLibrary::Vendor;
    static constexpr SignedContentKind kind = SignedContentKind::Vendor;
    static constexpr qint64 floor = VendorRulesStore::minimumOverrideVersion;
    static QString name() { return QLatin1String(VendorRulesStore::packName); }
    static qint64 currentVersion() { return VendorRulesStore::current().version; }
    static QString RuntimeURLs::*manifest() { return &RuntimeURLs::vendorRulesManifest; }
    static std::optional<Payload> decode(const QByteArray& bytes) { return VendorRules::decode(bytes); }
    static bool isValid(const Payload& p) { return p.isValid(); }
    static Wrapper wrap(qint64 version, const Payload& p) { return {version, p}; }
    static bool isUsable(const Wrapper& w) { return VendorRulesStore::isUsableOverride(w); }
    // The uninstall engine reads the cache, so it sees the new rules at once.
    static void stored(const Wrapper& w) { VendorRulesStore::replaceCache(w); }
};

// Runs one pack from manifest to stored override. Each stage returns early with a short failure
// word, and nothing is written until the payload has been verified, decoded, validated and held
// against the floor. Failures and "up to date" report the version that was in use at the start;
// only the success path reports the downloaded one.
template <class Pack>
RuleUpdateResult fetchAndStore(const SignedFetch::Fetcher& fetch)
{
    // Read once, before the fetch, so the comparison in the fetch and the version in every
    // non-updated result are the same number.
    const qint64 version = Pack::currentVersion();
    const QUrl manifest = RuntimeConfigStore::current().url(Pack::manifest());
    const SignedFetch::Outcome outcome =
        fetch(manifest, DeploymentSettings::current().ruleSigningPublicKeyBase64, Pack::kind, version);
    switch (outcome.kind) {
    case SignedFetch::Outcome::Kind::NoUpdate:
        return RuleUpdateResult::upToDate(version);
    case SignedFetch::Outcome::Kind::Failed:
        // The fetch's own failure word becomes the detail. SignedFetch::isTransient() compares
        // against these words, so "network" counts as transient while "decode", "validation" and
        // "write" below do not.
        return RuleUpdateResult::failed(version, SignedFetch::rawValue(outcome.failure));
    case SignedFetch::Outcome::Kind::Verified:
        break;
    }
    const auto payload = Pack::decode(outcome.payload);
    if (!payload)
        return RuleUpdateResult::failed(version, QStringLiteral("decode"));
    if (!Pack::isValid(*payload))
        return RuleUpdateResult::failed(version, QStringLiteral("validation"));
    // The version comes from the fetch outcome, because the payload itself is decoded without one.
    const auto wrapper = Pack::wrap(outcome.version, *payload);
    // The order matters: writeOverride() runs last, so a version under the floor or an unusable
    // wrapper leaves the stored override untouched. All three cases report "write".
    if (outcome.version < Pack::floor || !Pack::isUsable(wrapper)
        || !RuleResource::writeOverride(Pack::name(), wrapper))
        return RuleUpdateResult::failed(version, QStringLiteral("write"));
    // Reached only after the write succeeded, so a failed write cannot leave memory holding rules
    // that were not stored.
    Pack::stored(wrapper);
    return RuleUpdateResult::updated(outcome.version);
}

QString logState(const RuleUpdateResult& result)
{
    switch (result.state) {
    case RuleUpdateResult::State::Updated: return QStringLiteral("updated");
    case RuleUpdateResult::State::UpToDate: return QStringLiteral("up_to_date");
    case RuleUpdateResult::State::Failed: return QStringLiteral("failed");
    }
    // Reached only for a value outside the enumeration; the log then gets an empty state.
    return {};
}

// Wraps one pack's run with its bookkeeping: the status is recorded first, then one log entry is
// written, whatever the result. The preserve flag has no influence on the fetch or the write; it
// is only passed to the status store.
template <class Pack>
RuleUpdateResult update(bool preserve, const SignedFetch::Fetcher& fetch)
{
    const RuleUpdateResult result = fetchAndStore<Pack>(fetch);
    RuleUpdateStatusStore::record(result, Pack::library, preserve);
    // The level is Info for failures as well, so a reader of the log has to look at the state
    // field. The detail is "none" unless the state is failed.
    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Rules, QStringLiteral("rule_update_completed"),
                          {{QStringLiteral("library"), ruleLibraryName(Pack::library)},
                           {QStringLiteral("state"), logState(result)},
                           {QStringLiteral("version"), QString::number(result.version)},
                           {QStringLiteral("detail"), result.state == RuleUpdateResult::State::Failed
                                                          ? result.detail
                                                          : QStringLiteral("none")}});
    return result;
}

}  // namespace

RuleUpdateResult RulesUpdater::updateIfAvailable(bool preserve, const SignedFetch::Fetcher& fetch)
{
    return update<JunkPack>(preserve, fetch);
}

RuleUpdateResult SignatureUpdater::updateIfAvailable(bool preserve, const SignedFetch::Fetcher& fetch)
{
    return update<ThreatPack>(preserve, fetch);
}

RuleUpdateResult VendorRulesUpdater::updateIfAvailable(bool preserve, const SignedFetch::Fetcher& fetch)
{
    return update<VendorPack>(preserve, fetch);
}

// Filled by position: junk, threat, vendor. Reordering the fields of RuleVersions without changing
// this line would swap the versions silently if their types match.
RuleVersions RuleUpdates::currentVersions()
{
    return RuleVersions{JunkRulesStore::current().version, SignatureStore::current().version,
                        VendorRulesStore::current().version};
}

RuleUpdateOutcome RuleUpdates::updateAll(bool preserve, const SignedFetch::Fetcher& fetch)
{
    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Rules, QStringLiteral("rule_update_all_started"));
    RuleUpdateOutcome outcome;
    // The three runs are sequential and share one fetcher. Results are appended in call order, so
    // index 0 is junk, 1 threat and 2 vendor, including for failed runs.
    outcome.results.push_back(RulesUpdater::updateIfAvailable(preserve, fetch));
    outcome.results.push_back(SignatureUpdater::updateIfAvailable(preserve, fetch));
    outcome.results.push_back(VendorRulesUpdater::updateIfAvailable(preserve, fetch));
    // Taken after the last run, so that versions stored by this run can show up in the outcome.
    outcome.versions = currentVersions();
    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Rules, QStringLiteral("rule_update_all_completed"),
                          {{QStringLiteral("library_count"), QString::number(outcome.results.size())}});
    return outcome;
}

}  // namespace hl
