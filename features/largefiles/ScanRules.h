// Where the two file finders look and which folders they leave out: the user's small record
// (stored as JSON under "scanRules"), the built-in folder-name sets, the content folders and the
// roots and excluded prefixes of each scan kind.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace hl {

namespace platform {
class UserDefaults;
}

enum class ScanFeature { duplicates, largeFiles };

struct ScanRules {
    // Further folder names left out of duplicate scans (no screen edits them; a stored list counts).
    QStringList customExcludeDirNames;
    // Folders left out of duplicate scans: absolute paths, "~" or "~/…".
    QStringList customExcludePaths;
    // Whether the built-in developer and build folder names are left out of duplicate scans.
    bool useBuiltinDevDirs = true;

    bool operator==(const ScanRules&) const = default;

    static inline const QString defaultsKey = QStringLiteral("scanRules");

    static ScanRules defaults() { return {}; }
    // The stored record, or the defaults as a whole when nothing usable is stored.
    static ScanRules load();
    static ScanRules load(const platform::UserDefaults& store);
    // Stores the record under "scanRules", replacing what was there.
    void save() const;
    void save(platform::UserDefaults& store) const;

    // The JSON form: an object with exactly the three members, all required with their types;
    // other members are ignored. Nothing for anything else.
    static std::optional<ScanRules> decode(const QByteArray& json);
    QByteArray encode() const;

    // The 24 developer and build folder names, and the 8 noise folder names of large-file scans.
    static const QSet<QString>& builtinDupDevDirs();
    static const QSet<QString>& builtinLargeNoiseDirs();

    // The home folder's content folders that exist now, in their fixed order, each where the
    // home's user-dirs.dirs puts it and under its English name (ScanRootRouting).
    static QStringList contentDirectories();
    // ~/Library/Mobile Documents/com~apple~CloudDocs.
    static QString iCloudDriveFolder();

    // The roots of a scan. An absent and an empty list of granted folders are alike.
    QStringList roots(ScanFeature feature, const std::optional<QStringList>& authorizedRoots = std::nullopt) const;
    // Folders whose descendants a scan skips: the custom paths ("~" expanded) and ~/Library
    // for duplicate scans; none for large-file scans.
    QStringList excludedPathPrefixes(ScanFeature feature) const;
    // Folder names whose descendants a scan skips (exact, case-sensitive).
    QSet<QString> excludedDirNames(ScanFeature feature) const;
};

}  // namespace hl
