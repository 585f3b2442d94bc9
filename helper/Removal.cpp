/*
 * Carries out removal requests below the folder held by m_rootFd. removeApplication validates the
 * bundle and all listed property lists before it moves anything, then removes the bundle, and goes
 * on to the property lists only if that worked or the bundle was already gone. Both staging
 * methods get their folder from prepareStaging, rename the item into it, compare it with what was
 * validated, and delete it or try to move it back. cleanupInterruptedRemovals deletes whatever is
 * in staging, so it must not run beside a removal. The test hook is shared by all Removal objects
 * and guarded by a mutex.
 */
#include "helper/Removal.h"

#include "core/TreeWalker.h"
#include "helper/HelperLog.h"
#include "helper/HelperPaths.h"
#include "helper/RootFiles.h"
#include "platform/HelperWire.h"

#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace hl::helper {

namespace Wire = platform::HelperWire;
using PosixIO::UniqueFd;

namespace {

std::mutex hookMutex;
std::function<void(const char*, const std::string&)> testHook;

// The hook is copied under the lock and called after it is released, so a hook may itself call
// setTestHook without deadlocking.
void runHook(const char* point, const std::string& staged)
{
    std::function<void(const char*, const std::string&)> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = testHook;
    }
    if (hook)
        hook(point, staged);
}

RemovalError posix(int code) { return RemovalError{QString::fromLatin1(posixErrorDomain), code}; }
RemovalError identityChanged() { return RemovalError{QString::fromLatin1(helperErrorDomain), 0}; }

// Only ENOENT counts as missing. An entry that cannot be looked at for another reason is taken to
// be there, so a place in doubt is never treated as free. A dangling link exists too, since links
// are not followed.
bool entryExists(int dirFd, const std::string& name)
{
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Only root may change it: owned by root, not writable by group or others.
bool rootsOnly(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Without counts the three numbers are 0, as in replies given before any property list was
// handled.
QJsonObject reply(const char* status, const QString& requestIdentifier, const ResidualSummary& counts = {})
{
    return QJsonObject{
        {Wire::Key::status, QLatin1String(status)},
        {Wire::Key::requestId, requestIdentifier},
        {Wire::Key::protocolVersion, Wire::protocolVersion},
        {Wire::Key::protectedRemovedCount, counts.removed},
        {Wire::Key::protectedAbsentCount, counts.absent},
        {Wire::Key::protectedFailedCount, counts.failed},
    };
}

}  // namespace

QJsonObject Removal::rejectedReply(const QString& requestIdentifier)
{
    return reply(Wire::Status::rejected, requestIdentifier);
}

QJsonObject Removal::failedReply(const QString& requestIdentifier, const QString& errorDomain, int errorCode)
{
    QJsonObject failed = reply(Wire::Status::failed, requestIdentifier);
    failed.insert(QLatin1String(Wire::Key::errorDomain), errorDomain);
    failed.insert(QLatin1String(Wire::Key::errorCode), errorCode);
    return failed;
}

void Removal::setTestHook(std::function<void(const char*, const std::string&)> hook)
{
    std::lock_guard lock(hookMutex);
    testHook = std::move(hook);
}

// Goes down from the root folder one part at a time, each opened relative to the descriptor of the
// one before. A folder that has been checked therefore cannot be exchanged for another by renaming
// something higher up the path.
std::optional<UniqueFd> Removal::prepareStaging(RemovalError* error)
{
    const auto fail = [&](int code) -> std::optional<UniqueFd> {
        if (error)
            *error = posix(code);
        return std::nullopt;
    };
    struct stat st {};
    if (::fstat(m_rootFd, &st) != 0)
        return fail(errno);
    if (!rootsOnly(st))
        return fail(EPERM);
    const QList<QByteArray> parts = QByteArray(HelperPaths::stagingRelative).split('/');
    // A duplicate, because UniqueFd closes what it holds when the loop moves on, and m_rootFd
    // belongs to the caller.
    UniqueFd current(::fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0));
    if (!current.valid())
        return fail(errno);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        const mode_t mode = last ? 0700 : 0755;
        const char* name = parts[i].constData();
        bool made = false;
        // Creating first and accepting EEXIST leaves no gap between a test for the folder and its
        // creation. An existing entry of any kind gets this far and is judged after opening.
        if (::mkdirat(current.get(), name, mode) == 0)
            made = true;
        else if (errno != EEXIST)
            return fail(errno);
        // A link or a plain file in the path makes the open fail with ELOOP or ENOTDIR. Both are
        // reported as EPERM, like a folder with the wrong owner.
        UniqueFd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return fail(errno == ELOOP || errno == ENOTDIR ? EPERM : errno);
        if (::fstat(next.get(), &st) != 0)
            return fail(errno);
        // The last folder's mode is set below; its owner still must be root.
        if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (!last && !made && !rootsOnly(st)))
            return fail(EPERM);
        // mkdirat's mode is reduced by the umask: under 077 a requested 0755 becomes 0700. So a
        // new folder gets its mode set outright. The last folder is set to 0700 even when it
        // existed, while existing folders above it are only checked and never changed.
        if ((made || last) && ::fchmod(next.get(), mode) != 0)
            return fail(errno);
        current = std::move(next);
    }
    return current;
}

void Removal::cleanupInterruptedRemovals()
{
    const auto logFailure = [](const RemovalError& e) {
        Log::error(QStringLiteral("Removal staging cleanup failed domain=%1 code=%2").arg(e.domain).arg(e.code));
    };
    RemovalError error;
    std::optional<UniqueFd> staging = prepareStaging(&error);
    if (!staging) {
        logFailure(error);
        return;
    }
    // The listing needs a descriptor of its own, as fdopendir takes it over and closedir closes
    // it, while staging is still needed for the deletions.
    const int listFd = ::openat(staging->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        logFailure(posix(errno));
        return;
    }
    // Names are collected before anything is deleted, so the folder does not change while readdir
    // goes through it.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // One item that cannot go yet (the next start tries it again) keeps none of the others.
    for (const std::string& name : names) {
        const int result = TreeWalk::removeAt(staging->get(), name);
        // ENOENT is as good as a deletion, because the item is gone either way.
        if (result != 0 && result != ENOENT) {
            logFailure(posix(result));
            continue;
        }
        Log::notice(QStringLiteral("Cleaned interrupted removal item name=%1").arg(QString::fromStdString(name)));
    }
}

// Returns nothing on success. The bundle is moved first and checked afterwards: in its old place
// it could be exchanged between check and deletion, whereas staging is open to root alone.
std::optional<RemovalError> Removal::stageAndRemove(const ValidatedItem& target)
{
    RemovalError error;
    std::optional<UniqueFd> staging = prepareStaging(&error);
    if (!staging)
        return error;
    const std::string staged = RootFiles::freshUuid() + ".app";
    // Uses the parent descriptor kept from validation instead of resolving the path again. If the
    // rename fails, the bundle is still in its place and there is nothing to undo.
    if (const int e = RootFiles::renameNoReplace(target.parent->get(), target.name, staging->get(), staged))
        return posix(e);
    runHook("staged", staged);

    struct stat st {};
    // The entry must be a folder, have the validated device, inode and owner, and still carry the
    // expected bundle identifier. If the target was validated without an identity, the comparison
    // with the empty optional is false, so nothing is deleted.
    const bool same = ::fstatat(staging->get(), staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
        && FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), st.st_uid} == target.identity
        && TargetValidation::bundleIdentityMatches(staging->get(), staged, target.bundleIdentifier);
    // Stays the answer when the check fails, and gives way to an errno only if a deletion was
    // tried.
    RemovalError failure = identityChanged();
    if (same) {
        const int e = TreeWalk::removeAt(staging->get(), staged);
        if (e == 0)
            return std::nullopt;
        failure = posix(e);
    }
    // Back where it was, unless something took its place (never replaced, not even an empty
    // folder); what stays in staging goes at the next start.
    if (!entryExists(target.parent->get(), target.name) && entryExists(staging->get(), staged)) {
        // A failed move back is only logged. The caller gets the error that led here, which says
        // why the removal did not happen.
        if (const int e = RootFiles::renameNoReplace(staging->get(), staged, target.parent->get(), target.name))
            Log::fault(QStringLiteral("Unable to restore staged app after failed removal errno=%1").arg(e));
    }
    return failure;
}

// The same sequence as stageAndRemove for a single property list, with a regular file owned by
// root required in place of a folder.
std::optional<RemovalError> Removal::stageAndRemoveResidual(const ValidatedItem& residual)
{
    RemovalError error;
    std::optional<UniqueFd> staging = prepareStaging(&error);
    if (!staging)
        return error;
    const std::string staged = RootFiles::freshUuid() + ".plist";
    if (const int e = RootFiles::renameNoReplace(residual.parent->get(), residual.name, staging->get(), staged))
        return posix(e);
    runHook("staged", staged);

    struct stat st {};
    const bool same = ::fstatat(staging->get(), staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
        && st.st_uid == 0
        && FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), st.st_uid} == residual.identity
        && TargetValidation::plistMatches(staging->get(), staged, residual.bundleIdentifier);
    RemovalError failure = identityChanged();
    if (same) {
        // With flags 0 unlinkat removes no directory, so this step can never delete more than the
        // one entry.
        if (::unlinkat(staging->get(), staged.c_str(), 0) == 0)
            return std::nullopt;
        failure = posix(errno);
    }
    if (!entryExists(residual.parent->get(), residual.name) && entryExists(staging->get(), staged)) {
        if (const int e = RootFiles::renameNoReplace(staging->get(), staged, residual.parent->get(), residual.name))
            Log::fault(QStringLiteral("Unable to restore protected launch item errno=%1").arg(e));
    }
    return failure;
}

// Looks at each item once more, since time has passed while the bundle was removed. Each item ends
// up in exactly one of the three counts, and a failure does not stop the ones after it.
ResidualSummary Removal::removeResiduals(const std::vector<ValidatedItem>& residuals)
{
    ResidualSummary summary;
    for (const ValidatedItem& listed : residuals) {
        const QString path = QString::fromStdString(listed.path);
        // Three outcomes have to be kept apart: no value means the path no longer passes
        // validation, a value without identity means nothing is there, and a value with identity
        // is what gets removed.
        const std::optional<ValidatedItem> now = TargetValidation::protectedResidual(m_rootFd, path, listed.bundleIdentifier);
        if (now && !now->identity) {
            ++summary.absent;
            continue;
        }
        if (!now) {
            // Gone since it was looked at counts as absent; changed into something else, failed.
            if (listed.parent && !entryExists(listed.parent->get(), listed.name))
                ++summary.absent;
            else
                ++summary.failed;
            continue;
        }
        // The fresh result is passed on, not the listed one, so the check in staging compares with
        // the file as it was found just now.
        if (const std::optional<RemovalError> e = stageAndRemoveResidual(*now)) {
            ++summary.failed;
            Log::error(QStringLiteral("Protected launch item removal failed domain=%1 code=%2").arg(e->domain).arg(e->code));
        } else {
            ++summary.removed;
            Log::info(QStringLiteral("Removed protected launch item name=%1").arg(QString::fromStdString(now->name)));
        }
    }
    return summary;
}

// Runs in a fixed order: request identifier, bundle, property lists, and only then the first move.
// Up to that point each refusal answers rejected and leaves the disk as it was.
QJsonObject Removal::removeApplication(const QString& path, const QString& expectedIdentifier,
                                       const QStringList& residualPaths, const QString& requestIdentifier)
{
    if (!TargetValidation::isRequestIdentifier(requestIdentifier))
        return reply(Wire::Status::rejected, requestIdentifier);
    const std::optional<ValidatedItem> target = TargetValidation::application(m_rootFd, path, expectedIdentifier);
    if (!target) {
        Log::error(QStringLiteral("Rejected application removal request"));
        return reply(Wire::Status::rejected, requestIdentifier);
    }
    // A path given twice is refused as well: two equal strings leave a set of size 1 against a
    // list of size 2.
    if (residualPaths.size() > TargetValidation::maxResiduals
        || QSet<QString>(residualPaths.begin(), residualPaths.end()).size() != residualPaths.size()) {
        Log::error(QStringLiteral("Rejected protected residual list shape"));
        return reply(Wire::Status::rejected, requestIdentifier);
    }
    std::vector<ValidatedItem> residuals;
    for (const QString& residualPath : residualPaths) {
        // All property lists are validated before the bundle is touched, so a single bad path
        // refuses the request as a whole.
        std::optional<ValidatedItem> residual = TargetValidation::protectedResidual(m_rootFd, residualPath, expectedIdentifier);
        if (!residual) {
            Log::error(QStringLiteral("Rejected protected residual path"));
            return reply(Wire::Status::rejected, requestIdentifier);
        }
        residuals.push_back(std::move(*residual));
    }

    runHook("validated", {});
    // A missing bundle is no error, and its property lists are still removed.
    const bool existed = target->identity.has_value();
    if (existed) {
        // Validated again right before the move, and this newer result is the one staged. A bundle
        // that disappeared or changed into something invalid since the first look gives rejected.
        const std::optional<ValidatedItem> again = TargetValidation::application(m_rootFd, path, expectedIdentifier);
        if (!again || !again->identity)
            return reply(Wire::Status::rejected, requestIdentifier);
        runHook("revalidated", {});
        // The property lists are left alone when the bundle could not be removed, and the reply
        // keeps its counts at 0.
        if (const std::optional<RemovalError> e = stageAndRemove(*again)) {
            Log::error(QStringLiteral("App removal failed domain=%1 code=%2").arg(e->domain).arg(e->code));
            QJsonObject failed = reply(Wire::Status::failed, requestIdentifier);
            failed.insert(QLatin1String(Wire::Key::errorDomain), e->domain);
            failed.insert(QLatin1String(Wire::Key::errorCode), e->code);
            return failed;
        }
        // The bundle is deleted, but something now occupies its name. The reply is failed without
        // an error domain or code, and the property lists are not touched.
        if (entryExists(again->parent->get(), again->name))
            return reply(Wire::Status::failed, requestIdentifier);
        Log::info(QStringLiteral("Removed app bundle bundle_id=%1 name=%2")
                      .arg(expectedIdentifier, QString::fromStdString(again->name)));
    }
    const ResidualSummary summary = removeResiduals(residuals);
    // One failed property list makes the result partial, whether or not there was a bundle. With
    // no failures the bundle alone decides: two property lists removed without a bundle still give
    // alreadyAbsent, with a removed count of 2.
    const char* status = summary.failed > 0 ? Wire::Status::partial
        : existed                            ? Wire::Status::removed
                                             : Wire::Status::alreadyAbsent;
    return reply(status, requestIdentifier, summary);
}

}  // namespace hl::helper
