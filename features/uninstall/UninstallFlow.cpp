// The uninstall flow: which item goes which way, and the one result of it all.
#include "UninstallFlow.h"

#include "ItemPresence.h"
#include "RemovalSteps.h"
#include "access/AuthorizedScanScope.h"
#include "core/DiagnosticLog.h"
#include "core/TextFormat.h"
#include "core/TreeWalker.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <unistd.h>

namespace hl::AppUninstall {

namespace {

// Removes an application's bundles first and what belongs to them afterwards, and gathers
// everything into one AppUninstallResult. Entry is through remove(), which runs removeNow() on a
// pool thread; that drops the items marked to keep, enters the authorized scope if asked, and
// hands over to removeResolved(). There each bundle goes to the trash, to the privileged helper or
// through a plain tree removal, depending on the strategy and its folder. The order matters: the
// remaining files are touched only once no bundle is left on disk.
QString lastComponent(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    return clean.mid(clean.lastIndexOf(u'/') + 1);
}

QString parentFolder(const QString& path)
{
    // "/Applications/Foo.app" gives "/Applications". An item directly below the root, or a path
    // without a slash, gives "/".
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

QString protectedFailureText(int count)
{
    return TextFormat::fill(QStringLiteral("有 %lld 个系统启动项未能清理。"), {QString::number(count)});
}

std::optional<PrivilegedHelperIssue> issueFor(const PrivilegedAppRemovalError& error, std::optional<PrivilegedHelperIssue> current)
{
    using Kind = PrivilegedAppRemovalError::Kind;
    switch (error.kind) {
    case Kind::approvalRequired: return PrivilegedHelperIssue::approvalRequired;
    case Kind::applicationLocationRequired: return PrivilegedHelperIssue::applicationLocationRequired;
    case Kind::updateRequired: return PrivilegedHelperIssue::updateRequired;
    case Kind::unavailable: return PrivilegedHelperIssue::unavailable;
    // These two kinds have no matching issue to show, so they return none even when `current`
    // holds one; the error text still reaches the result through noteError.
    case Kind::rejected:
    case Kind::failed: return std::nullopt;
    }
    return current;
}

// Splits the files into bundles, root-owned launch items for the helper, and residues, then works
// through them in that order. Expects the items marked to keep to be filtered out already.
AppUninstallResult removeResolved(const QList<AssociatedFile>& files, AppRemovalStrategy strategy, const RemovalContext& context)
{
    AppUninstallResult result;
    const UninstallEnvironment& environment = context.environment;

    QList<AssociatedFile> bundles;
    for (const AssociatedFile& file : files)
        if (isAppBundleItem(file))
            bundles.append(file);
    QList<AssociatedFile> others;
    for (const AssociatedFile& file : files)
        if (!bundles.contains(file))
            others.append(file);

    // Read before the loop below, while the bundle is still in place. Only the first bundle
    // supplies the identifier that launch items are matched against.
    const std::optional<QString> identifier = bundles.isEmpty() ? std::nullopt : bundleIdentifier(bundles.first().url);
    QList<AssociatedFile> protectedResiduals;
    // Launch items are set apart only for a permanent removal. With the trash strategy, or without
    // an identifier, the list stays empty and these files are treated as ordinary residues.
    if (strategy == AppRemovalStrategy::permanent && identifier)
        for (const AssociatedFile& file : others)
            if (isDaemonProtectedResidual(file.url, *identifier, environment))
                protectedResiduals.append(file);
    QList<AssociatedFile> residues;
    for (const AssociatedFile& file : others)
        if (!protectedResiduals.contains(file))
            residues.append(file);
    QStringList protectedPaths;
    for (const AssociatedFile& file : protectedResiduals)
        protectedPaths.append(file.url);

    const QString applications = environment.systemPath(QStringLiteral("Applications"));
    const QString utilities = environment.systemPath(QStringLiteral("Applications/Utilities"));

    // Deleting an entry needs write access to its parent folder, so that is what is tested. An
    // item already gone needs no rights, and once the flag is set later bundles cannot clear it.
    const auto noteAdminNeed = [&result](const QString& path) {
        if (!result.requiresAdminApp)
            result.requiresAdminApp = ItemPresence::isPresent(path)
                && ::access(QFile::encodeName(parentFolder(path)).constData(), W_OK) != 0;
    };
    const auto noteError = [&result](const QString& text) {
        if (!result.firstError)
            result.firstError = text;
    };

    for (qsizetype index = 0; index < bundles.size(); ++index) {
        const AssociatedFile& bundle = bundles.at(index);
        BundleStepResult step;
        bool deletedByUser = false;
        if (strategy == AppRemovalStrategy::trash) {
            step = recycleAppBundle(bundle.url, environment.homeFolder());
        } else {
            const QString folder = parentFolder(bundle.url);
            // Compares the direct parent only: "/Applications/Foo.app" goes to the helper, while
            // "/Applications/Tools/Foo.app" takes the branch below.
            if (folder == applications || folder == utilities) {
                PrivilegedUninstallService& service = context.service ? *context.service : PrivilegedUninstallService::shared();
                // The launch items go along with the first bundle only, so the helper is asked
                // about them once however many bundles there are.
                step = removeAppBundlePermanently(bundle.url, index == 0 ? protectedPaths : QStringList(), service);
            } else {
                // Outside the two application folders the user's own rights decide; the
                // helper is never asked, and a link is removed, not followed.
                const int error = TreeWalk::removeTree(QFile::encodeName(QDir::cleanPath(bundle.url)).toStdString(),
                                                       QFile::encodeName(environment.homeFolder()).toStdString());
                if (error == 0) {
                    step.outcome = AppBundleRemovalOutcome{};
                    deletedByUser = true;
                } else {
                    step.errorDescription = QString::fromLocal8Bit(std::strerror(error));
                }
            }
        }

        if (!step.succeeded()) {
            ++result.failed;
            noteAdminNeed(bundle.url);
            if (step.helperError)
                result.helperIssue = issueFor(*step.helperError, result.helperIssue);
            noteError(lastComponent(bundle.url) + QStringLiteral(": ") + step.errorDescription);
            continue;
        }
        // A step that reports success is not enough: if the bundle is still on disk it counts as
        // failed.
        if (ItemPresence::isPresent(bundle.url)) {
            ++result.failed;
            noteAdminNeed(bundle.url);
            noteError(TextFormat::fill(QStringLiteral("%@: 系统未能移除该应用。"), {lastComponent(bundle.url)}));
            continue;
        }
        const AppBundleRemovalOutcome& outcome = *step.outcome;
        // A bundle in the trash still takes up space, so its size is not added to `freed`.
        if (outcome.kind == AppBundleRemovalOutcome::Kind::movedToTrash) {
            result.appMovedToTrash = true;
            continue;
        }
        result.freed += bundle.sizeBytes;
        if (index == 0) {
            if (deletedByUser) {
                // Root's launch items stay when the bundle was ours to delete: only the helper
                // may remove them, and it was not asked. They are left over, so they failed.
                if (!protectedResiduals.isEmpty()) {
                    result.failed += int(protectedResiduals.size());
                    noteError(protectedFailureText(int(protectedResiduals.size())));
                }
            } else {
                // Counts the size of those launch items that are really gone, whatever number the
                // helper reports as removed.
                for (const AssociatedFile& file : protectedResiduals)
                    if (ItemPresence::isGone(file.url))
                        result.freed += file.sizeBytes;
            }
        }
        result.failed += outcome.protectedFailedCount;
        if (outcome.protectedFailedCount > 0)
            noteError(protectedFailureText(outcome.protectedFailedCount));
        DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Uninstall, QStringLiteral("protected_residual_removal_completed"),
                              {{QStringLiteral("requested"), QString::number(protectedResiduals.size())},
                               {QStringLiteral("removed"), QString::number(outcome.protectedRemovedCount)},
                               {QStringLiteral("failed"), QString::number(outcome.protectedFailedCount)}});
    }

    // While a bundle is still there, its supporting files and user data must stay, or the
    // application would remain installed without them. All of them count as failed: one bundle
    // that stayed, 3 residues and 2 launch items give 1 + 5 = 6. With no bundles in the list the
    // loop does nothing and the residues are cleaned directly.
    for (const AssociatedFile& bundle : bundles) {
        if (ItemPresence::isPresent(bundle.url)) {
            result.failed += int(residues.size() + protectedResiduals.size());
            result.appRemovalFailed = true;
            result.userDataMovedToTrash = 0;
            return result;
        }
    }

    QList<AssociatedFile> userData;
    QList<AssociatedFile> rest;
    // User data is kept apart so that it goes to the trash even when the strategy is permanent,
    // which leaves the user a way back.
    for (const AssociatedFile& file : residues)
        (file.dataRisk == ResidualDataRisk::userData ? userData : rest).append(file);

    const ResidueRemoval removed = removeResidues(rest, environment.homeFolder());
    result.freed += removed.freed;
    result.failed += removed.failed;
    if (removed.firstError)
        noteError(*removed.firstError);

    // Nothing is added to `freed` here, since moving files to the trash releases no space.
    const UserDataMove moved = moveUserDataToTrash(userData, environment.homeFolder());
    result.failed += moved.failed;
    if (moved.firstError)
        noteError(*moved.firstError);
    result.userDataMovedToTrash = moved.moved;
    return result;
}

}  // namespace

// Both the kind and the name must agree. "Foo.APP" and "Foo.app/" pass, a name without a dot does
// not; a file refused here is handled as a residue.
bool isAppBundleItem(const AssociatedFile& file)
{
    if (file.kind != AssociatedKind::appBundle)
        return false;
    const QString name = lastComponent(file.url);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && name.mid(dot + 1).compare(QLatin1String("app"), Qt::CaseInsensitive) == 0;
}

// Does the work on the calling thread and returns when it is finished; remove() is the variant
// that does not block.
AppUninstallResult removeNow(const QList<AssociatedFile>& files, AppRemovalStrategy appRemovalStrategy, bool useAuthorizedScope,
                             const RemovalContext& context)
{
    const auto run = [&] {
        QList<AssociatedFile> kept;
        for (const AssociatedFile& file : files)
            if (file.disposition != ResidualRemovalDisposition::keep)
                kept.append(file);
        return removeResolved(kept, appRemovalStrategy, context);
    };
    // The resolved roots themselves are not used. The work runs inside the callback so that the
    // scope is held for the whole removal.
    if (useAuthorizedScope)
        return AuthorizedScanScope::withResolvedRootsSync([&](const QStringList&) { return run(); });
    return run();
}

QFuture<AppUninstallResult> remove(const QList<AssociatedFile>& files, AppRemovalStrategy appRemovalStrategy, bool useAuthorizedScope,
                                   const RemovalContext& context)
{
    // Everything is captured by value, because the caller's list and context may be gone before
    // the pool thread gets to them.
    return QtConcurrent::run([files, appRemovalStrategy, useAuthorizedScope, context] {
        return removeNow(files, appRemovalStrategy, useAuthorizedScope, context);
    });
}

}  // namespace hl::AppUninstall
