// The catalog table and its narrowing to granted folders.
#include "SystemDataCatalog.h"

#include "core/OutermostPaths.h"
#include "core/TreeWalker.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace hl::SystemDataCatalog {

namespace {

// Works on the text alone: "/a//b/../c/" becomes "/a/c", and links on disk are not resolved. Path
// comparisons in this file rely on both sides having gone through here.
QString standardized(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

// The base must not be empty, since the added slash would then make the result a path from the
// root, such as "/Pictures".
QString joined(const QString& base, const char* relative)
{
    return standardized(base + u'/' + QString::fromUtf8(relative));
}

// Fields without a parameter keep the model's defaults, so a row that needs a cleanup target or a
// child limit sets it on the returned value before it is appended.
SystemDataCandidate row(SystemDataCategory category, QStringList urls, SystemDataActionPolicy policy,
                        const char* explanation, const char* consequence)
{
    SystemDataCandidate c;
    c.category = category;
    c.urls = std::move(urls);
    c.policy = policy;
    c.explanation = QString::fromUtf8(explanation);
    if (consequence)
        c.consequence = QString::fromUtf8(consequence);
    return c;
}

}  // namespace

QStringList photosLibraries(const QString& home, bool hasFullDiskAccess)
{
    if (!hasFullDiskAccess)
        return {};
    const QString pictures = joined(home, "Pictures");
    // One level, hidden names left out; an unreadable folder lists nothing.
    QList<QByteArray> names;
    TreeWalk::Options options;
    // The visitor appends to a plain list without a lock, so the walk must stay on one thread.
    options.threads = 1;
    options.maxDepth = 1;
    options.skipHidden = true;
    // Opened without following a link on the way, as every listing below the home.
    const std::string encodedPictures = QFile::encodeName(pictures).toStdString();
    const int fd = TreeWalk::openWithoutLinks(encodedPictures, O_PATH | O_DIRECTORY | O_CLOEXEC,
                                              QFile::encodeName(standardized(home)).toStdString());
    // A failed open is no error here: the name list stays empty and the default library path below
    // is returned.
    if (fd >= 0) {
        TreeWalk::walkAt(fd, ".", encodedPictures, options, [&](const TreeWalk::Entry& entry) {
            names.append(QByteArray(entry.name.data(), qsizetype(entry.name.size())));
            return TreeWalk::Visit::SkipChildren;
        });
        ::close(fd);
    }
    // The listing order of the file system is no order at all; by name it is the same each run.
    std::sort(names.begin(), names.end());
    QStringList libraries;
    for (const QByteArray& name : names) {
        const QString text = QFile::decodeName(name);
        // section() returns the whole name when it has no dot, so a folder called just
        // "photoslibrary" would pass the first test; the second one rejects it. "Photos
        // Library.photoslibrary" passes both. The match is case-sensitive and does not look at the
        // entry's type.
        if (text.section(u'.', -1) == QLatin1String("photoslibrary") && text.contains(u'.'))
            libraries << pictures + u'/' + text;
    }
    // The default path is returned without a check that it exists, so a caller has to cope with a
    // missing one.
    if (libraries.isEmpty())
        libraries << pictures + QStringLiteral("/Photos Library.photoslibrary");
    return libraries;
}

QList<SystemDataCandidate> directCandidates(const QString& home, bool hasFullDiskAccess)
{
    const QString h = standardized(home);
    const QString lib = h + QStringLiteral("/Library");
    using C = SystemDataCategory;
    using P = SystemDataActionPolicy;
    QList<SystemDataCandidate> rows;

    rows << row(C::deviceBackups, {joined(lib, "Application Support/MobileSync/Backup")}, P::inspectOnly,
                "iPhone、iPad 的本地备份可能包含不可替代的设备数据。", "删除备份后将无法用它恢复对应设备。");

    // Kept in a variable because the same path is both a listed URL and the cleanup target. The
    // cleaner accepts exactly <home>/Library/Developer/Xcode/DerivedData and refuses anything
    // else, so the two must change together.
    const QString derivedData = joined(lib, "Developer/Xcode/DerivedData");
    SystemDataCandidate developer =
        row(C::developerData,
            {derivedData, joined(lib, "Developer/Xcode/iOS DeviceSupport"), joined(lib, "Developer/Xcode/Archives"),
             joined(lib, "Developer/CoreSimulator/Devices")},
            P::revealOnly, "Xcode 的构建文件、设备支持、归档和模拟器数据。",
            "只有 DerivedData 构建缓存可在这里安全清理；归档、设备支持和模拟器数据仍仅供查看。");
    // The only cleanup target in the table. The row's policy stays revealOnly because its other
    // folders are for viewing; the target alone marks the one that may be emptied.
    developer.cleanupTargets << SystemDataCleanupTarget{SystemDataCleanupKind::xcodeDerivedData, derivedData};
    rows << developer;

    rows << row(C::virtualMachines,
                {joined(lib, "Containers/com.docker.docker/Data/vms"), joined(lib, "Group Containers/group.com.docker"),
                 joined(lib, "Containers/com.utmapp.UTM/Data/Documents"), joined(h, "Parallels"),
                 joined(h, "Virtual Machines.localized")},
                P::inspectOnly, "Docker 镜像和虚拟机当前占用的磁盘空间。", "直接删除可能造成容器、镜像或虚拟机数据永久丢失。");

    rows << row(C::mailData,
                {joined(lib, "Containers/com.apple.mail/Data/Library/Mail Downloads"), joined(lib, "Mail Downloads")},
                P::inspectOnly, "邮件下载和附件缓存可能保留较大的本地副本。", "其中可能包含尚未另行保存的附件。");

    // Unlike the home paths, the absolute ones here and in the next row stay the same whatever
    // home is passed in.
    rows << row(C::logsAndDiagnostics,
                {joined(lib, "Logs"), QStringLiteral("/Library/Logs"), QStringLiteral("/private/var/log")}, P::revealOnly,
                "用于排查应用崩溃和系统异常的日志。", "可清理的日志会统一出现在智能清理中。");

    rows << row(C::updateResidues,
                {QStringLiteral("/Library/Updates"), QStringLiteral("/Library/InstallerSandboxes"),
                 joined(lib, "Caches/com.apple.SoftwareUpdate")},
                P::revealOnly, "系统或 App 更新后留下的安装数据。", "可安全清理的内容会统一出现在智能清理中。");

    // Without Full Disk Access the URL list is empty, but the row itself stays, so the table has
    // ten rows either way. The messages row below does the same.
    rows << row(C::photosLibrary, photosLibraries(h, hasFullDiskAccess), P::inspectOnly,
                "可在「照片」中合并重复项，或开启「优化 Mac 存储」只在本机保留较小版本。",
                "开启 iCloud 照片时，在任何设备上删除都会同步删除。请勿在访达中修改图库内容。");

    rows << row(C::messagesAttachments,
                hasFullDiskAccess ? QStringList{joined(lib, "Messages/Attachments")} : QStringList{}, P::inspectOnly,
                "「信息」收发的图片、视频和文件。可在「信息」设置中把「保留信息」改为 30 天或 1 年。",
                "开启「iCloud 中的信息」时，删除对话或附件会同步到所有设备。请勿直接删除此文件夹。");

    rows << row(C::aiModels,
                {joined(h, ".cache/huggingface/hub"), joined(h, ".ollama/models"), joined(h, ".lmstudio/models"),
                 joined(h, ".cache/lm-studio/models")},
                P::inspectOnly, "Hugging Face、Ollama、LM Studio 下载到本机的模型，需要时可重新下载，但体积大、下载慢。",
                "请用对应工具删除不用的模型（如 ollama rm、hf cache delete），不要直接删除目录。");

    // These two folders also contain the Docker, UTM and Containers mail paths of earlier rows.
    // Nothing here removes overlap between rows, so adding up the rows' sizes could count the same
    // files twice.
    SystemDataCandidate containers =
        row(C::appContainers, {joined(lib, "Containers"), joined(lib, "Group Containers")}, P::inspectOnly,
            "占用空间较大的 App 数据，包括缓存、设置和用户内容。", "直接删除容器可能重置 App 或造成用户数据丢失。");
    containers.largestChildrenLimit = 12;
    rows << containers;
    return rows;
}

QStringList deduplicated(const QStringList& urls)
{
    return OutermostPaths::outermost(urls);
}

// Each URL is compared with each root, and the narrower of the two is kept. With the URL
// "/h/Library/Logs", the root "/h/Library" keeps the URL, the root "/h/Library/Logs/App" keeps
// only that root, and the root "/h/Music" keeps nothing.
QStringList accessibleURLs(const QStringList& urls, const QStringList& roots)
{
    QStringList collected;
    for (const QString& rawUrl : urls) {
        const QString url = standardized(rawUrl);
        for (const QString& rawRoot : roots) {
            const QString root = standardized(rawRoot);
            if (OutermostPaths::isCoveredBy(url, root))
                collected << url;
            else if (OutermostPaths::isCoveredBy(root, url))
                collected << root;
        }
    }
    // Overlapping roots collect a URL more than once: "/h" and "/h/Library" both add
    // "/h/Library/Logs". Merging to the outermost paths leaves it once.
    return deduplicated(collected);
}

QList<SystemDataCandidate> authorizedCandidates(const QStringList& roots, const QStringList& contentRoots,
                                                const QString& home, bool hasFullDiskAccess)
{
    // No granted root means no rows at all, even when content roots were passed.
    if (roots.isEmpty())
        return {};
    QList<SystemDataCandidate> kept;
    for (SystemDataCandidate candidate : directCandidates(home, hasFullDiskAccess)) {
        // A row whose URL list was already empty, such as photos without Full Disk Access, drops
        // out here together with the rows outside the granted folders.
        candidate.urls = accessibleURLs(candidate.urls, roots);
        if (candidate.urls.isEmpty())
            continue;
        // Overrides whatever the table said: every narrowed row is for viewing only, and the
        // DerivedData target is dropped even if that folder was granted.
        candidate.policy = SystemDataActionPolicy::inspectOnly;
        candidate.cleanupTargets.clear();
        kept << candidate;
    }
    // The content roots are taken as given, neither cleaned nor merged, and may overlap the rows
    // above.
    if (!contentRoots.isEmpty()) {
        SystemDataCandidate folders;
        folders.category = SystemDataCategory::authorizedFolders;
        folders.urls = contentRoots;
        folders.policy = SystemDataActionPolicy::inspectOnly;
        folders.explanation = QStringLiteral("App Store 版本只分析你已明确授权的目录，并记录本地聚合趋势。");
        kept << folders;
    }
    return kept;
}

}  // namespace hl::SystemDataCatalog
