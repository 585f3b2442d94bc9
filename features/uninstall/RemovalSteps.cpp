// The uninstall's single steps; the order and the bookkeeping live in the removal flow.
#include "RemovalSteps.h"

#include "BundleInfo.h"
#include "ItemPresence.h"
#include "core/LaunchLabels.h"
#include "core/PosixIO.h"
#include "core/PropertyList.h"
#include "services/SafeTrash.h"
#include "core/TextFormat.h"
#include "services/TrashFailure.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"
#include "platform/FreedesktopTrash.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace hl::AppUninstall {

namespace {

QString lastComponent(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    return clean.mid(clean.lastIndexOf(u'/') + 1);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

BundleStepResult failedStep(const QString& description) { return {std::nullopt, std::nullopt, description}; }

// Whether `file` is the program's settings or caches, which its identifier names, listed by
// another row than that identifier's own (another app's, a pack's, a name's): a removal of
// another app never takes them.
bool takesProgramsOwn(const UserPaths::UserFolders& userFolders, const AssociatedFile& file)
{
    return file.attribution != ResidualAttribution::exactBundleID && userFolders.namedByProgramsIdentifier(file.url);
}

BundleStepResult helperRefusal(PrivilegedAppRemovalError error)
{
    BundleStepResult result;
    result.errorDescription = error.errorDescription();
    result.helperError = std::move(error);
    return result;
}

}  // namespace

std::optional<QString> bundleIdentifier(const QString& bundlePath)
{
    struct stat st {};
    // A link named like an app is not the app: its identifier says nothing about what it points at.
    if (::lstat(QFile::encodeName(bundlePath).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    const auto info = BundleInfo::read(bundlePath);
    if (!info)
        return std::nullopt;
    const auto identifier = BundleInfo::text(*info, "CFBundleIdentifier");
    if (!identifier || identifier->isEmpty())
        return std::nullopt;
    return identifier;
}

BundleStepResult recycleAppBundle(const QString& bundlePath, const QString& home)
{
    const platform::TrashOutcome outcome = platform::FreedesktopTrash(home).trash(bundlePath);
    if (outcome.ok() || ItemPresence::isGone(bundlePath))
        return {AppBundleRemovalOutcome{AppBundleRemovalOutcome::Kind::movedToTrash}, std::nullopt, {}};
    return failedStep(errnoText(outcome.error));
}

BundleStepResult removeAppBundlePermanently(const QString& bundlePath, const QStringList& protectedResiduals,
                                            PrivilegedUninstallService& service)
{
    using Error = PrivilegedAppRemovalError;
    const auto identifier = bundleIdentifier(bundlePath);
    if (!identifier)
        return helperRefusal(Error::of(Error::Kind::rejected));

    QFuture<PrivilegedHelperRemovalResult> future = service.removeApplication(bundlePath, *identifier, protectedResiduals);
    future.waitForFinished();
    if (future.resultCount() == 0)
        return helperRefusal(Error::of(Error::Kind::unavailable));
    const PrivilegedHelperRemovalResult result = future.result();

    using Kind = PrivilegedHelperRemovalResult::Kind;
    switch (result.kind) {
    case Kind::completed:
        return {AppBundleRemovalOutcome{AppBundleRemovalOutcome::Kind::removed, result.protectedRemovedCount,
                                        result.protectedAlreadyAbsentCount, result.protectedFailedCount},
                std::nullopt,
                {}};
    case Kind::failed: return helperRefusal(Error::failed(result.errorDomain, result.errorCode));
    case Kind::approvalRequired: return helperRefusal(Error::of(Error::Kind::approvalRequired));
    case Kind::applicationLocationRequired: return helperRefusal(Error::of(Error::Kind::applicationLocationRequired));
    case Kind::updateRequired: return helperRefusal(Error::of(Error::Kind::updateRequired));
    case Kind::rejected: return helperRefusal(Error::of(Error::Kind::rejected));
    case Kind::unavailable: break;
    }
    return helperRefusal(Error::of(Error::Kind::unavailable));
}

ResidueRemoval removeResidues(const QList<AssociatedFile>& files, const QString& home)
{
    ResidueRemoval result;
    const QString homeFolder = home.isEmpty() ? UserPaths::home() : home;
    const std::string anchor = QFile::encodeName(homeFolder).toStdString();
    const UserPaths::UserFolders userFolders(homeFolder);
    for (const AssociatedFile& file : files) {
        // Whatever listed it or however it was classified (a record stored by an older version),
        // only what lies in the Library's app folders or in .cache is deleted for good: never the
        // home, its standard folders, the user's own (Documents, .ssh, the Trash…) or a plain
        // folder of the home, and never what is only ever the user's data (.config,
        // .local/share, a dot-folder of the home, a mail or browser profile), which goes to the
        // Trash when the user chose so.
        const UserPaths::LeftoverPlace place = userFolders.leftoverPlace(file.url);
        const bool refused = place == UserPaths::LeftoverPlace::none || place == UserPaths::LeftoverPlace::userDataOnly
            || takesProgramsOwn(userFolders, file);
        const int error = refused
            ? EPERM
            : TreeWalk::removeTree(QFile::encodeName(QDir::cleanPath(file.url)).toStdString(), anchor);
        if (error != 0) {
            ++result.failed;
            if (!result.firstError)
                result.firstError = lastComponent(file.url) + QStringLiteral(": ") + errnoText(error);
        } else if (ItemPresence::isPresent(file.url)) {
            ++result.failed;
            if (!result.firstError)
                result.firstError = TextFormat::fill(QStringLiteral("%@: 删除后仍存在。"), {lastComponent(file.url)});
        } else {
            result.freed += file.sizeBytes;
        }
    }
    return result;
}

UserDataMove moveUserDataToTrash(const QList<AssociatedFile>& files, const QString& home)
{
    UserDataMove result;
    const UserPaths::UserFolders userFolders(home);
    for (const AssociatedFile& file : files) {
        // Not even to the Trash: the home's standard folders, the user's own files and what
        // lies outside the places of apps' data are nobody's leftovers; nor is what a link on
        // the way leads to there (the move to the Trash follows it).
        if (userFolders.refusesLeftover(file.url)
            || userFolders.leftoverPlaceReached(file.url) == UserPaths::LeftoverPlace::none
            || takesProgramsOwn(userFolders, file)) {
            ++result.failed;
            if (!result.firstError)
                result.firstError = lastComponent(file.url) + QStringLiteral(": ") + errnoText(EPERM);
            continue;
        }
        const SafeTrash::Result moved = SafeTrash::trash(file.url);
        if (!moved.ok()) {
            ++result.failed;
            if (!result.firstError) {
                const FileError& error = *moved.error;
                // The error's own text without the file name it may already carry.
                const QString prefix = lastComponent(file.url) + QStringLiteral(": ");
                const QString text = error.message.startsWith(prefix) ? error.message.mid(prefix.size()) : error.message;
                result.firstError = prefix + text;
            }
        } else if (ItemPresence::isPresent(file.url)) {
            ++result.failed;
            if (!result.firstError)
                result.firstError = TextFormat::fill(QStringLiteral("%@: 移入废纸篓后仍存在。"), {lastComponent(file.url)});
        } else {
            ++result.moved;
        }
    }
    return result;
}

bool isDaemonProtectedResidual(const QString& path, const QString& identifier, const UninstallEnvironment& environment)
{
    const QString clean = QDir::cleanPath(path);
    const QString name = lastComponent(clean);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || name.mid(dot + 1).toLower() != u"plist")
        return false;
    const QString folder = clean.left(clean.lastIndexOf(u'/'));
    if (folder != environment.systemPath(QStringLiteral("Library/LaunchAgents"))
        && folder != environment.systemPath(QStringLiteral("Library/LaunchDaemons")))
        return false;
    // The helper deletes only what root owns; a file the user could have put there, or one
    // named after another app, would make it refuse the whole removal.
    const QByteArray encoded = QFile::encodeName(clean);
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0
        || st.st_size > protectedResidualMaxBytes)
        return false;
    PosixIO::UniqueFd fd(::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino
        || !S_ISREG(opened.st_mode))
        return false;
    const auto bytes = PosixIO::readUpTo(fd.get(), protectedResidualMaxBytes + 1);
    if (!bytes || bytes->size() > protectedResidualMaxBytes)
        return false;
    const auto parsed = PropertyList::parse(*bytes);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return false;
    const QVariant label = parsed->toMap().value(QStringLiteral("Label"));
    if (label.typeId() != QMetaType::QString)
        return false;
    return LaunchLabels::isOwnPropertyList(name.toStdString(), label.toString().toStdString(), identifier.toStdString());
}

}  // namespace hl::AppUninstall
