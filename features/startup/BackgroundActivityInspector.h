// Which installed application a startup item belongs to and how far it can be trusted, and
// the background pieces (login items, extensions) applications carry inside their bundles.
#pragma once

#include "core/AppInspection.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace hl {

enum class BackgroundItemAssessment { normal, review, orphaned, system };
// "normal", "review", "orphaned", "system".
QString assessmentName(BackgroundItemAssessment assessment);

struct BackgroundOwner {
    std::optional<QString> appPath;
    std::optional<QString> appName;
    std::optional<QString> bundleID;
    std::optional<QString> teamID;
    AppSigningStatus signingStatus = AppSigningStatus::Unavailable;
    BackgroundItemAssessment assessment = BackgroundItemAssessment::normal;
    QStringList reasons;

    bool operator==(const BackgroundOwner&) const = default;
};

// One background piece inside an installed application's bundle.
struct AppBackgroundComponent {
    QString id;  // the component's path
    QString ownerName;
    QString ownerPath;
    QString name;
    QString path;
    QString kind;         // zh-Hans, its own localization key
    QString explanation;  // zh-Hans, likewise
    std::optional<QString> teamID;

    bool operator==(const AppBackgroundComponent&) const = default;
};

namespace BackgroundActivityInspector {

struct InstalledAppIndex {
    QString path;
    QString name;
    QString bundleID;
    bool operator==(const InstalledAppIndex&) const = default;
};

// "/Applications" and the home's "Applications", where this program looks for applications.
QStringList defaultApplicationRoots();

// The ".app" folders directly inside each root (hidden ones skipped), in root order and by name
// within a root; those without a bundle identifier are left out.
QList<InstalledAppIndex> installedAppIndex(const QStringList& roots = defaultApplicationRoots());

// Attribution and assessment of one launch item: Apple's own, the application its program lies
// in, the installed application its label belongs to, or none (orphaned when the program named
// by an absolute path is gone, review when its code carries no signature).
BackgroundOwner inspect(const QString& label, const std::optional<QString>& programPath, bool programExists,
                        const QList<InstalledAppIndex>& installedApps);

// Login items, app extensions and system extensions of every installed application other than
// Apple's and this program's, sorted by owner and name.
QList<AppBackgroundComponent> appBackgroundComponents(const QStringList& roots = defaultApplicationRoots());

// The kind text of an extension point identifier; none without one.
std::optional<QString> extensionKind(const std::optional<QString>& identifier);
QString explanation(const QString& kind);

}  // namespace BackgroundActivityInspector
}  // namespace hl
