// The main program's one client of the root helper: registers and checks the helper's service,
// makes sure the running helper speaks our protocol, sends removals and measurements over the
// helper's socket and turns every outcome into a result value. Nothing here throws and nothing
// blocks the caller: the work runs on the service's own thread with asynchronous socket I/O,
// so a removal never waits behind a five-minute measurement.
#pragma once

#include "UninstallModel.h"
#include "platform/HelperServiceManager.h"

#include <QFuture>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace hl {

enum class PrivilegedHelperReadiness { ready, approvalRequired, applicationLocationRequired, unavailable };
QString rawValue(PrivilegedHelperReadiness value);

enum class PrivilegedRemovalStatus { removed, alreadyAbsent, partial, rejected, failed };
QString rawValue(PrivilegedRemovalStatus value);
std::optional<PrivilegedRemovalStatus> privilegedRemovalStatusFromRaw(const QString& text);

// A removal reply as parsed: missing or mistyped keys take these defaults, parsing never fails.
struct PrivilegedRemovalReply {
    PrivilegedRemovalStatus status = PrivilegedRemovalStatus::failed;
    QString requestIdentifier;
    std::optional<QString> errorDomain;
    std::optional<qint64> errorCode;
    int protocolVersion = 0;
    int protectedRemovedCount = 0;
    int protectedAlreadyAbsentCount = 0;
    int protectedFailedCount = 0;

    static PrivilegedRemovalReply parse(const QJsonObject& object);
    bool operator==(const PrivilegedRemovalReply&) const = default;
};

struct OtherUserHomesReply {
    bool succeeded = false;  // "status" is the text "ok"
    std::int64_t bytes = 0;
    int userCount = 0;
    int unreadableCount = 0;
    int protocolVersion = 0;

    static OtherUserHomesReply parse(const QJsonObject& object);
    bool operator==(const OtherUserHomesReply&) const = default;
};

struct PrivilegedHelperRemovalResult {
    enum class Kind { completed, failed, approvalRequired, applicationLocationRequired, updateRequired, unavailable, rejected };
    Kind kind = Kind::unavailable;
    // completed
    bool alreadyAbsent = false;
    int protectedRemovedCount = 0;
    int protectedAlreadyAbsentCount = 0;
    int protectedFailedCount = 0;
    // failed
    std::optional<QString> errorDomain;
    std::optional<qint64> errorCode;

    static PrivilegedHelperRemovalResult of(Kind kind)
    {
        PrivilegedHelperRemovalResult result;
        result.kind = kind;
        return result;
    }
    bool operator==(const PrivilegedHelperRemovalResult&) const = default;
};

struct OtherUserHomesResult {
    bool measured = false;
    std::int64_t bytes = 0;
    int userCount = 0;
    int unreadableCount = 0;
    PrivilegedHelperIssue issue = PrivilegedHelperIssue::unavailable;  // when not measured

    bool operator==(const OtherUserHomesResult&) const = default;
};

// The client's own transport failures; the codes are the case positions.
enum class PrivilegedUninstallClientError { interrupted, invalidated, invalidProxy, invalidResponse, timeout };
inline const QString privilegedClientErrorDomain = QStringLiteral("PrivilegedUninstallClientError");
QString errorDescription(PrivilegedUninstallClientError error);

class PrivilegedUninstallService {
public:
    struct Configuration {
        QString socketPath;     // empty: the installed helper's socket
        QString bundlePath;     // the main program's bundle folder; empty: the running one
        QString systemRoot;     // the root holding "Applications"; empty: "/"
        // Who must own the socket and its folder, and who must be listening.
        uid_t socketOwnerUid = 0;
        uid_t peerUid = 0;
        std::shared_ptr<platform::HelperServiceManager> serviceManager;  // none: systemd
        std::chrono::milliseconds pingTimeout{5000};
        std::chrono::milliseconds removalTimeout{20000};
        // A removal that timed out is asked once more with the same identifier; the helper
        // answers a finished one from its cache, or we wait for the one still running.
        std::chrono::milliseconds removalRetryTimeout{300000};
        std::chrono::milliseconds measurementTimeout{300000};
        std::chrono::milliseconds pingBackoffStep{250};
    };

    PrivilegedUninstallService();
    explicit PrivilegedUninstallService(Configuration configuration);
    ~PrivilegedUninstallService();
    PrivilegedUninstallService(const PrivilegedUninstallService&) = delete;
    PrivilegedUninstallService& operator=(const PrivilegedUninstallService&) = delete;

    // The one instance of the program, created on first use.
    static PrivilegedUninstallService& shared();

    // Asks the helper to remove the bundle at `bundlePath`, which must carry `bundleIdentifier`,
    // with the listed root-owned launchd property lists. Registers the helper when needed.
    QFuture<PrivilegedHelperRemovalResult> removeApplication(const QString& bundlePath, const QString& bundleIdentifier,
                                                             const QStringList& protectedResiduals);
    // The allocated size of the other accounts' home folders. With `registerIfNeeded` false the
    // helper's service is neither registered nor re-registered.
    QFuture<OtherUserHomesResult> measureOtherUserHomes(bool registerIfNeeded);

    // Whether the helper can be used now; registers it when allowed and needed. Blocks for the
    // status read and, when it registers, for the administrator prompt: call it off the main thread.
    PrivilegedHelperReadiness readiness(bool registerIfNeeded);

    const Configuration& configuration() const;

    // The bundle's helper program and its units are present, the program executable, and all
    // of them and every folder above them root-owned and writable by root alone (sticky root
    // folders aside): anything the user could change would run as root.
    static bool embeddedArtifactsExist(const QString& bundlePath = {});
    // The bundle folder lies below "/Applications/" (of `systemRoot`, "/" when empty) and ends
    // in ".app".
    static bool isInstalledInApplications(const QString& bundlePath = {}, const QString& systemRoot = {});
    // The settings sheet's short status text (a zh-Hans string-table key).
    static QString diagnosticStatusKey(platform::HelperServiceManager* manager = nullptr, const QString& bundlePath = {});
    // Logs the request: there is no approval page to open on this platform.
    static void openSystemSettings();

    // The running program's bundle folder (Harrowlight.app).
    static QString mainBundlePath();

    class Engine;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace hl
