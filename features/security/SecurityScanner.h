// Known threats among the launch items: the launchd property lists and the desktop's autostart
// entries of the persistence folders, each read into a few facts and scored against the threat
// pack; the program a matched item's removal may delete. Synchronous, keeps no state, logs
// nothing; runs no tool.
#pragma once

#include "platform/XdgAutostart.h"
#include "rules/ThreatSignatures.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

namespace hl {

// How a folder's items are written and started: launchd property lists (".plist") or desktop
// autostart entries (".desktop").
enum class PersistenceKind : std::uint8_t { launchd, autostart };

struct PersistenceFolder {
    QString path;
    PersistenceKind kind = PersistenceKind::launchd;
    bool operator==(const PersistenceFolder&) const = default;
};

// The facts read from one launch item.
struct ThreatCandidate {
    QString filename;
    std::optional<QString> label;
    std::optional<QString> programPath;
    QStringList arguments;
    // False only when the program path was taken from the first argument.
    bool programPathIsExplicit = true;

    // The file name, the label and program path where present, then every argument.
    QStringList legacyParts() const;
    bool operator==(const ThreatCandidate&) const = default;
};

// One detected threat: a launch item and the signature it matched best.
struct RiskItem {
    QString url;  // the item's absolute path; its identity
    QString signatureID;
    QString name;
    QString category;
    qint64 severity = 1;
    std::optional<QString> label;
    std::optional<QString> programPath;
    QStringList arguments;
    std::optional<ThreatRemediation> remediation;

    // The program file removing this item may delete, judged on the disk now: allowed by the
    // signature, an existing file that is no folder, in a safe location. None otherwise.
    std::optional<QString> removableProgramURL() const;
    std::optional<QString> removableProgramURL(const QStringList& protectedRoots) const;
    bool isGrave() const { return severity >= 2; }

    bool operator==(const RiskItem&) const = default;
};

// Evidence rules beat plain tokens; then the number of indicator groups (or tokens) matched,
// the severity, and the length of the longest matched token.
struct ThreatMatchScore {
    int structured = 0;
    qint64 indicatorMatches = 0;
    qint64 severity = 0;
    qint64 specificity = 0;
    auto operator<=>(const ThreatMatchScore&) const = default;
};

// Where launch items live and what removes them; every field of the default is the machine's own.
struct SecurityEnvironment {
    QString home;              // UserPaths::home()
    QString userAgentsDir;     // <home>/Library/LaunchAgents
    QString globalAgentsDir;   // /Library/LaunchAgents
    QString globalDaemonsDir;  // /Library/LaunchDaemons
    platform::XdgAutostart::Roots autostart;
    // The five folders in the order they are scanned: the three launchd folders, then the
    // user's autostart folder and the system's.
    QList<PersistenceFolder> persistenceFolders() const;
    // The folders whose items belong to the user and are removed with the user's own rights.
    QStringList userFolders() const;
};
SecurityEnvironment defaultSecurityEnvironment();

namespace SecurityScanner {

struct ScanResult {
    QList<RiskItem> risks;                // graver first, discovery order within a severity
    QStringList unreadableDirectories;    // folders that exist but could not be listed
    bool operator==(const ScanResult&) const = default;
};

// No program in these folders is ever removable: the system's own and the kernel's.
const QStringList& protectedRoots();

// Every item of the folders (the environment's five when none are given; an empty list scans
// nothing) scored against the signatures. A missing folder is passed over, one that cannot be
// listed (or is reached through a symbolic link below the home) is named in the result.
ScanResult scanDetailed(const std::vector<ThreatSignature>& signatures,
                        const std::optional<QList<PersistenceFolder>>& folders = std::nullopt,
                        const SecurityEnvironment& environment = defaultSecurityEnvironment());

// The persistence folders that lie inside one of the authorized roots ("/" covers them all),
// each once, in folder order, as they were given.
QList<PersistenceFolder> authorizedPersistenceDirectories(const QStringList& roots,
                                                          const QList<PersistenceFolder>& folders);

// The candidate of an item file of either kind; an unreadable one has its file name only.
ThreatCandidate candidate(const QString& path, PersistenceKind kind);
// The same from bytes already read (none: unreadable).
ThreatCandidate plistCandidate(const QString& filename, const std::optional<QVariant>& plist);
ThreatCandidate autostartCandidate(const QString& filename, const std::optional<platform::DesktopEntry>& entry);

// The word occurs in the text bounded on both sides by anything but a letter or a number (or
// the text's ends); both are compared as given. After a rejected occurrence the search goes on
// from its end.
bool containsWord(const QString& text, const QString& word);
// The tokens (lower-cased, in token order, repeats kept) that occur in one of the texts: a
// token with "." or "/" anywhere, any other as a whole word.
QStringList matchedTokens(const QStringList& tokens, const QStringList& texts);
// A signature's score for a candidate, or none when it does not match.
std::optional<ThreatMatchScore> matchScore(const ThreatSignature& signature, const ThreatCandidate& candidate);
// The signature with the greatest score (the earlier one on a tie), one at a time through the
// pack; the plain reference of what ThreatMatcher answers fast.
std::optional<std::size_t> bestSignature(const std::vector<ThreatSignature>& signatures,
                                         const ThreatCandidate& candidate);

RiskItem riskItem(const QString& path, const ThreatSignature& signature, const ThreatCandidate& candidate);

// The file may be deleted as a matched program: with links resolved on both sides, it lies in
// one of the allowed folders, in no protected root and in no application's Contents/MacOS.
bool isSafeRemediationURL(const QString& path, const QStringList& allowedPrefixes);
bool isSafeRemediationURL(const QString& path, const QStringList& allowedPrefixes, const QStringList& protectedRoots);

// Characters as the user counts them (grapheme clusters).
qint64 characterCount(const QString& text);

}  // namespace SecurityScanner
}  // namespace hl
