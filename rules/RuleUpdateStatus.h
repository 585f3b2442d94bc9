// The vocabulary of rule updates: one pack's result, the versions in use, a run's outcome and
// the stored status of each pack's last update ("ruleUpdateStatus.v1" in the user defaults).
#pragma once

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace hl {
namespace platform {
class UserDefaults;
}

struct RuleUpdateResult {
    enum class State { Updated, UpToDate, Failed };
    State state = State::UpToDate;
    qint64 version = 0;
    QString detail;  // only for Failed

    static RuleUpdateResult updated(qint64 version) { return {State::Updated, version, {}}; }
    static RuleUpdateResult upToDate(qint64 version) { return {State::UpToDate, version, {}}; }
    static RuleUpdateResult failed(qint64 version, const QString& detail) { return {State::Failed, version, detail}; }

    bool operator==(const RuleUpdateResult&) const = default;
    // "updated", "upToDate" or "failed": the state as the status record keeps it.
    QString stateName() const;
    bool isTransientFailure() const;
};

enum class RuleLibrary { Junk, Threat, Vendor };
QString ruleLibraryName(RuleLibrary library);

struct RuleVersions {
    qint64 junk = 0;
    qint64 threat = 0;
    qint64 vendor = 0;
    bool operator==(const RuleVersions&) const = default;
};

struct RuleUpdateOutcome {
    RuleVersions versions;
    std::vector<RuleUpdateResult> results;  // junk, threat, vendor; empty when the packs were skipped

    bool operator==(const RuleUpdateOutcome&) const = default;
    bool hasTransientNetworkFailure() const;
};

struct RuleUpdateRecord {
    QDateTime checkedAt;
    std::optional<QDateTime> successfulAt;
    qint64 version = 0;
    QString state;
    std::optional<QString> detail;

    bool operator==(const RuleUpdateRecord&) const = default;
};

namespace RuleUpdateStatusStore {
inline constexpr const char* defaultsKey = "ruleUpdateStatus.v1";

std::map<QString, RuleUpdateRecord> all(platform::UserDefaults& defaults);
std::map<QString, RuleUpdateRecord> all();
// An automatic run keeps the previous record when the failure is only a passing outage.
void record(const RuleUpdateResult& result, RuleLibrary library, bool preserveOnTransientFailure,
            platform::UserDefaults& defaults, const QDateTime& now = QDateTime::currentDateTimeUtc());
void record(const RuleUpdateResult& result, RuleLibrary library, bool preserveOnTransientFailure);
}  // namespace RuleUpdateStatusStore

}  // namespace hl
