// Building the junk catalog: the cache and log groups, the application caches found deep in
// the user's Library, and the assembly of all fifteen groups in their fixed order.
#include "JunkCatalog.h"

#include "DirectoryListing.h"
#include "JunkCatalogGroups.h"
#include "ToolCleanups.h"

#include "core/UserPaths.h"

#include "access/FullDiskAccess.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

namespace hl::JunkCatalog {
namespace {

// Turns folder listings into entries, sorts them into groups and returns the groups as a catalog.
// The long build settles the home folder and the authorized roots first, because the authorization
// test, the listings and the group context rest on them. Cache names are looked up in the rules
// for their grade, note and quit list. The cache and log groups are gathered here, the others come
// from JunkCatalogGroups and ToolCleanups, and one append step filters and adds each group.
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString join(const QString& base, const QString& relative) { return DirectoryListing::appending(base, relative); }

// The path serves as both id and location, which lets deduplicated recognise a location found
// twice. A null rule means no note and no program to quit.
JunkEntry cacheEntry(const QString& path, const QString& name, Safety safety, const CachePathRule* rule)
{
    return JunkEntry(path, path, name, safety, JunkCleanupPolicy::Permanent, false,
                     rule ? rule->note : std::nullopt, rule ? rule->quitBundleIDs() : QStringList(), std::nullopt,
                     std::nullopt, false);
}

// A rule cache entry of groups 1 and 2: the grade, note and quit list the pack gives the name.
JunkEntry ruleCacheEntry(const JunkRules& rules, const QString& path)
{
    const QString name = lastComponent(path);
    // A name the pack does not grade counts as Safe.
    return cacheEntry(path, name, rules.matchedSafety(name).value_or(Safety::Safe), rules.matchedRule(name));
}

bool isBrowserCacheName(const JunkRules& rules, const QString& name)
{
    // A matched rule has the last word: a name in browserCacheNames whose rule has another
    // category is not a browser cache. The list only settles names without a rule.
    if (const CachePathRule* rule = rules.matchedRule(name))
        return rule->category == CacheRuleCategory::BrowserCache;
    return rules.browserCacheNames.contains(name);
}

// Accepts "Default", "Guest Profile", "Profile 1" and "Profile -2"; refuses "Profile ", "Profile
// +" and "Profile 1a".
bool isChromeProfileName(const QString& name)
{
    if (name == QLatin1String("Default") || name == QLatin1String("Guest Profile"))
        return true;
    static const QString prefix = QStringLiteral("Profile ");
    if (!name.startsWith(prefix) || name.size() == prefix.size())
        return false;
    const QString number = name.mid(prefix.size());
    // A base-10 integer: an optional sign, then digits only.
    const qsizetype start = (number.startsWith(u'-') || number.startsWith(u'+')) ? 1 : 0;
    if (start == number.size())
        return false;
    for (qsizetype i = start; i < number.size(); ++i) {
        const char16_t c = number.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The program's own data: its log folder (written while a clean runs), its support folder (the
// activity history, rule overrides) and its preferences file. A running program's data is never
// cleaned under it, so nothing at or below these is ever an entry.
QStringList ownLocations(const QString& home)
{
    return {join(home, UserPaths::logsFolderInHome()), join(home, UserPaths::supportFolderInHome()),
            join(home, UserPaths::settingsFileInHome())};
}

// Only the path is cleaned; the locations are compared as given and must be clean already. The
// character after the location has to be a slash, so "/h/logs/a" is below "/h/logs" but "/h/logs2"
// is not. The length test comes first to keep that index in range.
bool isAtOrBelow(const QString& path, const QStringList& locations)
{
    const QString standardized = QDir::cleanPath(path);
    for (const QString& location : locations) {
        if (standardized == location
            || (standardized.size() > location.size() && standardized.startsWith(location)
                && standardized.at(location.size()) == u'/'))
            return true;
    }
    return false;
}

}  // namespace

// No list and an empty list are opposites: without a list every path passes, with an empty one
// none does. The comparison is on cleaned text, so symbolic links are not resolved. The returned
// test holds its own copy of the roots and may outlive the argument.
AuthorizationTest authorizationTest(const std::optional<QStringList>& limitedTo)
{
    if (!limitedTo)
        return [](const QString&) { return true; };
    QStringList roots;
    for (const QString& root : *limitedTo)
        roots.append(QDir::cleanPath(root));
    return [roots](const QString& path) {
        const QString standardized = QDir::cleanPath(path);
        for (const QString& root : roots) {
            // The root "/" needs its own case: for "/home" the character at index 1 is "h", not a
            // slash, so the prefix test below would refuse it.
            if (standardized == root || root == QLatin1String("/"))
                return true;
            if (standardized.size() > root.size() && standardized.startsWith(root)
                && standardized.at(root.size()) == u'/')
                return true;
        }
        return false;
    };
}

QStringList childURLs(const QString& folder) { return DirectoryListing::childPaths(folder); }

bool isRealDirectory(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link whose target is gone counts as missing, as does any path stat fails on.
bool exists(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// The first entry with an id wins and the order is kept, so the order in which callers append
// decides which name and grade survive.
QList<JunkEntry> deduplicated(const QList<JunkEntry>& entries)
{
    QList<JunkEntry> result;
    QSet<QString> seen;
    for (const JunkEntry& entry : entries) {
        if (seen.contains(entry.id))
            continue;
        seen.insert(entry.id);
        result.append(entry);
    }
    return result;
}

// Compares cleaned paths but returns the first spelling met: "/a/b/" followed by "/a//b" leaves
// just "/a/b/".
QStringList deduplicatedURLs(const QStringList& urls)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& url : urls) {
        const QString standardized = QDir::cleanPath(url);
        if (seen.contains(standardized))
            continue;
        seen.insert(standardized);
        result.append(url);
    }
    return result;
}

QStringList chromeProfiles(const QString& chromeFolder, const AuthorizationTest& isAuthorized)
{
    if (!isAuthorized(chromeFolder))
        return {};
    QStringList profiles;
    for (const QString& child : childURLs(chromeFolder)) {
        // The name is enough here: a plain file so named drops out in build, where no cache folder
        // exists below it.
        if (isChromeProfileName(lastComponent(child)))
            profiles.append(child);
    }
    // Listings come in file-system order, so sorting keeps the catalog stable. It goes by
    // character, not by number: "Profile 10" stands before "Profile 2".
    std::sort(profiles.begin(), profiles.end(),
              [](const QString& a, const QString& b) { return lastComponent(a) < lastComponent(b); });
    return profiles;
}

// Looks in three places where applications keep caches outside Library/Caches. The folder of the
// owning application, not the cache folder, is what the rules are asked about, since names such as
// "GPUCache" say nothing about their owner.
QList<JunkEntry> nestedUserCacheEntries(const JunkRules& rules, const QString& home, const AuthorizationTest& isAuthorized)
{
    QList<JunkEntry> entries;
    // The owner goes to the rules and the name is for display: for "Foo" and "GPUCache" the rule
    // is looked up under "Foo" and the entry is called "Foo/GPUCache".
    auto entryFor = [&rules](const QString& path, const QString& owner, const QString& name) {
        return cacheEntry(path, name, rules.matchedSafety(owner).value_or(Safety::Safe), rules.matchedRule(owner));
    };

    const QString support = join(home, QStringLiteral("Library/Application Support"));
    // The listed folder itself must be at or below a root. With only a subfolder of Application
    // Support authorized, this whole part is skipped, because a root does not open its parents.
    if (isAuthorized(support)) {
        static const QStringList subfolders{QStringLiteral("Cache"), QStringLiteral("Code Cache"),
                                            QStringLiteral("GPUCache"), QStringLiteral("CachedData")};
        for (const QString& app : childURLs(support)) {
            const QString owner = lastComponent(app);
            for (const QString& sub : subfolders) {
                const QString location = join(app, sub);
                if (!isAuthorized(location) || !exists(location))
                    continue;
                entries.append(entryFor(location, owner, owner + u'/' + sub));
            }
        }
    }

    const QString groups = join(home, QStringLiteral("Library/Group Containers"));
    // Group containers are listed only when access to protected data is granted; the other two
    // places do not depend on it.
    if (ProtectedDataAccess::isGranted() && isAuthorized(groups)) {
        for (const QString& group : childURLs(groups)) {
            const QString caches = join(group, QStringLiteral("Library/Caches"));
            if (!isAuthorized(caches))
                continue;
            const QString owner = lastComponent(group);
            // Each child of the caches folder becomes an entry of its own, whatever its name,
            // unlike the fixed subfolder names used for Application Support.
            for (const QString& child : childURLs(caches))
                entries.append(entryFor(child, owner, owner + u'/' + lastComponent(child)));
        }
    }

    const QString containers = join(home, QStringLiteral("Library/Containers"));
    if (isAuthorized(containers)) {
        for (const QString& container : childURLs(containers)) {
            const QString caches = join(container, QStringLiteral("Data/Library/Caches"));
            if (!isAuthorized(caches))
                continue;
            const QString owner = lastComponent(container);
            for (const QString& child : childURLs(caches))
                entries.append(entryFor(child, owner, owner + u'/' + lastComponent(child)));
        }
    }
    return entries;
}

QList<JunkItem> build(const JunkRules& rules, bool includeDeepUserCaches, const std::optional<QStringList>& limitedTo,
                      const QDateTime& now, const QString& homeFolder, bool includeToolCleanups,
                      const BuildOptions& options)
{
    // Later paths are joined onto this cleaned form, and isAtOrBelow relies on it when it compares
    // entries with the program's own locations.
    const QString home = QDir::cleanPath(homeFolder);
    // Stays unset when there is no limit, so that the authorization test, the tool discovery and
    // the group context can tell no limit from an empty list.
    std::optional<QStringList> roots;
    if (limitedTo) {
        roots = QStringList();
        for (const QString& root : *limitedTo)
            roots->append(QDir::cleanPath(root));
    }
    const AuthorizationTest isAuthorized = authorizationTest(roots);

    ToolCleanups::Discovered tools;
    // A build limited to roots never discovers tools; both tool lists then stay empty.
    if (!roots && includeToolCleanups)
        tools = ToolCleanups::discover(home);

    const QString userCaches = join(home, QStringLiteral("Library/Caches"));
    const QStringList cacheChildren = isAuthorized(userCaches) ? childURLs(userCaches) : QStringList();

    QList<JunkEntry> systemCaches;
    QList<JunkEntry> appCaches;
    QList<JunkEntry> browserCaches;
    for (const QString& child : cacheChildren) {
        const QString name = lastComponent(child);
        // The browser test comes before the prefix test, so a "com.apple" name that the pack
        // classes as a browser cache goes with the browsers and not with the system caches.
        if (isBrowserCacheName(rules, name)) {
            JunkEntry entry = ruleCacheEntry(rules, child);
            // Overrides the pack's grade for this group; the note and quit list from the rule
            // stay.
            entry.safety = Safety::Safe;
            browserCaches.append(entry);
        } else if (name.startsWith(QLatin1String("com.apple"))) {
            systemCaches.append(ruleCacheEntry(rules, child));
        } else {
            appCaches.append(ruleCacheEntry(rules, child));
        }
    }

    if (includeDeepUserCaches)
        appCaches.append(nestedUserCacheEntries(rules, home, isAuthorized));
    const QString adobe = join(home, QStringLiteral("Library/Application Support/Adobe/Common/Media Cache Files"));
    // isRealDirectory rather than exists: a symbolic link at this place is not offered.
    if (isAuthorized(adobe) && isRealDirectory(adobe)) {
        // The extension set limits both measuring and cleaning to "cfa" and "pek" files inside the
        // folder; other files there stay. Name, grade, note and quit list are fixed here instead
        // of coming from the pack.
        appCaches.append(JunkEntry(
            adobe, adobe, QStringLiteral("Adobe/Media Cache Files"), Safety::Caution, JunkCleanupPolicy::Permanent,
            false,
            QStringLiteral("Premiere、After Effects 为加快剪辑预先生成的音频文件。删除后打开项目时会自动重新生成，原始素材不受影响。"),
            {QStringLiteral("com.adobe.PremierePro"), QStringLiteral("com.adobe.AfterEffects"),
             QStringLiteral("com.adobe.Audition"), QStringLiteral("com.adobe.ame")},
            QSet<QString>{QStringLiteral("cfa"), QStringLiteral("pek")}, std::nullopt, false));
    }
    // Runs after all three sources are in, so a location found twice keeps its entry from the
    // top-level caches before a nested one.
    appCaches = deduplicated(appCaches);

    QList<JunkEntry> logs;
    const QString logFolder = join(home, QStringLiteral("Library/Logs"));
    if (isAuthorized(logFolder)) {
        // Logs are not looked up in the rules: they are Safe, with no note and nothing to quit.
        for (const QString& child : childURLs(logFolder))
            logs.append(cacheEntry(child, lastComponent(child), Safety::Safe, nullptr));
    }
    const QString crashReporter = join(home, QStringLiteral("Library/Application Support/CrashReporter"));
    // Lies outside Library/Logs, so it is added by hand, and as one entry instead of one for each
    // child.
    if (includeDeepUserCaches && isAuthorized(crashReporter) && exists(crashReporter))
        logs.append(cacheEntry(crashReporter, QStringLiteral("CrashReporter"), Safety::Safe, nullptr));

    if (includeDeepUserCaches) {
        // Profile folder names would not lead to Chrome's rule, so it is looked up once by the
        // application's identifier, for its quit list alone. Without a rule the entries name no
        // program to quit.
        const CachePathRule* chromeRule = rules.matchedRule(QStringLiteral("com.google.Chrome"));
        const QStringList chromeQuit = chromeRule ? chromeRule->quitBundleIDs() : QStringList();
        const QString chrome = join(home, QStringLiteral("Library/Application Support/Google/Chrome"));
        for (const QString& profile : chromeProfiles(chrome, isAuthorized)) {
            const QString profileName = lastComponent(profile);
            for (const QString& sub : {QStringLiteral("Cache"), QStringLiteral("Code Cache")}) {
                const QString location = join(profile, sub);
                if (!isAuthorized(location) || !exists(location))
                    continue;
                // The default profile is left out of the name: "Chrome/Cache" for Default, but
                // "Chrome/Profile 1/Cache" for another profile.
                const QString name = profileName == QLatin1String("Default")
                    ? QStringLiteral("Chrome/") + sub
                    : QStringLiteral("Chrome/") + profileName + u'/' + sub;
                browserCaches.append(JunkEntry(location, location, name, Safety::Safe, JunkCleanupPolicy::Permanent,
                                               false, std::nullopt, chromeQuit, std::nullopt, std::nullopt, false));
            }
        }
    }

    // Filled by position, so a change to the order of the context's fields has to be made here
    // too.
    JunkCatalogGroups::Context context{home, now, isAuthorized, roots, includeDeepUserCaches, options};
    QList<JunkItem> catalog;
    const QStringList own = ownLocations(home);
    // Takes the entries by value, because it trims them and then moves them into the item. Own
    // data is removed before the test for emptiness, so a group that held nothing else is left out
    // instead of appearing empty.
    auto append = [&catalog, &own](const char* id, QList<JunkEntry> entries) {
        entries.removeIf([&own](const JunkEntry& entry) { return isAtOrBelow(entry.url, own); });
        if (entries.isEmpty())
            return;
        JunkItem item = JunkCatalogGroups::group(QString::fromLatin1(id));
        item.entries = std::move(entries);
        catalog.append(std::move(item));
    };
    // The order of these calls is the order of the groups in the catalog. Each call adds at most
    // one group.
    append("sys_cache", systemCaches);
    append("app_cache", appCaches);
    append("sys_log", logs);
    append("web_cache", browserCaches);
    append("app_xcode", JunkCatalogGroups::xcodeFolders(context));
    append("app_xcode_archives", JunkCatalogGroups::xcodeArchives(context));
    append("app_xcode_simulators", tools.simulatorEntries);
    // Both sources are joined before the one call: a second append with the same id would add a
    // second group instead of extending the first.
    QList<JunkEntry> devtools = JunkCatalogGroups::developerCaches(context);
    devtools.append(tools.otherEntries);
    append("app_devtools", devtools);
    append("sys_firmware", JunkCatalogGroups::firmware(context));
    append("sys_macos_installer", JunkCatalogGroups::macOSInstallers(context));
    append("sys_trash", JunkCatalogGroups::oldTrashItems(context));
    if (includeDeepUserCaches)
        append("app_mail_downloads", JunkCatalogGroups::mailAttachmentCopies(context));
    // One call supplies all three download groups, so the downloads are gathered once.
    const JunkCatalogGroups::Downloads downloads = JunkCatalogGroups::downloads(context);
    append("downloads_installers", downloads.installers);
    append("downloads_archives", downloads.archives);
    append("downloads_screenshots", downloads.screenshots);
    return catalog;
}

QList<JunkItem> build(const QStringList& limitedTo, bool includeDeepUserCaches)
{
    // An empty list authorizes nothing, so the answer is given before the rule pack is asked for
    // or a folder is listed.
    if (limitedTo.isEmpty())
        return {};
    QStringList roots;
    for (const QString& root : limitedTo)
        roots.append(QDir::cleanPath(root));
    // Passing roots already rules out tool discovery, and the final false says so as well.
    return build(JunkRulesStore::current().rules, includeDeepUserCaches, roots, QDateTime::currentDateTimeUtc(),
                 UserPaths::home(), false);
}

}  // namespace hl::JunkCatalog
