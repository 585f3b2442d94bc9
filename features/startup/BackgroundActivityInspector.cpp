// Owner attribution of launch items and the background pieces inside application bundles.
#include "BackgroundActivityInspector.h"

#include "core/LaunchLabels.h"
#include "core/PropertyList.h"
#include "core/UserPaths.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace hl {
namespace {

// Decides who owns a launch item by trying the strongest evidence first: Apple's own prefixes,
// then the bundle its program lies in, then its label against an index of installed applications.
// Only an item that none of these claims is judged by a missing program or by its signature. The
// index comes from the caller, so it must be built before items are inspected, and its order
// decides between several matches. A second path walks the same index to list extensions and login
// items found inside each bundle. Nothing is cached, so each walk reads the disk again.
const QString kAppleReason = QStringLiteral("Apple 系统项目");
const QString kInBundleReason = QStringLiteral("可执行文件位于应用包内");
const QString kLabelReason = QStringLiteral("服务标签与已安装应用匹配");
const QString kMissingProgramReason = QStringLiteral("目标程序不存在");
const QString kNoOwnerReason = QStringLiteral("未找到仍安装的所属应用");
const QString kReviewReason = QStringLiteral("签名需要检查");

// Direct children of a folder, hidden ones skipped, sorted by name; nothing when unlistable.
QStringList children(const QString& folder)
{
    // Without QDir::Hidden, dot files stay out; QDir::System also lets broken links and special
    // files through, so callers filter by extension.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

QString extensionOf(const QString& name)
{
    // The last dot decides: "Foo.app" gives "app" and "a.tar.gz" gives "gz", while a name without
    // a dot gives an empty string.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString withoutExtension(const QString& name)
{
    // A dot at position 0 is not treated as the start of an extension, so ".app" stays whole
    // instead of becoming an empty name.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? name : name.left(dot);
}

// The caller has already settled the assessment and the reasons. The signing status is only copied
// from the bundle and does not change them, so an application with an unsigned bundle still comes
// back as normal when inspect() asks for normal.
BackgroundOwner ownerForAppPath(const QString& appPath, BackgroundItemAssessment assessment, const QStringList& reasons)
{
    const AppInspection inspection = AppInspection::inspect(appPath);
    BackgroundOwner owner;
    owner.appPath = appPath;
    QString name = QFileInfo(appPath).fileName();
    if (name.endsWith(QLatin1String(".app")))
        name.chop(4);
    owner.appName = name;
    owner.bundleID = inspection.bundleIdentifier;
    owner.teamID = inspection.teamIdentifier;
    owner.signingStatus = inspection.signingStatus;
    owner.assessment = assessment;
    owner.reasons = reasons;
    return owner;
}

// An outcome that could be determined. The undetermined case is expressed by an empty optional
// around this struct, not by a status inside it.
struct CodeCheck {
    AppSigningStatus status;
    std::optional<QString> teamID;
};

// This platform checks no signature: a Mach-O program without one is unsigned, anything it
// cannot tell (an ELF program, a script) gives nothing, which counts as "cannot be confirmed".
std::optional<CodeCheck> inspectCode(const QString& programPath)
{
    if (!QFileInfo::exists(programPath))
        return std::nullopt;
    const AppInspection::SigningInfo info = AppInspection::signingInfo(programPath);
    // Unavailable becomes an empty result, which lets inspect() keep its neutral defaults instead
    // of asking for a review.
    if (info.status == AppSigningStatus::Unavailable)
        return std::nullopt;
    if (info.status == AppSigningStatus::Unsigned)
        return CodeCheck{AppSigningStatus::Unsigned, std::nullopt};
    return CodeCheck{info.status, info.teamIdentifier};
}

bool isOwnOrApple(const QString& identifier)
{
    // The final dot in "com.apple." keeps identifiers such as "com.applesauce.x" from matching.
    // The other two prefixes have no final dot, so they also cover longer identifiers that begin
    // the same way.
    return identifier.startsWith(QLatin1String("com.apple.")) || identifier.startsWith(QLatin1String("app.qtz.Harrowlight"))
        || identifier.startsWith(QLatin1String("net.pellucor.Harrowlight"));
}

// Lists the pieces of one kind directly inside one folder of a bundle. A folder that does not
// exist simply yields an empty list, so callers need not test for it first.
QList<AppBackgroundComponent> componentsIn(const QString& folder, const BackgroundActivityInspector::InstalledAppIndex& owner,
                                           const QString& allowedExtension, const QString& fallbackKind)
{
    QList<AppBackgroundComponent> out;
    for (const QString& name : children(folder)) {
        // Only the file's extension is lowered, so allowedExtension has to be passed in lower case
        // or nothing matches.
        if (extensionOf(name).toLower() != allowedExtension)
            continue;
        const QString path = folder + u'/' + name;
        const auto info = PropertyList::readFile(path + QStringLiteral("/Contents/Info.plist"));
        // An unreadable property list turns into an empty map; the piece is still listed, under
        // its file name and with the fallback kind.
        const QVariantMap plist = info ? info->toMap() : QVariantMap();
        QString displayName = withoutExtension(name);
        // The order is the preference: the display name wins over the bundle name, and a value
        // that is not a string is passed over.
        for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
            const QVariant value = plist.value(QLatin1String(key));
            if (value.typeId() == QMetaType::QString) {
                displayName = value.toString();
                break;
            }
        }
        std::optional<QString> pointIdentifier;
        const QVariant extension = plist.value(QStringLiteral("NSExtension"));
        if (extension.typeId() == QMetaType::QVariantMap) {
            const QVariant point = extension.toMap().value(QStringLiteral("NSExtensionPointIdentifier"));
            if (point.typeId() == QMetaType::QString)
                pointIdentifier = point.toString();
        }
        AppBackgroundComponent component;
        component.id = path;
        component.path = path;
        component.ownerName = owner.name;
        component.ownerPath = owner.path;
        component.name = displayName;
        // The fallback applies only when there is no extension point identifier. A login item
        // without one becomes "后台辅助程序", while an identifier containing "FinderSync" gives "访达扩展"
        // whatever the folder.
        component.kind = BackgroundActivityInspector::extensionKind(pointIdentifier).value_or(fallbackKind);
        // Looked up from the kind just stored, so the kind has to be set first.
        component.explanation = BackgroundActivityInspector::explanation(component.kind);
        component.teamID = AppInspection::inspect(path).teamIdentifier;
        out.append(component);
    }
    return out;
}

}  // namespace

QString assessmentName(BackgroundItemAssessment assessment)
{
    switch (assessment) {
    case BackgroundItemAssessment::normal: return QStringLiteral("normal");
    case BackgroundItemAssessment::review: return QStringLiteral("review");
    case BackgroundItemAssessment::orphaned: return QStringLiteral("orphaned");
    case BackgroundItemAssessment::system: return QStringLiteral("system");
    }
    return QStringLiteral("normal");
}

namespace BackgroundActivityInspector {

QStringList defaultApplicationRoots()
{
    return {QStringLiteral("/Applications"), UserPaths::home() + QStringLiteral("/Applications")};
}

// Only direct children of a root are examined, so an application in a subfolder is not indexed.
// The order of the roots matters, because inspect() takes the first entry that matches a label.
QList<InstalledAppIndex> installedAppIndex(const QStringList& roots)
{
    QList<InstalledAppIndex> index;
    for (const QString& root : roots) {
        for (const QString& name : children(root)) {
            if (extensionOf(name).toLower() != QLatin1String("app"))
                continue;
            const QString path = root + u'/' + name;
            const auto metadata = AppInspection::bundleMetadata(path);
            // The identifier is what labels are matched against and what the own-or-Apple filter
            // tests, so an entry without one would be of no use.
            if (!metadata || !metadata->bundleIdentifier || metadata->bundleIdentifier->isEmpty())
                continue;
            index.append({path, withoutExtension(name), *metadata->bundleIdentifier});
        }
    }
    return index;
}

BackgroundOwner inspect(const QString& label, const std::optional<QString>& programPath, bool programExists,
                        const QList<InstalledAppIndex>& installedApps)
{
    // Comes before every other test, so an Apple label whose program is missing stays a system
    // item and is not orphaned. The Valid status is assigned here without reading any signature.
    if (label.startsWith(QLatin1String("com.apple.")) || (programPath && programPath->startsWith(QLatin1String("/System/")))) {
        BackgroundOwner owner;
        owner.appName = QStringLiteral("Apple");
        owner.signingStatus = AppSigningStatus::Valid;
        owner.assessment = BackgroundItemAssessment::system;
        owner.reasons = {kAppleReason};
        return owner;
    }
    if (programPath) {
        std::optional<QString> candidate;
        // The first ".app/" selects the outermost bundle:
        // "/Applications/Foo.app/Contents/Library/LoginItems/Bar.app/Contents/MacOS/Bar" is cut to
        // "/Applications/Foo.app", so a nested helper counts as part of Foo.
        const qsizetype at = programPath->indexOf(QLatin1String(".app/"));
        if (at >= 0)
            candidate = programPath->left(at) + QStringLiteral(".app");
        else if (programPath->endsWith(QLatin1String(".app")))
            candidate = *programPath;
        // The bundle itself must exist, but programExists is not consulted. If the bundle is gone,
        // the label still gets its chance below.
        if (candidate && QFileInfo::exists(*candidate))
            return ownerForAppPath(*candidate, BackgroundItemAssessment::normal, {kInBundleReason});
    }
    const std::string labelBytes = label.toStdString();
    for (const InstalledAppIndex& app : installedApps) {
        if (LaunchLabels::belongsTo(labelBytes, app.bundleID.toStdString()))
            return ownerForAppPath(app.path, BackgroundItemAssessment::normal, {kLabelReason});
    }
    BackgroundOwner unattributed;  // no app, no bundle id, unavailable, normal, no reasons
    if (!programExists) {
        if (!programPath)
            return unattributed;
        // Only an absolute path shows that a particular file is gone. A bare command name such as
        // "tool" does not, so it goes on to the code check instead of being called orphaned.
        if (programPath->startsWith(u'/')) {
            unattributed.assessment = BackgroundItemAssessment::orphaned;
            unattributed.reasons = {kMissingProgramReason, kNoOwnerReason};
            return unattributed;
        }
    }
    if (!programPath)
        return unattributed;
    const auto code = inspectCode(*programPath);
    if (!code)
        return unattributed;
    unattributed.signingStatus = code->status;
    unattributed.teamID = code->teamID;
    // Other statuses keep the normal assessment but still carry their status and team to the
    // caller.
    if (code->status == AppSigningStatus::Invalid || code->status == AppSigningStatus::Unsigned) {
        unattributed.assessment = BackgroundItemAssessment::review;
        unattributed.reasons = {kReviewReason};
    }
    return unattributed;
}

std::optional<QString> extensionKind(const std::optional<QString>& identifier)
{
    if (!identifier)
        return std::nullopt;
    // Searched from top to bottom, and the first part contained in the identifier decides. The
    // comparison is case-sensitive.
    const struct {
        const char* part;
        const char* kind;
    } kinds[] = {
        {"FinderSync", "访达扩展"}, {"FileProvider", "文件提供器"}, {"QuickLook", "快速查看扩展"},
        {"Share", "共享扩展"},      {"Network", "网络扩展"},
    };
    for (const auto& k : kinds) {
        // The kinds are non-ASCII narrow literals and have to be decoded as UTF-8; reading them as
        // Latin-1 would garble them.
        if (identifier->contains(QLatin1String(k.part)))
            return QString::fromUtf8(k.kind);
    }
    return QStringLiteral("App 扩展");
}

// Keyed on the exact kind text, so a kind reworded in extensionKind() or in a fallback must be
// reworded here too, or it drops to the general sentence at the end.
QString explanation(const QString& kind)
{
    if (kind == QStringLiteral("访达扩展"))
        return QStringLiteral("在访达中提供状态、菜单或同步操作。");
    if (kind == QStringLiteral("文件提供器"))
        return QStringLiteral("让云端或远程文件出现在访达中。");
    if (kind == QStringLiteral("网络扩展"))
        return QStringLiteral("为 App 提供网络过滤、代理或连接能力。");
    if (kind == QStringLiteral("系统扩展"))
        return QStringLiteral("由 macOS 管理的系统级扩展。");
    if (kind == QStringLiteral("后台辅助程序"))
        return QStringLiteral("随所属 App 安装的后台辅助组件。");
    return QStringLiteral("由所属 App 提供，并由 macOS 或 App 管理。");
}

QList<AppBackgroundComponent> appBackgroundComponents(const QStringList& roots)
{
    QList<AppBackgroundComponent> all;
    for (const InstalledAppIndex& app : installedAppIndex(roots)) {
        if (isOwnOrApple(app.bundleID))
            continue;
        // Each folder is paired with the one bundle extension accepted there and with the kind
        // used when a piece names no extension point.
        all += componentsIn(app.path + QStringLiteral("/Contents/PlugIns"), app, QStringLiteral("appex"),
                            QStringLiteral("App 扩展"));
        all += componentsIn(app.path + QStringLiteral("/Contents/Library/SystemExtensions"), app,
                            QStringLiteral("systemextension"), QStringLiteral("系统扩展"));
        all += componentsIn(app.path + QStringLiteral("/Contents/Library/LoginItems"), app, QStringLiteral("app"),
                            QStringLiteral("后台辅助程序"));
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(all.begin(), all.end(), [&](const AppBackgroundComponent& a, const AppBackgroundComponent& b) {
        if (a.ownerName == b.ownerName)
            return collator.compare(a.name, b.name) < 0;
        return collator.compare(a.ownerName, b.ownerName) < 0;
    });
    return all;
}

}  // namespace BackgroundActivityInspector
}  // namespace hl
