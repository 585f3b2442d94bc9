// Developer and system leftovers and download sorting, as steps of the catalog build.
#include "JunkCatalogGroups.h"

#include "DirectoryListing.h"
#include "DownloadOrganizer.h"

#include "core/PropertyList.h"
#include "core/UserPaths.h"
#include "core/TreeWalker.h"
#include "platform/FreedesktopTrash.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace hl::JunkCatalogGroups {
namespace {

// Turns folders below a home directory, and the applications folder, into lists of JunkEntry. The
// steps take a const Context, put their fixed folders to isAuthorized before listing them, and
// hand back an empty list when nothing qualifies, so they share no state and need no order among
// themselves. Nothing is deleted here: the safety level, cleanup policy and flags set on an entry
// carry that decision onward. Group ids and texts come from one table, which groupOrder and group
// both read. downloads gets its folders from downloadRoots, and mailAttachmentCopies leaves its
// verdict to isUneditedAttachmentCopy at the end.
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }
QString join(const QString& base, const QString& relative) { return DirectoryListing::appending(base, relative); }

// Only the last path component is searched, so a dot in a parent folder cannot be taken for an
// extension.
QString pathExtension(const QString& path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot marks a hidden file and a trailing dot has nothing after it, so both count as
    // no extension: "a.tar.gz" gives "gz", while ".profile" and "name." give an empty string. Case
    // is kept, so callers that want to ignore it must lower the result.
    return (dot <= 0 || dot == name.size() - 1) ? QString() : name.mid(dot + 1);
}

// Uses the same dot rule as pathExtension, so a name without an extension comes back whole. "App
// 1.2.xcarchive" becomes "App 1.2", since the cut is at the last dot only.
QString deletingExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot <= 0 || dot == name.size() - 1) ? name : name.left(dot);
}

// The path serves as both id and url, so an entry's identity is its location. The two nullopt
// arguments leave the entry without an extension filter and without a tool cleanup.
JunkEntry plainEntry(const QString& path, const QString& name, Safety safety, JunkCleanupPolicy policy,
                     bool removeWholeItem, std::optional<QString> note = std::nullopt, QStringList quit = {},
                     bool makesWritable = false)
{
    return JunkEntry(path, path, name, safety, policy, removeWholeItem, std::move(note), std::move(quit),
                     std::nullopt, std::nullopt, makesWritable);
}

// name and desc hold UTF-8 text and are decoded with fromUtf8; id must stay plain ASCII because it
// is compared and converted as Latin-1.
struct GroupRow {
    const char* id;
    JunkCategory category;
    const char* name;
    const char* desc;
};

// Row order is significant: groupOrder returns the ids in this sequence. An id must be unique,
// since group stops at the first match. The descriptions also state default selection and age
// limits, so they have to change together with the safety levels and thresholds used in the steps
// below.
const GroupRow kGroups[] = {
    {"sys_cache", JunkCategory::System, "系统缓存", "系统与 Apple 应用产生的缓存"},
    {"app_cache", JunkCategory::App, "应用缓存", "第三方应用产生的可再生缓存（默认勾选）"},
    {"sys_log", JunkCategory::System, "系统日志", "运行时日志与诊断报告"},
    {"web_cache", JunkCategory::Web, "浏览器缓存", "浏览器缓存的网页与资源"},
    {"app_xcode", JunkCategory::App, "Xcode 开发垃圾", "编译缓存与设备支持文件（默认不选）"},
    {"app_xcode_archives", JunkCategory::App, "Xcode 归档", "打包发布时留下的存档，会移入废纸篓（默认不选）"},
    {"app_xcode_simulators", JunkCategory::App, "Xcode 模拟器", "无法启动的旧模拟器与各版本模拟器系统（默认不选）"},
    {"app_devtools", JunkCategory::App, "开发工具缓存", "包管理器下载缓存，下次安装依赖时会重新下载"},
    {"sys_firmware", JunkCategory::System, "iOS 固件包", "设备更新下载的固件，可从 Apple 重新下载"},
    {"sys_macos_installer", JunkCategory::System, "macOS 安装器", "升级完成后残留的安装器 App（默认不选）"},
    {"sys_trash", JunkCategory::System, "废纸篓", "移入超过 7 天的项目，删除后无法恢复（默认不选）"},
    {"app_mail_downloads", JunkCategory::App, "邮件附件副本", "打开过、未编辑且超过 30 天的附件副本，原件仍在邮件中（默认不选）"},
    {"downloads_installers", JunkCategory::Downloads, "安装包与磁盘镜像", "确认已安装后可手动选择清理"},
    {"downloads_archives", JunkCategory::Downloads, "下载的压缩包", "确认不再需要后可移入废纸篓"},
    {"downloads_screenshots", JunkCategory::Downloads, "截图整理", "确认不再需要后可移入废纸篓"},
};

}  // namespace

const QStringList& groupOrder()
{
    // Built once on the first call and kept for the life of the program, which is what makes
    // returning a reference valid.
    static const QStringList order = [] {
        QStringList ids;
        for (const GroupRow& row : kGroups)
            ids.append(QString::fromLatin1(row.id));
        return ids;
    }();
    return order;
}

JunkItem group(const QString& id)
{
    for (const GroupRow& row : kGroups) {
        if (id == QLatin1String(row.id))
            return JunkItem{id, row.category, QString::fromUtf8(row.name), QString::fromUtf8(row.desc), {}};
    }
    // An id missing from the table still yields a usable item: it goes under System, shows its own
    // id as the name and has no description.
    return JunkItem{id, JunkCategory::System, id, {}, {}};
}

// These folders are offered whole, one entry per row, without looking inside. Safety::Caution
// keeps them out of the default selection, because JunkEntry::isDefaultSelected requires Safe.
QList<JunkEntry> xcodeFolders(const Context& context)
{
    static const std::pair<const char*, const char*> rows[] = {
        {"DerivedData", "Library/Developer/Xcode/DerivedData"},
        {"iOS DeviceSupport", "Library/Developer/Xcode/iOS DeviceSupport"},
        {"CoreSimulator/Caches", "Library/Developer/CoreSimulator/Caches"},
        {"watchOS DeviceSupport", "Library/Developer/Xcode/watchOS DeviceSupport"},
        {"tvOS DeviceSupport", "Library/Developer/Xcode/tvOS DeviceSupport"},
        {"visionOS DeviceSupport", "Library/Developer/Xcode/visionOS DeviceSupport"},
        {"macOS DeviceSupport", "Library/Developer/Xcode/macOS DeviceSupport"},
    };
    QList<JunkEntry> entries;
    for (const auto& [name, path] : rows) {
        const QString location = join(context.home, QString::fromLatin1(path));
        if (context.isAuthorized(location) && JunkCatalog::exists(location))
            entries.append(plainEntry(location, QString::fromLatin1(name), Safety::Caution,
                                      JunkCleanupPolicy::Permanent, false));
    }
    return entries;
}

// Archives lie two levels down, as Archives/<dated folder>/<name>.xcarchive, so children are
// listed twice: first the dated folders, then what each of them holds.
QList<JunkEntry> xcodeArchives(const Context& context)
{
    const QString archives = join(context.home, QStringLiteral("Library/Developer/Xcode/Archives"));
    if (!context.isAuthorized(archives))
        return {};
    QStringList items;
    for (const QString& dated : JunkCatalog::childURLs(archives)) {
        // Permission for the parent is not taken to cover its children; a dated folder that is
        // refused is passed over while the others are still listed.
        if (context.isAuthorized(dated))
            items.append(JunkCatalog::childURLs(dated));
    }
    QList<JunkEntry> entries;
    for (const QString& item : items) {
        if (pathExtension(item) != QLatin1String("xcarchive"))
            continue;
        // The Trash policy differs from the other developer steps, which use Permanent, because an
        // archive cannot be downloaded or rebuilt like a cache; the note tells the user what is
        // lost.
        entries.append(plainEntry(
            item, deletingExtension(lastComponent(item)), Safety::Caution, JunkCleanupPolicy::Trash, true,
            QStringLiteral("Xcode 打包发布时留下的存档。删除后，这个版本的崩溃报告将无法定位到具体代码；会先移入废纸篓，需要时可以恢复。")));
    }
    return entries;
}

// Two tables with different outcomes. The package manager caches are Safe and Permanent, which
// makes isDefaultSelected true for them. The build tool caches are Caution, so the user has to
// pick them, and they carry a note on what the next build will cost.
QList<JunkEntry> developerCaches(const Context& context)
{
    static const std::pair<const char*, const char*> packageManagers[] = {
        {"npm", ".npm/_cacache"},
        {"Cargo registry", ".cargo/registry/cache"},
        {"Cargo registry src", ".cargo/registry/src"},
        {"Cargo git checkouts", ".cargo/git/checkouts"},
        {"uv", ".cache/uv"},
        {"pip", ".cache/pip"},
        {"pre-commit", ".cache/pre-commit"},
    };
    struct BuildTool {
        const char* name;
        const char* path;
        const char* note;
        // Passed on to JunkEntry::makesWritable, for trees whose files lack write permission.
        bool makesWritable;
    };
    static const BuildTool buildTools[] = {
        {"Gradle caches", ".gradle/caches", "Gradle 下载的依赖缓存。删除后下次编译会重新下载，第一次会比较慢。", false},
        {"Gradle wrapper", ".gradle/wrapper/dists", "项目自动下载的 Gradle 程序。删除后下次编译会重新下载。", false},
        {"Maven repository", ".m2/repository",
         "Maven 下载的依赖库。删除后下次编译会重新下载；你自己用 mvn install 装进去的本地包需要重新安装。", false},
        // Go writes its module cache read-only, so it cannot be emptied without write bits.
        {"Go modules", "go/pkg/mod", "Go 下载的依赖包。删除后下次编译会重新下载，没有网络时将无法编译。", true},
    };
    QList<JunkEntry> entries;
    for (const auto& [name, path] : packageManagers) {
        const QString location = join(context.home, QString::fromLatin1(path));
        if (context.isAuthorized(location) && JunkCatalog::isRealDirectory(location))
            entries.append(plainEntry(location, QString::fromLatin1(name), Safety::Safe,
                                      JunkCleanupPolicy::Permanent, false));
    }
    for (const BuildTool& tool : buildTools) {
        const QString location = join(context.home, QString::fromLatin1(tool.path));
        if (context.isAuthorized(location) && JunkCatalog::isRealDirectory(location))
            entries.append(plainEntry(location, QString::fromLatin1(tool.name), Safety::Caution,
                                      JunkCleanupPolicy::Permanent, false, QString::fromUtf8(tool.note), {},
                                      tool.makesWritable));
    }
    return entries;
}

// Lists single firmware files and not their folders, so other content beside them never becomes an
// entry.
QList<JunkEntry> firmware(const Context& context)
{
    QList<JunkEntry> entries;
    for (const char* device : {"iPhone Software Updates", "iPad Software Updates", "iPod Software Updates"}) {
        const QString folder = join(context.home, QStringLiteral("Library/iTunes/") + QString::fromLatin1(device));
        // A refused folder skips that device only; the remaining ones are still searched.
        if (!context.isAuthorized(folder))
            continue;
        for (const QString& item : JunkCatalog::childURLs(folder)) {
            // The extension is lowered first, so "Restore.IPSW" is found as well as
            // "Restore.ipsw".
            if (pathExtension(item).toLower() == QLatin1String("ipsw"))
                entries.append(plainEntry(item, lastComponent(item), Safety::Safe, JunkCleanupPolicy::Permanent, true));
        }
    }
    return entries;
}

// An app must pass three tests: the .app extension, a name starting with "Install " and a bundle
// identifier starting with com.apple.InstallAssistant. The name alone would also admit other
// vendors' installers.
QList<JunkEntry> macOSInstallers(const Context& context)
{
    const QString applications = context.options.applicationsFolder;
    if (!context.isAuthorized(applications))
        return {};
    QList<JunkEntry> entries;
    for (const QString& item : JunkCatalog::childURLs(applications)) {
        const QString name = lastComponent(item);
        // The name tests come first because they need no file access, so property lists are read
        // just for likely candidates. The space in the prefix matters: "Install macOS.app" passes,
        // "Installer.app" does not.
        if (pathExtension(item) != QLatin1String("app") || !name.startsWith(QLatin1String("Install ")))
            continue;
        const auto info = PropertyList::readFile(item + QStringLiteral("/Contents/Info.plist"), nullptr, 1 << 20);
        // A property list may have an array or a plain value at its root; without a dictionary
        // there is no identifier to look up, so the app is left out.
        if (!info || info->typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant identifier = info->toMap().value(QStringLiteral("CFBundleIdentifier"));
        // The type is checked before the text because QVariant::toString would also convert
        // numbers and other values. A missing key gives an invalid QVariant and fails here too.
        if (identifier.typeId() != QMetaType::QString
            || !identifier.toString().startsWith(QLatin1String("com.apple.InstallAssistant")))
            continue;
        // The identifier just read goes in as the entry's quitBundleIDs, so requiresQuitting
        // reports a match while this very installer is running.
        entries.append(plainEntry(
            item, deletingExtension(name), Safety::Caution, JunkCleanupPolicy::Permanent, true,
            QStringLiteral("升级 macOS 用的安装程序，升级完成后就用不上了。需要时可从 App Store 重新下载；如果打算制作 U 盘启动盘，请先保留。"),
            {identifier.toString()}));
    }
    return entries;
}

QList<JunkEntry> oldTrashItems(const Context& context)
{
    // The user's Trash is the freedesktop home trash; the date an item was added to it is
    // the deletion date of its info file.
    const platform::FreedesktopTrash trash(context.home);
    const QString trashFolder = trash.homeTrashPath();
    if (!context.isAuthorized(trashFolder))
        return {};
    QList<JunkEntry> entries;
    for (const platform::TrashedItem& item : trash.list()) {
        // The added slash restricts the match to items inside the home trash; a sibling such as
        // "Trash-old" would pass a bare prefix test. An item without a valid deletion date has no
        // known age and is kept out.
        if (!item.pathInTrash.startsWith(trashFolder + u'/') || !item.deletionDate.isValid())
            continue;
        // 604,800 seconds are 7 × 86,400, or seven days. An item deleted exactly that long ago is
        // listed, one deleted six days ago (518,400) is not. A deletion date in the future gives a
        // negative difference and is skipped as well.
        if (item.deletionDate.secsTo(context.now) < 604'800)
            continue;
        // Risky, since a permanent removal from the Trash leaves no further way back; one such
        // entry makes groupSafety return Risky for the group.
        entries.append(plainEntry(item.pathInTrash, lastComponent(item.pathInTrash), Safety::Risky,
                                  JunkCleanupPolicy::Permanent, true));
    }
    return entries;
}

QList<JunkEntry> mailAttachmentCopies(const Context& context)
{
    const QString folder =
        join(context.home, QStringLiteral("Library/Containers/com.apple.mail/Data/Library/Mail Downloads"));
    if (!context.isAuthorized(folder))
        return {};
    QList<JunkEntry> entries;
    for (const QString& child : JunkCatalog::childURLs(folder)) {
        // 2,592,000 seconds are 30 × 86,400, the thirty days named in the group's description.
        if (JunkCatalog::isUneditedAttachmentCopy(child, 2'592'000, context.now))
            entries.append(plainEntry(child, lastComponent(child), Safety::Caution, JunkCleanupPolicy::Permanent, true));
    }
    return entries;
}

// Collects the folders that downloads scans: the standard ones that are authorized, followed by
// the extra folders in limitedTo, if it is set.
QStringList downloadRoots(const Context& context)
{
    QStringList roots;
    QStringList defaults;
    // The Downloads and the Desktop folders where this home keeps them: under the names its
    // user-dirs.dirs gives them ("下载", "桌面") and under the English ones.
    const UserPaths::ContentFolders content(context.home);
    for (const QString& folder : content.existing({UserPaths::ContentKind::downloads, UserPaths::ContentKind::desktop})) {
        if (context.isAuthorized(folder)) {
            roots.append(folder);
            // The cleaned form is kept apart for comparison, so a limitedTo entry written as
            // "Downloads/" is still recognised as the folder already added.
            defaults.append(QDir::cleanPath(folder));
        }
    }
    if (context.limitedTo) {
        // Home, Library and the applications folder are not treated as download folders even when
        // listed in limitedTo, as archives and installers found there need not be downloads. The
        // comparison is for equality, so a folder beneath one of them is still accepted.
        const QStringList excluded{QDir::cleanPath(context.home), QDir::cleanPath(join(context.home, QStringLiteral("Library"))),
                                   QDir::cleanPath(context.options.applicationsFolder)};
        for (const QString& root : *context.limitedTo) {
            const QString standardized = QDir::cleanPath(root);
            if (excluded.contains(standardized) || defaults.contains(standardized))
                continue;
            roots.append(root);
        }
    }
    return JunkCatalog::deduplicatedURLs(roots);
}

// Sorts one scan's candidates into three lists. Every entry is Caution, so none is selected by
// default.
Downloads downloads(const Context& context)
{
    Downloads result;
    for (const DownloadCandidate& candidate : DownloadOrganizer::scan(downloadRoots(context))) {
        const bool installer = candidate.kind == DownloadCandidateKind::Installer;
        // Installers are removed permanently, whereas archives and screenshots, which may be the
        // user's sole copy, go to the Trash.
        JunkEntry entry = plainEntry(candidate.url, lastComponent(candidate.url), Safety::Caution,
                                     installer ? JunkCleanupPolicy::Permanent : JunkCleanupPolicy::Trash, true);
        switch (candidate.kind) {
        case DownloadCandidateKind::Installer: result.installers.append(entry); break;
        case DownloadCandidateKind::Archive: result.archives.append(entry); break;
        case DownloadCandidateKind::Screenshot: result.screenshots.append(entry); break;
        }
    }
    return result;
}

}  // namespace hl::JunkCatalogGroups

namespace hl::JunkCatalog {

// Accepts a folder only if it holds at least one regular file and every regular file was last
// modified within two seconds of its creation and at least olderThanSeconds ago. Doubt counts
// against the copy: a link, a missing timestamp or a read error makes the answer false.
bool isUneditedAttachmentCopy(const QString& path, double olderThanSeconds, const QDateTime& now)
{
    // seen and verdict answer different questions. An empty folder leaves verdict true, as nothing
    // spoke against it, and seen is what turns the result into false.
    std::atomic<bool> seen = false;
    std::atomic<bool> verdict = true;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    TreeWalk::Options options;
    options.threads = 1;  // an attachment folder holds a few files
    options.crossDevices = true;
    options.statxMask = STATX_BTIME | STATX_MTIME;
    const TreeWalk::Totals totals = TreeWalk::walk(QFile::encodeName(path).toStdString(), options, [&](const TreeWalk::Entry& entry) {
        // Folder times are ignored, because adding or removing a child changes them without any
        // file being edited.
        if (entry.type == DT_DIR)
            return TreeWalk::Visit::Continue;
        if (entry.type == DT_LNK || !entry.stat) {
            verdict = false;  // a link, or an entry that could not be looked at
            return TreeWalk::Visit::Stop;
        }
        if (entry.type != DT_REG)
            return TreeWalk::Visit::Continue;  // sockets, FIFOs: neither folder nor file, passed over
        const struct statx& sx = *entry.stat;
        // statx reports in stx_mask which fields it filled in, and some filesystems keep no
        // creation time. Without both times an edit cannot be ruled out, so the whole copy is
        // rejected.
        if (!(sx.stx_mask & STATX_BTIME) || !(sx.stx_mask & STATX_MTIME)) {
            verdict = false;
            return TreeWalk::Visit::Stop;
        }
        // Nanoseconds throughout: cutting the times to milliseconds first would let an edit made
        // a fraction of a millisecond past the two-second grace pass as unedited.
        const qint64 createdNs = qint64(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
        const qint64 modifiedNs = qint64(sx.stx_mtime.tv_sec) * 1'000'000'000 + sx.stx_mtime.tv_nsec;
        // The difference is absolute because a modification time can also lie before the creation
        // time. Modified 1.5 s after creation passes, 3 s does not. With a limit of 2,592,000 s, a
        // file modified 29 days ago (2,505,600 s) is too recent. The subtraction is done in 64-bit
        // integers before converting to double, which could not hold present-day nanosecond counts
        // exactly.
        if (qAbs(modifiedNs - createdNs) > 2'000'000'000
            || double(nowMs * 1'000'000 - modifiedNs) < olderThanSeconds * 1e9) {
            verdict = false;
            return TreeWalk::Visit::Stop;
        }
        seen = true;
        return TreeWalk::Visit::Continue;
    });
    // Only a folder can be enumerated; one with a part that could not be read is not known
    // to be untouched.
    return totals.rootOpened && totals.errorCount == 0 && verdict && seen;
}

}  // namespace hl::JunkCatalog
