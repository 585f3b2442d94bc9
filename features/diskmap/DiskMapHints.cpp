/*
 * Works out a deletion hint for an item on the disk map and keeps the answer in memory. A lookup
 * goes through the result cache first; on a miss, resolve() asks ownHint() about the item itself
 * and then about one ancestor after another until a rule answers. ownHint() tries fixed places
 * relative to the home, then the folders the user's desktop names, then file extensions or folder
 * names with marker files on disk. The rule tables are built once and not changed afterwards,
 * while the result cache and the per-home folder table each have their own mutex. Both stay filled
 * until clearCache(), so changes on disk show up only after it.
 */
#include "DiskMapHints.h"

#include "core/UserPaths.h"

#include <QHash>

#include <algorithm>

#include <mutex>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace hl::diskmap {

// The switch has no default, so a compiler can warn when a new level lacks a string; a value
// outside the enum gives an empty string.
QString hintLevelRawValue(HintLevel level)
{
    switch (level) {
    case HintLevel::safe: return QStringLiteral("safe");
    case HintLevel::personal: return QStringLiteral("personal");
    case HintLevel::appData: return QStringLiteral("appData");
    case HintLevel::critical: return QStringLiteral("critical");
    case HintLevel::otherAccount: return QStringLiteral("otherAccount");
    }
    return {};
}

namespace {

// One rule for a folder name. The lists that are not empty must all agree, and within a list one
// match is enough; an empty marker or parent list sets no condition. nameRules() fills the fields
// by position, so their order matters.
struct NameRule {
    std::vector<std::string> names;
    // Looked for next to the folder, in its parent: "Cargo.toml" beside "target".
    std::vector<std::string> siblingMarkers;
    // Looked for in the folder itself: "pyvenv.cfg" within "venv".
    std::vector<std::string> insideMarkers;
    // Compared with the parent's last component only, without touching the disk.
    std::vector<std::string> parentNames;
    Hint hint;
};

// Builds a hint that belongs to the item itself: inheritedFrom stays empty here, and resolve()
// fills it in when the hint is passed down. The summaries are UTF-8 literals, hence fromUtf8().
Hint own(HintLevel level, const char* summary, bool inheritable = true)
{
    return Hint{level, QString::fromUtf8(summary), std::nullopt, inheritable};
}

// Keys are paths relative to the home, without a leading slash, and match exactly, including case.
// Since lookup is by whole path, the order of entries doesn't matter; resolve() climbing from the
// item is what lets a deeper place win over one that contains it.
const std::unordered_map<std::string, Hint>& homeRules()
{
    static const auto rules = [] {
        std::unordered_map<std::string, Hint> r;
        auto add = [&r](std::initializer_list<const char*> keys, HintLevel level, const char* summary,
                        bool inheritable = true) {
            // emplace() keeps the first entry, so a key added twice retains its earlier hint.
            for (const char* k : keys)
                r.emplace(k, own(level, summary, inheritable));
        };
        using L = HintLevel;
        add({"Desktop", "Documents", "Movies", "Music", "Pictures"}, L::personal, "你的个人文件，是否删除由你决定。");
        add({"Downloads"}, L::personal, "下载的文件，常有用过的安装包和压缩包，确认不再需要后可以删除。");
        add({".Trash"}, L::safe, "废纸篓中的文件，清倒后无法恢复。");
        // Not inheritable: the warning is about the folder as a whole. Otherwise "Library/Fonts",
        // which has no entry, would be shown as critical too.
        add({"Library"}, L::critical, "应用和系统的设置与数据，不要整体删除，请按子目录分别处理。", false);
        add({"Library/Caches"}, L::safe, "应用缓存，删除后应用会按需重建；建议用智能清理处理。");
        add({"Library/Logs"}, L::safe, "日志文件，通常可以清理。");
        add({"Library/Application Support"}, L::appData, "应用的数据和配置，手动删除可能丢失数据；卸载应用请用应用卸载。");
        add({"Library/Containers"}, L::appData, "沙盒应用的数据（例如聊天记录），请在对应应用内清理，不要手动删除。");
        add({"Library/Group Containers"}, L::appData, "多个应用共享的数据，请在对应应用内清理，不要手动删除。");
        add({"Library/Mobile Documents"}, L::personal, "iCloud 云盘中的文件，删除会同步到你的所有设备。");
        add({"Library/Mail"}, L::appData, "邮件和附件，请在“邮件”App 中管理。");
        add({"Library/Messages"}, L::appData, "信息的聊天记录和附件，请在“信息”App 中管理。");
        add({"Library/Developer/Xcode/DerivedData"}, L::safe, "Xcode 编译缓存，可以放心删除，下次编译会重建。");
        add({"Library/Developer/Xcode/iOS DeviceSupport", "Library/Developer/Xcode/macOS DeviceSupport",
             "Library/Developer/Xcode/watchOS DeviceSupport"},
            L::safe, "连接过的设备的调试符号，可以删除，再次连接设备时会重新生成。");
        add({"Library/Developer/Xcode/Archives"}, L::personal, "Xcode 归档的应用版本，不再需要的旧版本可以删除。");
        add({"Library/Developer/CoreSimulator"}, L::appData, "模拟器及其数据，请在 Xcode 中删除不用的模拟器。");
        // Lies inside "Library/Containers" and is reached first when climbing, so Docker's
        // contents get this sentence and not the general one.
        add({"Library/Containers/com.docker.docker"}, L::appData, "Docker 的磁盘镜像，请用 Docker 自带的清理功能释放空间。");
        add({".npm"}, L::safe, "npm 下载缓存，可以删除，安装依赖时会重新下载。");
        add({".cache"}, L::safe, "命令行工具的缓存，通常可以删除，需要时会重建。");
        add({".cargo/registry", ".cargo/git"}, L::safe, "Cargo 下载的依赖源码缓存，可以删除，编译时会重新下载。");
        add({".rustup"}, L::appData, "Rust 工具链，请用 rustup 管理，不要手动删除。");
        add({".gradle/caches", ".gradle/wrapper"}, L::safe, "Gradle 缓存，可以删除，下次构建会重建或重新下载。");
        add({".m2/repository"}, L::safe, "Maven 本地依赖仓库，可以删除，构建时会重新下载。");
        add({"go/pkg/mod"}, L::safe, "Go 模块缓存，可以用 go clean -modcache 清理，构建时会重新下载。");
        add({".pub-cache"}, L::safe, "Dart / Flutter 依赖缓存，可以删除，运行 pub get 会重新下载。");
        add({".bun/install/cache"}, L::safe, "Bun 安装缓存，可以删除，安装依赖时会重新下载。");
        add({"Library/pnpm"}, L::safe, "pnpm 依赖存储，可以用 pnpm store prune 清理不用的包。");
        add({".cocoapods"}, L::safe, "CocoaPods 规格仓库和缓存，可以删除，pod install 会重新下载。");
        add({".nvm/versions", ".pyenv/versions"}, L::appData, "开发语言的多个版本，请用对应的版本管理工具删除不用的版本。");
        add({".android/avd"}, L::appData, "Android 模拟器镜像，请在 Android Studio 中删除不用的模拟器。");
        add({"Library/Android/sdk"}, L::appData, "Android SDK，请在 Android Studio 中管理，不要手动删除。");
        add({".ollama/models"}, L::appData, "Ollama 下载的模型，请用 ollama rm 删除不用的模型。");
        return r;
    }();
    return rules;
}

const std::vector<NameRule>& nameRules()
{
    static const auto rules = [] {
        using L = HintLevel;
        const std::vector<std::string> gradle{"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"};
        const char* cmake = "CMake 编译目录，可以删除，重新生成和编译即可恢复。";
        return std::vector<NameRule>{
            {{".git"}, {}, {}, {}, own(L::critical, "Git 版本历史，删除会丢失全部提交记录，不要动。")},
            {{".svn", ".hg"}, {}, {}, {}, own(L::critical, "版本控制历史，删除会丢失全部提交记录，不要动。")},
            {{"target"}, {"Cargo.toml", "tauri.conf.json"}, {}, {"src-tauri"}, own(L::safe, "Tauri 项目的 Rust 编译产物，可以删除，重新编译会生成。")},
            {{"target"}, {"Cargo.toml"}, {}, {}, own(L::safe, "Rust（Cargo）编译产物，可以删除，重新编译会生成。")},
            {{"target"}, {"pom.xml"}, {}, {}, own(L::safe, "Maven 编译产物，可以删除，重新编译会生成。")},
            {{"build"}, gradle, {}, {}, own(L::safe, "Gradle 编译产物，可以删除，重新编译会生成。")},
            {{".gradle"}, gradle, {}, {}, own(L::safe, "Gradle 缓存，可以删除，下次构建会重建或重新下载。")},
            {{"build"}, {"pubspec.yaml"}, {}, {}, own(L::safe, "Flutter 编译产物，可以删除，重新编译会生成。")},
            {{".dart_tool"}, {"pubspec.yaml"}, {}, {}, own(L::safe, "Dart 工具缓存，可以删除，运行 flutter pub get 会恢复。")},
            {{".build"}, {"Package.swift"}, {}, {}, own(L::safe, "Swift Package Manager 编译产物，可以删除，重新编译会生成。")},
            {{"build", "dist", "out"}, {"package.json"}, {}, {}, own(L::safe, "前端构建输出，通常可以删除并重新构建；如果是要发布或交付的文件，请先确认。")},
            {{".next", ".nuxt", ".svelte-kit", ".turbo", ".parcel-cache", ".angular", ".expo"}, {}, {}, {}, own(L::safe, "前端框架的编译缓存，可以删除，下次运行会重建。")},
            {{"node_modules"}, {}, {}, {}, own(L::safe, "项目依赖，可以删除，重新安装依赖即可恢复。")},
            {{"Pods"}, {"Podfile"}, {}, {}, own(L::safe, "CocoaPods 依赖，可以删除，运行 pod install 即可恢复。")},
            {{"DerivedData"}, {}, {}, {}, own(L::safe, "Xcode 编译缓存，可以放心删除，下次编译会重建。")},
            {{"__pycache__"}, {}, {}, {}, own(L::safe, "Python 字节码缓存，可以删除，运行时会重建。")},
            {{".pytest_cache", ".mypy_cache", ".ruff_cache", ".tox"}, {}, {}, {}, own(L::safe, "Python 工具缓存（测试、类型检查等），可以删除，运行时会重建。")},
            {{".venv", "venv", "env"}, {}, {"pyvenv.cfg"}, {}, own(L::safe, "Python 虚拟环境，可以删除，重新创建并安装依赖即可恢复。")},
            {{"CMakeFiles"}, {}, {}, {}, own(L::safe, cmake)},
            {{"cmake-build-debug", "cmake-build-release", "cmake-build-relwithdebinfo"}, {}, {}, {}, own(L::safe, cmake)},
        };
    }();
    return rules;
}

// The content folders a home's user-dirs.dirs names under other names than the English ones
// ("下载", "文档"), relative to the home, each with the hint of its English-named kind. Read once
// per home and kept until the cache is cleared.
std::mutex namedLock;
// Outer key: the home path; inner key: a folder relative to that home. Callers hold namedLock for
// as long as they use the reference.
std::unordered_map<std::string, std::unordered_map<std::string, Hint>>& namedFolders()
{
    static std::unordered_map<std::string, std::unordered_map<std::string, Hint>> n;
    return n;
}

std::optional<Hint> namedFolderHint(const std::string& relative, const std::string& home)
{
    // An empty home would read the real one's file.
    if (home.empty())
        return std::nullopt;
    // Held while the table is built as well, so two threads asking about the same home don't both
    // read its folders.
    std::lock_guard lock(namedLock);
    auto it = namedFolders().find(home);
    if (it == namedFolders().end()) {
        std::unordered_map<std::string, Hint> hints;
        const UserPaths::ContentFolders folders(QString::fromStdString(home));
        for (const UserPaths::ContentKind kind : UserPaths::ContentFolders::allKinds()) {
            // Only inside the home, never the home itself (the reader's rules).
            const QString named = folders.named(kind);
            if (named.isEmpty())
                continue;
            // The hint is borrowed from the English-named entry in homeRules(); a kind without an
            // entry there is left out.
            const auto english = homeRules().find(UserPaths::ContentFolders::englishName(kind).toStdString());
            // The + 1 drops the slash after the home: with home "/home/a" (7 characters),
            // "/home/a/下载" is cut at 8 and stored as "下载". If two kinds name the same folder, the
            // first one keeps it.
            if (english != homeRules().end())
                hints.emplace(named.mid(folders.home().size() + 1).toStdString(), english->second);
        }
        // Stored even when no folder was found, so a home without such names isn't read again on
        // each lookup.
        it = namedFolders().emplace(home, std::move(hints)).first;
    }
    if (const auto found = it->second.find(relative); found != it->second.end())
        return found->second;
    return std::nullopt;
}

// The result is a view into the argument and is valid only as long as that text lives. A path
// ending in a slash gives an empty name.
std::string_view lastComponent(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty view. "/" is its
// own parent, so a loop that climbs with this needs its own stop.
std::string_view parentOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

// Any failure of stat() counts as absent, including a dangling link or a folder that may not be
// searched.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;  // follows links, as the file manager's test does
}

// Adds a slash only where one is lacking, so "/" and "target" give "/target" and not "//target".
std::string join(std::string_view folder, std::string_view name)
{
    std::string p(folder);
    if (p.empty() || p.back() != '/')
        p.push_back('/');
    p.append(name);
    return p;
}

// "Setup.DMG" gives "dmg" and "a.tar.gz" gives "gz". A leading dot doesn't start an extension, so
// ".app" gives nothing. Only ASCII letters are lowered, independent of the locale.
std::string lowerExtension(std::string_view path)
{
    const std::string_view name = lastComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

// The hint the item earns by itself, ignoring its ancestors. Places in the home come first and
// apply to any kind; extensions count only for packages and files, name rules only for
// directories.
std::optional<Hint> ownHint(const std::string& path, NodeKind kind, const std::string& home)
{
    // The closing slash keeps "/Users/ab/x" from passing as inside "/Users/a". The size test below
    // leaves out the home itself, so the relative path is not empty.
    const std::string prefix = !home.empty() && home.back() == '/' ? home : home + '/';
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
        const auto& rules = homeRules();
        const std::string relative = path.substr(prefix.size());
        if (const auto it = rules.find(relative); it != rules.end())
            return it->second;
        // The same folders under the names the desktop gives them; the fixed places above speak
        // first should the file name one of them.
        if (auto named = namedFolderHint(relative, home))
            return named;
    }
    const std::string ext = lowerExtension(path);
    // Packages, files and aggregates return from within the switch; only directories go on to the
    // rules below, which may touch the disk.
    switch (kind) {
    case NodeKind::package:
        if (ext == "photoslibrary")
            return own(HintLevel::appData, "照片图库，请只在“照片”App 中管理，不要在访达中改动里面的内容。");
        if (ext == "app")
            return own(HintLevel::appData, "应用程序，卸载请用应用卸载，以免留下残留。");
        return std::nullopt;
    case NodeKind::file:
        if (ext == "dmg" || ext == "pkg" || ext == "xip")
            return own(HintLevel::safe, "安装包，安装完成后通常可以删除。");
        return std::nullopt;
    case NodeKind::aggregate:
        return std::nullopt;
    case NodeKind::directory:
        break;
    }
    const std::string_view name = lastComponent(path);
    const std::string_view parent = parentOf(path);
    for (const NameRule& rule : nameRules()) {
        if (std::find(rule.names.begin(), rule.names.end(), name) == rule.names.end())
            continue;
        // Parent names are compared before the markers because this needs no stat() call.
        if (!rule.parentNames.empty()
            && std::find(rule.parentNames.begin(), rule.parentNames.end(), lastComponent(parent)) == rule.parentNames.end())
            continue;
        if (!rule.siblingMarkers.empty()
            && std::none_of(rule.siblingMarkers.begin(), rule.siblingMarkers.end(),
                            [&](const std::string& m) { return exists(join(parent, m)); }))
            continue;
        if (!rule.insideMarkers.empty()
            && std::none_of(rule.insideMarkers.begin(), rule.insideMarkers.end(),
                            [&](const std::string& m) { return exists(join(path, m)); }))
            continue;
        return rule.hint;
    }
    // Checked last, so a folder that a name rule recognises keeps its more specific sentence.
    if (exists(join(path, "CACHEDIR.TAG")))
        return own(HintLevel::safe, "这个目录自己声明为缓存（CACHEDIR.TAG），可以删除，需要时会重建。");
    return std::nullopt;
}

// Falls back on the nearest ancestor that has a hint. For home "/Users/a", the file
// "/Users/a/Library/Caches/x/y" has none, nor does "x" without a tag file; "Library/Caches" then
// answers, and the hint is returned with inheritedFrom "Caches".
std::optional<Hint> resolve(const std::string& path, NodeKind kind, const std::string& home)
{
    if (auto hint = ownHint(path, kind, home))
        return hint;
    std::string_view up = path;
    // Bounds the climb, since each level can cost several stat() calls.
    for (int i = 0; i < 40; ++i) {
        up = parentOf(up);
        // Ends at the home, at "/" or at an empty parent, without asking about any of them. The
        // comparison needs `home` without a trailing slash.
        if (up.size() <= 1 || up == home)
            return std::nullopt;
        // Ancestors are asked as directories, so the extension rules don't apply to them: what
        // lies inside an "X.app" doesn't inherit the application's hint.
        if (auto hint = ownHint(std::string(up), NodeKind::directory, home)) {
            // The climb ends here instead of going on: a hint that can't be inherited still
            // shields the item from those further up.
            if (!hint->inheritable)
                return std::nullopt;
            hint->inheritedFrom = QString::fromUtf8(lastComponent(up).data(), qsizetype(lastComponent(up).size()));
            return hint;
        }
    }
    return std::nullopt;
}

std::mutex cacheLock;
// A stored nullopt means "looked up, no hint", which differs from having no entry. Access needs
// cacheLock.
std::unordered_map<std::string, std::optional<Hint>>& cache()
{
    static std::unordered_map<std::string, std::optional<Hint>> c;
    return c;
}

// The kind is part of the key because the same path can give different answers: a directory
// "node_modules" has a hint, a file of that name has none. The NUL can't occur in a path, so it
// marks clearly where the home ends.
std::string cacheKey(const std::string& id, NodeKind kind, const std::string& home)
{
    std::string key = home;
    key.push_back('\0');
    key.push_back(char('0' + int(kind)));
    key.append(id);
    return key;
}

// Aggregates are told apart by fixed ids, not by paths, so they need neither the disk nor the
// cache.
std::optional<Hint> aggregateHint(const std::string& id)
{
    if (id == systemNodeId)
        return own(HintLevel::critical, "系统文件、其他磁盘卷、本地快照，以及没有权限读取的位置，只能统计总量。");
    if (id == otherUsersNodeId)
        return own(HintLevel::otherAccount, "本机其他用户账户的文件，只统计总量，不显示内容；需要清理请登录对应账户。");
    return std::nullopt;
}

}  // namespace

namespace Hints {

// `cached` tells the two kinds of nullopt apart: true means the answer is known to be "no hint",
// false means hint() still has to work it out. Aggregates and an empty id are answered at once and
// count as cached.
std::optional<Hint> cachedHint(const std::string& id, NodeKind kind, const std::string& home, bool& cached)
{
    cached = true;
    if (kind == NodeKind::aggregate)
        return aggregateHint(id);
    if (id.empty())
        return std::nullopt;
    std::lock_guard lock(cacheLock);
    const auto it = cache().find(cacheKey(id, kind, home));
    if (it == cache().end()) {
        cached = false;
        return std::nullopt;
    }
    return it->second;
}

std::optional<Hint> hint(const std::string& id, NodeKind kind, const std::string& home)
{
    bool cached = false;
    std::optional<Hint> found = cachedHint(id, kind, home, cached);
    if (cached)
        return found;
    // Runs without cacheLock, so slow disk checks don't hold up other threads' lookups. Two
    // threads may resolve the same item at once; the later one then overwrites the entry.
    found = resolve(id, kind, home);
    std::lock_guard lock(cacheLock);
    // The whole cache is dropped instead of single entries; as the test precedes the insertion, it
    // holds 20001 entries at most.
    if (cache().size() > 20000)
        cache().clear();
    cache()[cacheKey(id, kind, home)] = found;
    return found;
}

std::optional<Hint> hint(const Node& node, const std::string& id, const std::string& home)
{
    return hint(id, node.kind, home);
}

// Both tables have to go: with only the results cleared, new lookups would still use the folder
// names read earlier. The inner block releases cacheLock before namedLock is taken, so the two are
// not held together here.
void clearCache()
{
    {
        std::lock_guard lock(cacheLock);
        cache().clear();
    }
    std::lock_guard lock(namedLock);
    namedFolders().clear();
}

}  // namespace Hints
}  // namespace hl::diskmap
