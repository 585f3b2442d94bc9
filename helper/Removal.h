// Removal of a validated application and its root-owned launchd property lists: each item is
// first renamed into a root-only staging folder, checked there to be what was validated, and
// only then deleted; anything that fails after the move is moved back when its place is free.
// So an item is deleted whole, put back, or left in staging, where the next start deletes it.
#pragma once

#include "helper/TargetValidation.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace hl::helper {

struct RemovalError {
    QString domain;  // "NSPOSIXErrorDomain" with an errno, or the helper's own
    int code = 0;
};

inline constexpr char posixErrorDomain[] = "NSPOSIXErrorDomain";
inline constexpr char helperErrorDomain[] = "PrivilegedHelperDaemonError";  // code 0: identity changed

struct ResidualSummary {
    int removed = 0;
    int absent = 0;
    int failed = 0;
};

class Removal {
public:
    // `rootFd` holds the helper's root folder; it stays owned by the caller.
    explicit Removal(int rootFd) : m_rootFd(rootFd) {}

    // The whole request: the reply object (status, request_id, protocol_version, the three
    // counts, and error_domain/error_code after an error).
    QJsonObject removeApplication(const QString& path, const QString& expectedIdentifier,
                                  const QStringList& residualPaths, const QString& requestIdentifier);

    // The staging folder, made when missing and checked: every folder from the root down is
    // root's and not writable by group or others (missing ones are made 0755, the last 0700).
    // A descriptor of it, or the error.
    std::optional<PosixIO::UniqueFd> prepareStaging(RemovalError* error);

    // The replies of a request refused before anything was looked at: "rejected", or "failed"
    // with the error that kept it from being decided. Counts 0.
    static QJsonObject rejectedReply(const QString& requestIdentifier);
    static QJsonObject failedReply(const QString& requestIdentifier, const QString& errorDomain, int errorCode);

    // Deletes what an interrupted run left in staging (not hidden entries), logging each; one
    // that cannot go yet stays for the next start, and the others go all the same.
    void cleanupInterruptedRemovals();

    std::optional<RemovalError> stageAndRemove(const ValidatedItem& target);
    ResidualSummary removeResiduals(const std::vector<ValidatedItem>& residuals);

    // For tests: called at "validated" (the request checked, nothing touched yet), "revalidated"
    // (just before the bundle is moved) and "staged" (moved, not yet checked, with the staged
    // entry's name). Empty to clear.
    static void setTestHook(std::function<void(const char* point, const std::string& stagedName)> hook);

private:
    std::optional<RemovalError> stageAndRemoveResidual(const ValidatedItem& residual);

    int m_rootFd;
};

}  // namespace hl::helper
