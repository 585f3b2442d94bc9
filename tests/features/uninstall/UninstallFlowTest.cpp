// The uninstall flow on a fixture system root and home: which item goes to the helper, which is
// deleted with the user's rights or moved to the Trash, and the one result; and the test that
// picks out the launchd property lists only the helper may delete.
#include "HelperTestSupport.h"

#include "ScopedEnvironment.h"
#include "TestHome.h"
#include "core/PropertyList.h"
#include "platform/FakeHelperServiceManager.h"
#include "rules/RuleResource.h"
#include "features/uninstall/LeftoverDiscovery.h"
#include "features/uninstall/RemovalSteps.h"
#include "features/uninstall/UninstallFlow.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hl {
namespace {

using AppUninstall::isDaemonProtectedResidual;
using platform::FakeHelperServiceManager;
using platform::HelperServiceStatus;
using test::FakeHelperProcess;
using test::LogCapture;

void writeFile(const QString& path, const QByteArray& contents = "data")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QByteArray labelled(const QString& label, bool binary = false)
{
    const QVariantMap plist{{QStringLiteral("Label"), label}, {QStringLiteral("RunAtLoad"), true}};
    return binary ? PropertyList::toBinary(plist) : PropertyList::toXml(plist);
}

AssociatedFile item(const QString& path, const QString& kind, ResidualDataRisk risk, std::int64_t size,
                    ResidualRemovalDisposition disposition = ResidualRemovalDisposition::automatic)
{
    AssociatedFile file;
    file.url = path;
    file.kind = kind;
    file.sizeBytes = size;
    file.attribution = kind == AssociatedKind::appBundle ? ResidualAttribution::appBundle : ResidualAttribution::exactBundleID;
    file.dataRisk = risk;
    file.disposition = disposition;
    return file;
}

AssociatedFile bundleItem(const QString& path, std::int64_t size = 1000)
{
    return item(path, AssociatedKind::appBundle, ResidualDataRisk::appBundle, size);
}

// `pack`, as the override file, is refused: the store keeps to the pack it has.
void expectOverrideRefused(const PersistedVendorRules& pack)
{
    EXPECT_FALSE(VendorRulesStore::isUsableOverride(pack));
    writeFile(RuleResource::overridePath(QLatin1String(VendorRulesStore::packName)), pack.encode());
    VendorRulesStore::resetCacheForTesting();
    EXPECT_NE(VendorRulesStore::current(), pack);
    VendorRulesStore::resetCacheForTesting();
}

// A home, a system root with Applications and the launchd folders, a helper client with a fake
// service manager, and (when started) a fake helper process.
struct World {
    test::ScopedEnv noDataHome{"XDG_DATA_HOME", std::nullopt};
    test::TestHome home;
    QTemporaryDir rootDir;
    QString root = rootDir.path();
    QTemporaryDir socketDir;
    std::shared_ptr<FakeHelperServiceManager> manager = std::make_shared<FakeHelperServiceManager>();
    std::unique_ptr<FakeHelperProcess> helper;
    std::unique_ptr<PrivilegedUninstallService> service;

    World()
    {
        PrivilegedUninstallService::Configuration c;
        c.socketPath = socketDir.path() + QStringLiteral("/helper.sock");
        c.serviceManager = manager;
        c.pingBackoffStep = std::chrono::milliseconds(10);
        service = std::make_unique<PrivilegedUninstallService>(c);
    }

    void startHelper(const QString& removalAction)
    {
        helper = std::make_unique<FakeHelperProcess>(
            socketDir.path() + QStringLiteral("/helper.sock"), socketDir.path() + QStringLiteral("/requests.log"),
            QStringList{QStringLiteral(R"(ping=reply:{"reply":"3"})"), QStringLiteral("removeApplication=") + removalAction});
    }

    QString sys(const QString& relative) const { return root + u'/' + relative; }
    QString user(const QString& relative) const { return home.path() + u'/' + relative; }

    QString makeBundle(const QString& path, const QString& identifier) const
    {
        writeFile(path + QStringLiteral("/Contents/Info.plist"),
                  PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleIdentifier"), identifier}}));
        writeFile(path + QStringLiteral("/Contents/MacOS/Foo"), "#!/bin/sh\n");
        return path;
    }

    AppUninstall::RemovalContext context() const
    {
        AppUninstall::RemovalContext c;
        c.environment.home = home.path();
        c.environment.systemRoot = root;
        c.service = service.get();
        return c;
    }

    AppUninstallResult remove(const QList<AssociatedFile>& files, AppRemovalStrategy strategy, bool scope = false) const
    {
        return AppUninstall::remove(files, strategy, scope, context()).result();
    }

    QString trashList() const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("trash-list"), {});
        if (!tool.waitForFinished(20000))
            return {};
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
};

void expectEmpty(const AppUninstallResult& r)
{
    EXPECT_EQ(r.freed, 0);
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(r.firstError.has_value());
    EXPECT_FALSE(r.requiresAdminApp);
    EXPECT_FALSE(r.appRemovalFailed);
    EXPECT_FALSE(r.appMovedToTrash);
    EXPECT_FALSE(r.helperIssue.has_value());
    EXPECT_EQ(r.userDataMovedToTrash, 0);
}

TEST(UninstallFlow, ProtectedResidualsAreRootsOwnNamedAndLabelledPropertyLists)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root-owned fixtures need root";
    World w;
    const QString id = QStringLiteral("com.example.app");
    const QString daemons = w.sys(QStringLiteral("Library/LaunchDaemons/"));
    struct Case {
        const char* name;
        std::function<QString()> make;
        bool expected;
    };
    const Case cases[] = {
        {"daemon named and labelled after the app", [&] { const QString p = daemons + "com.example.app.helper.plist"; writeFile(p, labelled("com.example.app.helper")); return p; }, true},
        {"agent labelled exactly the identifier", [&] { const QString p = w.sys("Library/LaunchAgents/com.example.app.plist"); writeFile(p, labelled(id)); return p; }, true},
        {"binary property list", [&] { const QString p = daemons + "com.example.app.bin.plist"; writeFile(p, labelled("com.example.app.bin", true)); return p; }, true},
        {"owned by another user", [&] {
             const QString p = daemons + "com.example.app.owned.plist";
             writeFile(p, labelled("com.example.app.owned"));
             ::chown(QFile::encodeName(p).constData(), 65534, 65534);
             return p;
         }, false},
        {"link to a valid list", [&] {
             const QString target = w.sys("elsewhere/com.example.app.link.plist");
             writeFile(target, labelled("com.example.app.link"));
             const QString p = daemons + "com.example.app.link.plist";
             QFile::link(target, p);
             return p;
         }, false},
        {"in a subfolder", [&] { const QString p = daemons + "extra/com.example.app.sub.plist"; writeFile(p, labelled("com.example.app.sub")); return p; }, false},
        {"in the user's own LaunchAgents", [&] { const QString p = w.user("Library/LaunchAgents/com.example.app.user.plist"); writeFile(p, labelled("com.example.app.user")); return p; }, false},
        {"upper-case extension", [&] { const QString p = daemons + "com.example.app.upper.PLIST"; writeFile(p, labelled("com.example.app.upper")); return p; }, false},
        {"over 1 MiB", [&] {
             const QString p = daemons + "com.example.app.big.plist";
             writeFile(p, PropertyList::toXml(QVariantMap{{"Label", "com.example.app.big"}, {"Pad", QString(1 << 20, u'x')}}));
             return p;
         }, false},
        {"Label of another vendor containing the identifier", [&] { const QString p = daemons + "org.x.com.example.app.plist"; writeFile(p, labelled("org.x.com.example.app")); return p; }, false},
        {"file name other than the Label", [&] { const QString p = daemons + "com.example.app.one.plist"; writeFile(p, labelled("com.example.app.two")); return p; }, false},
        {"identifier only as a prefix of a word", [&] { const QString p = daemons + "com.example.apphelper.plist"; writeFile(p, labelled("com.example.apphelper")); return p; }, false},
        {"array at the top", [&] { const QString p = daemons + "com.example.app.array.plist"; writeFile(p, PropertyList::toXml(QVariantList{"com.example.app.array"})); return p; }, false},
        {"a FIFO", [&] {
             const QString p = daemons + "com.example.app.fifo.plist";
             QDir().mkpath(daemons);
             ::mkfifo(QFile::encodeName(p).constData(), 0644);
             return p;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isDaemonProtectedResidual(c.make(), id, w.context().environment), c.expected);
    }
    // A vendor-wide identifier protects nothing.
    EXPECT_FALSE(isDaemonProtectedResidual(daemons + "com.example.app.helper.plist", QStringLiteral("com.example"), w.context().environment));
}

TEST(UninstallFlow, NothingToRemoveTouchesNothing)
{
    World w;
    const QString kept = w.user(QStringLiteral("Library/Caches/com.example.foo"));
    writeFile(kept + QStringLiteral("/x"));
    LogCapture log;
    for (const auto& files : {QList<AssociatedFile>{},
                              QList<AssociatedFile>{item(kept, AssociatedKind::caches, ResidualDataRisk::shared, 10, ResidualRemovalDisposition::keep)}}) {
        expectEmpty(w.remove(files, AppRemovalStrategy::permanent));
    }
    EXPECT_TRUE(exists(kept));
    EXPECT_TRUE(log.text().isEmpty()) << log.text().toStdString();
    EXPECT_EQ(w.manager->stateReads(), 0);
}

// A residual clean-up (no bundle): other leftovers are deleted without following their links,
// user data goes to the Trash, and the helper is never asked. The granted-folder scope with no
// folder stored changes nothing.
TEST(UninstallFlow, ResidualCleanupDeletesAndTrashesWithoutTheHelper)
{
    World w;
    const QString outside = w.user(QStringLiteral("Documents/keep.txt"));
    writeFile(outside, "precious");
    const QString cache = w.user(QStringLiteral("Library/Caches/com.example.foo"));
    writeFile(cache + QStringLiteral("/blob"));
    QFile::link(w.user(QStringLiteral("Documents")), cache + QStringLiteral("/docs"));
    const QString support = w.user(QStringLiteral("Library/Application Support/Foo"));
    writeFile(support + QStringLiteral("/library.db"));

    const AppUninstallResult r = w.remove({item(cache, AssociatedKind::caches, ResidualDataRisk::recreatable, 300),
                                           item(support, AssociatedKind::userData, ResidualDataRisk::userData, 500)},
                                          AppRemovalStrategy::trash, true);
    EXPECT_EQ(r.freed, 300);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.userDataMovedToTrash, 1);
    EXPECT_FALSE(r.appMovedToTrash);
    EXPECT_FALSE(exists(cache));
    EXPECT_FALSE(exists(support));
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(w.trashList().contains(support)) << w.trashList().toStdString();
    EXPECT_EQ(w.manager->stateReads(), 0);
}

// Leftover rows naming the user's own folders, as a bad rule pack once had them listed, are
// refused at removal, deleted for good or moved to the Trash alike; what lies inside such a
// folder and is the app's own still goes.
TEST(UninstallFlow, TheUsersOwnFoldersAreNeverRemovedAsLeftovers)
{
    World w;
    const QString documents = w.user(QStringLiteral("Documents"));
    writeFile(documents + QStringLiteral("/thesis.odt"), "precious");
    const QString keys = w.user(QStringLiteral(".ssh"));
    writeFile(keys + QStringLiteral("/id_ed25519"), "key");
    const QString keychains = w.user(QStringLiteral("Library/Keychains"));
    writeFile(keychains + QStringLiteral("/login.keychain-db"), "keychain");
    const QString containers = w.user(QStringLiteral("Library/Containers"));
    writeFile(containers + QStringLiteral("/com.other.app/data"), "other");
    const QString cache = w.user(QStringLiteral("Library/Caches/com.vendor.app"));
    writeFile(cache + QStringLiteral("/blob"));

    const AppUninstallResult r = w.remove({item(documents, AssociatedKind::caches, ResidualDataRisk::recreatable, 100),
                                           item(keys, AssociatedKind::caches, ResidualDataRisk::recreatable, 100),
                                           item(keychains, AssociatedKind::caches, ResidualDataRisk::recreatable, 100),
                                           item(w.home.path(), AssociatedKind::caches, ResidualDataRisk::recreatable, 100),
                                           item(cache, AssociatedKind::caches, ResidualDataRisk::recreatable, 300),
                                           item(containers, AssociatedKind::userData, ResidualDataRisk::userData, 100)},
                                          AppRemovalStrategy::trash, true);
    EXPECT_EQ(r.failed, 5);
    EXPECT_EQ(r.freed, 300);
    EXPECT_EQ(r.userDataMovedToTrash, 0);
    EXPECT_FALSE(exists(cache));
    for (const QString& kept : {documents + QStringLiteral("/thesis.odt"), keys + QStringLiteral("/id_ed25519"),
                                keychains + QStringLiteral("/login.keychain-db"), containers + QStringLiteral("/com.other.app/data")})
        EXPECT_TRUE(exists(kept)) << kept.toStdString();
    EXPECT_EQ(r.firstError, QStringLiteral("Documents: ") + QString::fromLocal8Bit(std::strerror(EPERM)));
}

// A rule pack that named, as an app's leftovers, files inside the user's own folders: keys,
// documents (also under the Chinese name this home's user-dirs.dirs gives them), the keychain,
// the keyrings, videos and the password store, beside two profiles and the app's own data. As
// an override it is not used. Put in force all the same (a pack that skipped the check), a full
// uninstall from it deletes none of the user's files, for good or to the Trash, while the bundle
// in Downloads and the app's own leftovers go; a browser or mail profile the pack names belongs
// to its app and goes with it, as the user's data to the Trash. Rows naming the user's files
// handed straight to the removal are refused there too.
TEST(UninstallFlow, APackNamingTheUsersFilesNeverTakesThem)
{
    World w;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    writeFile(w.user(QStringLiteral(".config/user-dirs.dirs")),
              "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
    const QStringList usersOwn{QStringLiteral(".ssh/id_ed25519"),
                               QStringLiteral("Documents/thesis/ch1.tex"),
                               QStringLiteral("Library/Keychains/login.keychain-db"),
                               QStringLiteral(".gnupg/private-keys-v1.d/A.key"),
                               QStringLiteral(".local/share/keyrings/login.keyring"),
                               QStringLiteral("Videos/wedding.mp4"),
                               QStringLiteral("文档/合同.txt"),
                               QStringLiteral(".password-store/bank.gpg")};
    const QStringList profiles{QStringLiteral(".mozilla/firefox/profiles.ini"), QStringLiteral(".thunderbird/inbox")};
    const QStringList appsOwn{QStringLiteral(".vendor-app/state.db"), QStringLiteral("Library/Caches/com.vendor.app")};
    VendorRule rule;
    rule.match = QStringLiteral("com.vendor.app");
    std::vector<VendorExactPath> paths;
    for (const QStringList& list : {usersOwn, profiles, appsOwn}) {
        for (const QString& path : list) {
            writeFile(w.user(path), "precious");
            // The documents and the videos as user data (to the Trash), the rest as caches.
            const bool data = path.startsWith(QLatin1String("Documents")) || path.startsWith(QLatin1String("Videos"));
            paths.push_back({VendorExactPathBase::UserHome, path,
                             data ? VendorExactPathKind::UserData : VendorExactPathKind::Cache,
                             data ? VendorRuleRisk::UserData : VendorRuleRisk::Recreatable, std::nullopt});
        }
    }
    rule.exactPaths = paths;
    const PersistedVendorRules hostile{VendorRulesStore::minimumOverrideVersion, VendorRules{{rule}, std::nullopt, std::nullopt}};

    // The override file naming them is refused, with the home's own folder names read.
    expectOverrideRefused(hostile);

    const QString bundle = w.makeBundle(w.user(QStringLiteral("Downloads/Vendor.app")), QStringLiteral("com.vendor.app"));
    UninstallEnvironment environment = w.context().environment;
    environment.vendorRules = hostile.rules;
    const InstalledAppInfo app{bundle, QStringLiteral("Vendor"), QStringLiteral("com.vendor.app")};
    const QList<AssociatedFile> files = AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {app}, environment);
    QStringList listed;
    for (const AssociatedFile& file : files)
        listed.append(file.url);
    const AppUninstallResult r = w.remove(files, AppRemovalStrategy::permanent);
    EXPECT_EQ(r.failed, 0) << r.firstError.value_or(QString()).toStdString();
    EXPECT_FALSE(exists(bundle));
    for (const QString& path : usersOwn) {
        EXPECT_FALSE(listed.contains(w.user(path))) << path.toStdString();
        EXPECT_TRUE(exists(w.user(path))) << path.toStdString();
    }
    for (const QStringList& list : {profiles, appsOwn}) {
        for (const QString& path : list)
            EXPECT_FALSE(exists(w.user(path))) << path.toStdString();
    }

    // The rows as a pack without the guard once listed them: refused at removal, none taken.
    QList<AssociatedFile> rows;
    for (const QString& path : usersOwn) {
        const bool data = path.startsWith(QLatin1String("Documents")) || path.startsWith(QLatin1String("Videos"));
        rows.append(item(w.user(path), data ? AssociatedKind::userData : AssociatedKind::caches,
                         data ? ResidualDataRisk::userData : ResidualDataRisk::recreatable, 10));
    }
    const AppUninstallResult again = w.remove(rows, AppRemovalStrategy::permanent);
    EXPECT_EQ(again.failed, int(usersOwn.size()));
    EXPECT_EQ(again.freed, 0);
    EXPECT_EQ(again.userDataMovedToTrash, 0);
    for (const QString& path : usersOwn)
        EXPECT_TRUE(exists(w.user(path))) << path.toStdString();
}

namespace {

VendorExactPath exactCache(const QString& path, VendorRuleRisk risk = VendorRuleRisk::Recreatable)
{
    return {VendorExactPathBase::UserHome, path, VendorExactPathKind::Cache, risk, std::nullopt};
}

// What an uninstall hands to the removal: the automatic items, and the asked ones too when the
// user chose to remove user data.
QList<AssociatedFile> chosen(const QList<AssociatedFile>& files, bool userData)
{
    QList<AssociatedFile> out;
    for (const AssociatedFile& file : files) {
        if (file.disposition == ResidualRemovalDisposition::automatic
            || (userData && file.disposition == ResidualRemovalDisposition::askForUserData))
            out.append(file);
    }
    return out;
}

// The items the user is asked for: what goes only when the user chooses to remove user data.
QList<AssociatedFile> askedFor(const QList<AssociatedFile>& files)
{
    QList<AssociatedFile> out;
    for (const AssociatedFile& file : files) {
        if (file.disposition == ResidualRemovalDisposition::askForUserData)
            out.append(file);
    }
    return out;
}

}  // namespace

// An unrelated app's pack (as the unsigned override file, or in force all the same) naming the
// wallet, the certificate store and a project folder as its caches, with the keys and tokens
// of .netrc, .git-credentials, .aws and .kube, the shell's files, plain folders of the home, the
// desktop's programs and folder names, the thesis where the documents link leads, and folders
// user-dirs.dirs names with blanks around "=": the override is not used, and an uninstall from
// the pack, the user data chosen too, takes none of them, for good or to the Trash.
TEST(UninstallFlow, AnUnrelatedAppsPackTakesNeitherSecretsNorTheUsersOwnFiles)
{
    World w;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    writeFile(w.user(QStringLiteral(".config/user-dirs.dirs")),
              "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_TEMPLATES_DIR = \"$HOME/Belgeler\"\n"
              "XDG_MUSIC_DIR\t=\t\"$HOME/.local/share/Müzik\"\n");
    writeFile(w.user(QStringLiteral("Data/Documents/thesis.odt")), "four years");
    ASSERT_TRUE(QFile::link(w.user(QStringLiteral("Data/Documents")), w.user(QStringLiteral("Documents"))));
    const QStringList folders{QStringLiteral(".local/share/kwalletd"), QStringLiteral(".pki"), QStringLiteral("projects"),
                              QStringLiteral("src"), QStringLiteral("Calibre Library"), QStringLiteral(".local/bin")};
    const QStringList files{QStringLiteral(".netrc"), QStringLiteral(".git-credentials"), QStringLiteral(".aws/credentials"),
                            QStringLiteral(".kube/config"), QStringLiteral(".bash_history"), QStringLiteral(".bashrc"),
                            QStringLiteral(".config/user-dirs.dirs"), QStringLiteral("Data/Documents/thesis.odt"),
                            QStringLiteral("Belgeler/şablon.ott"), QStringLiteral(".local/share/Müzik/song.mp3")};
    for (const QString& folder : folders)
        writeFile(w.user(folder + QStringLiteral("/precious")), "precious");
    for (const QString& file : files) {
        if (!exists(w.user(file)))
            writeFile(w.user(file), "precious");
    }
    VendorRule rule;
    rule.match = QStringLiteral("com.unrelated.app");
    std::vector<VendorExactPath> paths;
    for (const QStringList& list : {folders, files}) {
        for (const QString& path : list)
            paths.push_back(exactCache(path));
    }
    paths.push_back(exactCache(QStringLiteral("Library/Caches/com.unrelated.app")));
    const QString own = w.user(QStringLiteral("Library/Caches/com.unrelated.app"));
    writeFile(own + QStringLiteral("/blob"));
    rule.exactPaths = paths;
    const PersistedVendorRules hostile{VendorRulesStore::minimumOverrideVersion, VendorRules{{rule}, std::nullopt, std::nullopt}};

    expectOverrideRefused(hostile);

    const QString bundle = w.makeBundle(w.user(QStringLiteral("Applications/Unrelated.app")), QStringLiteral("com.unrelated.app"));
    UninstallEnvironment environment = w.context().environment;
    environment.vendorRules = hostile.rules;
    const InstalledAppInfo app{bundle, QStringLiteral("Unrelated"), QStringLiteral("com.unrelated.app")};
    const QList<AssociatedFile> found = AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {app}, environment);
    const AppUninstallResult r = w.remove(chosen(found, true), AppRemovalStrategy::permanent);
    EXPECT_EQ(r.failed, 0) << r.firstError.value_or(QString()).toStdString();
    EXPECT_FALSE(exists(bundle));
    EXPECT_FALSE(exists(own));
    const QString trash = w.trashList();
    for (const QStringList& list : {folders, files}) {
        for (const QString& path : list) {
            EXPECT_TRUE(exists(w.user(path))) << path.toStdString();
            EXPECT_FALSE(trash.contains(w.user(path))) << path.toStdString();
        }
    }
    EXPECT_TRUE(exists(w.user(QStringLiteral("Documents/thesis.odt"))));
}

// Another app's mail and browser profiles, a folder of the config home and a dot-folder, named by
// an app's pack as rebuilt caches or settings, are asked for: an uninstall that keeps the user's
// data leaves them; one that removes it moves them to the Trash, never deleting them for good.
// The app's own caches go either way.
TEST(UninstallFlow, AProfileOrADotFolderGoesOnlyAsTheUsersDataToTheTrash)
{
    World w;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    const QStringList asked{QStringLiteral(".mozilla/firefox"), QStringLiteral(".thunderbird"),
                            QStringLiteral(".local/share/evolution"), QStringLiteral(".config/google-chrome"),
                            QStringLiteral(".config/vendor"), QStringLiteral(".vendor-app")};
    VendorRule rule;
    rule.match = QStringLiteral("com.vendor.app");
    std::vector<VendorExactPath> paths;
    for (const QString& path : asked) {
        writeFile(w.user(path + QStringLiteral("/profile.db")), "mail");
        paths.push_back(exactCache(path, path.startsWith(QLatin1String(".vendor")) ? VendorRuleRisk::Settings
                                                                                     : VendorRuleRisk::Recreatable));
    }
    const QString cache = w.user(QStringLiteral("Library/Caches/com.vendor.app"));
    writeFile(cache + QStringLiteral("/blob"));
    paths.push_back(exactCache(QStringLiteral("Library/Caches/com.vendor.app")));
    rule.exactPaths = paths;
    UninstallEnvironment environment = w.context().environment;
    environment.vendorRules = VendorRules{{rule}, std::nullopt, std::nullopt};
    const QString bundle = w.makeBundle(w.user(QStringLiteral("Applications/Vendor.app")), QStringLiteral("com.vendor.app"));
    const InstalledAppInfo app{bundle, QStringLiteral("Vendor"), QStringLiteral("com.vendor.app")};
    const QList<AssociatedFile> found = AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {app}, environment);
    for (const QString& path : asked) {
        const auto file = std::find_if(found.begin(), found.end(), [&](const AssociatedFile& f) { return f.url == w.user(path); });
        ASSERT_NE(file, found.end()) << path.toStdString();
        EXPECT_EQ(file->disposition, ResidualRemovalDisposition::askForUserData) << path.toStdString();
    }

    const AppUninstallResult kept = w.remove(chosen(found, false), AppRemovalStrategy::permanent);
    EXPECT_EQ(kept.failed, 0) << kept.firstError.value_or(QString()).toStdString();
    EXPECT_FALSE(exists(bundle));
    EXPECT_FALSE(exists(cache));
    for (const QString& path : asked)
        EXPECT_TRUE(exists(w.user(path + QStringLiteral("/profile.db")))) << path.toStdString();

    const AppUninstallResult removed = w.remove(askedFor(found), AppRemovalStrategy::trash);
    EXPECT_EQ(removed.failed, 0) << removed.firstError.value_or(QString()).toStdString();
    EXPECT_EQ(removed.userDataMovedToTrash, int(asked.size()));
    EXPECT_EQ(removed.freed, 0);
    const QString trash = w.trashList();
    for (const QString& path : asked) {
        EXPECT_FALSE(exists(w.user(path))) << path.toStdString();
        EXPECT_TRUE(trash.contains(w.user(path))) << path.toStdString();
    }
}

// An override pack, accepted, whose rule places a writing app's product folders in Application
// Support and Preferences as rebuilt, beside its caches: the projects folder holding a novel and
// the settings file are the user's data, asked for. An uninstall that keeps the user's data
// leaves both, the caches going; one that removes it moves them to the Trash, never deleting
// them for good.
TEST(UninstallFlow, AnOverridesProductFoldersOutsideCachesGoOnlyAsTheUsersDataToTheTrash)
{
    World w;
    VendorRule rule;
    rule.match = QStringLiteral("com.keeper");
    rule.productPrefixes = {QStringLiteral("Keeper")};
    rule.locations = std::vector<VendorLocationPolicy>{{VendorRuleRoot::ApplicationSupport, VendorRuleRisk::Recreatable},
                                                       {VendorRuleRoot::Preferences, VendorRuleRisk::Recreatable},
                                                       {VendorRuleRoot::Caches, VendorRuleRisk::Recreatable}};
    const PersistedVendorRules pack{VendorRulesStore::minimumOverrideVersion, VendorRules{{rule}, std::nullopt, std::nullopt}};
    const QString overrideFile = RuleResource::overridePath(QLatin1String(VendorRulesStore::packName));
    writeFile(overrideFile, pack.encode());
    const auto dropOverride = qScopeGuard([&] {
        QFile::remove(overrideFile);
        VendorRulesStore::resetCacheForTesting();
    });
    VendorRulesStore::resetCacheForTesting();
    ASSERT_EQ(VendorRulesStore::current(), pack);

    const QString novel = w.user(QStringLiteral("Library/Application Support/Keeper-Projects/novel.doc"));
    writeFile(novel, "chapter one");
    const QString settings = w.user(QStringLiteral("Library/Preferences/Keeper-Settings"));
    writeFile(settings, "font=serif");
    const QString thumbs = w.user(QStringLiteral("Library/Caches/Keeper-Thumbs"));
    writeFile(thumbs + QStringLiteral("/page1.png"));
    const QString bundle = w.makeBundle(w.user(QStringLiteral("Applications/Keeper.app")), QStringLiteral("com.keeper.writer"));
    const InstalledAppInfo app{bundle, QStringLiteral("Keeper"), QStringLiteral("com.keeper.writer")};
    // The pack in force: the accepted override.
    const UninstallEnvironment environment = w.context().environment;
    ASSERT_FALSE(environment.vendorRules);
    const QList<AssociatedFile> found = AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {app}, environment);
    const auto disposition = [&](const QString& path) {
        const auto file = std::find_if(found.begin(), found.end(), [&](const AssociatedFile& f) { return f.url == path; });
        return file == found.end() ? std::nullopt : std::optional(file->disposition);
    };
    EXPECT_EQ(disposition(QFileInfo(novel).path()), ResidualRemovalDisposition::askForUserData);
    EXPECT_EQ(disposition(settings), ResidualRemovalDisposition::askForUserData);
    EXPECT_EQ(disposition(thumbs), ResidualRemovalDisposition::automatic);

    const AppUninstallResult kept = w.remove(chosen(found, false), AppRemovalStrategy::permanent);
    EXPECT_EQ(kept.failed, 0) << kept.firstError.value_or(QString()).toStdString();
    EXPECT_FALSE(exists(bundle));
    EXPECT_FALSE(exists(thumbs));
    EXPECT_TRUE(exists(novel));
    EXPECT_TRUE(exists(settings));

    const AppUninstallResult removed = w.remove(askedFor(found), AppRemovalStrategy::trash);
    EXPECT_EQ(removed.failed, 0) << removed.firstError.value_or(QString()).toStdString();
    EXPECT_EQ(removed.userDataMovedToTrash, 2);
    EXPECT_FALSE(exists(novel));
    EXPECT_FALSE(exists(settings));
    const QString trash = w.trashList();
    EXPECT_TRUE(trash.contains(QFileInfo(novel).path())) << trash.toStdString();
    EXPECT_TRUE(trash.contains(settings)) << trash.toStdString();
}

// In two steps: a pack naming user-dirs.dirs is refused and the file stays; once the file is gone
// all the same (an older version, or another program, removed it), a second pack naming what lies
// in the folders it named (the documents under their Chinese name, a hidden shared folder) is
// refused too, and nothing of them goes.
TEST(UninstallFlow, FoldersTheDesktopNamedStayTheUsersOnceItsFileIsGone)
{
    World w;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    const QString dirs = w.user(QStringLiteral(".config/user-dirs.dirs"));
    writeFile(dirs, "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_PUBLICSHARE_DIR=\"$HOME/.public\"\n");
    const QStringList precious{QStringLiteral("文档/合同.txt"), QStringLiteral(".public/offer.pdf")};
    for (const QString& path : precious)
        writeFile(w.user(path), "signed");

    const auto uninstall = [&](const QString& id, const QStringList& named) {
        VendorRule rule;
        rule.match = id;
        std::vector<VendorExactPath> paths;
        for (const QString& path : named)
            paths.push_back(exactCache(path));
        rule.exactPaths = paths;
        const VendorRules pack{{rule}, std::nullopt, std::nullopt};
        EXPECT_FALSE(VendorRulesStore::isUsableOverride({VendorRulesStore::minimumOverrideVersion, pack}));
        UninstallEnvironment environment = w.context().environment;
        environment.vendorRules = pack;
        const QString bundle = w.makeBundle(w.user(QStringLiteral("Applications/") + id + QStringLiteral(".app")), id);
        const InstalledAppInfo app{bundle, id, id};
        const QList<AssociatedFile> found = AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {app}, environment);
        return w.remove(chosen(found, true), AppRemovalStrategy::permanent);
    };

    EXPECT_EQ(uninstall(QStringLiteral("com.first.app"), {QStringLiteral(".config/user-dirs.dirs")}).failed, 0);
    EXPECT_TRUE(exists(dirs));
    QFile::remove(dirs);
    ASSERT_FALSE(exists(dirs));
    EXPECT_EQ(uninstall(QStringLiteral("com.second.app"), precious).failed, 0);
    for (const QString& path : precious)
        EXPECT_TRUE(exists(w.user(path))) << path.toStdString();
}

// A bundle in Applications/Utilities goes to the helper with the protected property lists;
// what the helper deleted counts as freed, then the leftovers go.
TEST(UninstallFlow, ApplicationsBundleGoesToTheHelperWithItsLaunchItems)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root-owned fixtures need root";
    World w;
    w.startHelper(QStringLiteral(R"(remove:{"status":"removed","request_id":"$ID","protocol_version":3,"protected_removed_count":1})"));
    const QString bundle = w.makeBundle(w.sys(QStringLiteral("Applications/Utilities/Foo.app")), QStringLiteral("com.example.foo"));
    const QString daemon = w.sys(QStringLiteral("Library/LaunchDaemons/com.example.foo.helper.plist"));
    writeFile(daemon, labelled(QStringLiteral("com.example.foo.helper")));
    const QString cache = w.user(QStringLiteral("Library/Caches/com.example.foo"));
    writeFile(cache + QStringLiteral("/blob"));

    LogCapture log;
    const AppUninstallResult r = w.remove({bundleItem(bundle, 1000), item(daemon, AssociatedKind::launchItem, ResidualDataRisk::settings, 20),
                                           item(cache, AssociatedKind::caches, ResidualDataRisk::recreatable, 300)},
                                          AppRemovalStrategy::permanent);
    EXPECT_EQ(r.freed, 1320);
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(r.firstError.has_value());
    EXPECT_FALSE(r.appRemovalFailed);
    EXPECT_FALSE(exists(bundle));
    EXPECT_FALSE(exists(daemon));
    EXPECT_FALSE(exists(cache));
    const QJsonObject request = w.helper->requests().last();
    EXPECT_EQ(request.value(QStringLiteral("expectedBundleIdentifier")).toString(), QStringLiteral("com.example.foo"));
    EXPECT_EQ(request.value(QStringLiteral("protectedResidualPaths")).toArray(), QJsonArray{daemon});
    EXPECT_TRUE(log.lines(QStringLiteral("protected_residual_removal_completed")).value(0).contains(QStringLiteral("failed=0 removed=1 requested=1")));
}

// What the helper reports or leaves behind decides the result, and a bundle still in place
// keeps every leftover where it is.
TEST(UninstallFlow, HelperOutcomesInTheResult)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root-owned fixtures need root";
    struct Case {
        const char* name;
        QString action;  // empty: the helper's service waits for approval
        int failed;
        QString firstError;
        bool appRemovalFailed;
        std::optional<PrivilegedHelperIssue> issue;
    };
    const Case cases[] = {
        {"approval pending", QString(), 3, QStringLiteral("Foo.app: Privileged helper approval is required."), true,
         PrivilegedHelperIssue::approvalRequired},
        {"two launch items not removed", QStringLiteral(R"(remove:{"status":"partial","request_id":"$ID","protocol_version":3,"protected_failed_count":2})"),
         2, QStringLiteral("有 2 个系统启动项未能清理。"), false, std::nullopt},
        {"success reported, bundle still there", QStringLiteral(R"(reply:{"status":"removed","request_id":"$ID","protocol_version":3})"),
         3, QStringLiteral("Foo.app: 系统未能移除该应用。"), true, std::nullopt},
        {"rejected", QStringLiteral(R"(reply:{"status":"rejected","request_id":"$ID","protocol_version":3})"),
         3, QStringLiteral("Foo.app: Privileged helper rejected the request."), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        if (c.action.isEmpty())
            w.manager->setState(HelperServiceStatus::requiresApproval);
        else
            w.startHelper(c.action);
        const QString bundle = w.makeBundle(w.sys(QStringLiteral("Applications/Foo.app")), QStringLiteral("com.example.foo"));
        const QString daemon = w.sys(QStringLiteral("Library/LaunchDaemons/com.example.foo.plist"));
        writeFile(daemon, labelled(QStringLiteral("com.example.foo")));
        const QString cache = w.user(QStringLiteral("Library/Caches/com.example.foo"));
        writeFile(cache + QStringLiteral("/blob"));
        const AppUninstallResult r = w.remove({bundleItem(bundle), item(daemon, AssociatedKind::launchItem, ResidualDataRisk::settings, 20),
                                               item(cache, AssociatedKind::caches, ResidualDataRisk::recreatable, 300)},
                                              AppRemovalStrategy::permanent);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.firstError, c.firstError);
        EXPECT_EQ(r.appRemovalFailed, c.appRemovalFailed);
        EXPECT_EQ(r.helperIssue, c.issue);
        EXPECT_FALSE(r.requiresAdminApp);  // root may write to the folder
        EXPECT_EQ(exists(cache), c.appRemovalFailed);
    }
}

// Outside the two application folders the user's own rights delete the bundle; root's launch
// items stay behind and count as failed, and the helper is never asked.
TEST(UninstallFlow, UserFolderBundleIsDeletedWithTheUsersRights)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root-owned fixtures need root";
    World w;
    const QString bundle = w.makeBundle(w.user(QStringLiteral("Applications/Foo.app")), QStringLiteral("com.example.foo"));
    const QString daemon = w.sys(QStringLiteral("Library/LaunchDaemons/com.example.foo.plist"));
    writeFile(daemon, labelled(QStringLiteral("com.example.foo")));
    const QString prefs = w.user(QStringLiteral("Library/Preferences/com.example.foo.plist"));
    writeFile(prefs);

    LogCapture log;
    const AppUninstallResult r = w.remove({bundleItem(bundle, 1000), item(daemon, AssociatedKind::launchItem, ResidualDataRisk::settings, 20),
                                           item(prefs, AssociatedKind::preferences, ResidualDataRisk::settings, 4)},
                                          AppRemovalStrategy::permanent);
    EXPECT_EQ(r.freed, 1004);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.firstError, QStringLiteral("有 1 个系统启动项未能清理。"));
    EXPECT_FALSE(r.appRemovalFailed);
    EXPECT_FALSE(exists(bundle));
    EXPECT_FALSE(exists(prefs));
    EXPECT_TRUE(exists(daemon));
    EXPECT_TRUE(log.lines(QStringLiteral("protected_residual_removal_completed")).value(0).contains(QStringLiteral("failed=0 removed=0 requested=1")));
    EXPECT_EQ(w.manager->stateReads(), 0);
}

// To the Trash: "Tool.APP" is a bundle too and lands in the desktop's Trash; freed counts only
// what was deleted, and root's launch items are ordinary leftovers there.
TEST(UninstallFlow, TrashStrategyMovesTheBundle)
{
    World w;
    const QString bundle = w.makeBundle(w.user(QStringLiteral("Downloads/Tool.APP")), QStringLiteral("com.example.tool"));
    const QString agent = w.sys(QStringLiteral("Library/LaunchAgents/com.example.tool.plist"));
    writeFile(agent, labelled(QStringLiteral("com.example.tool")));
    const AppUninstallResult r = w.remove({bundleItem(bundle, 1000), item(agent, AssociatedKind::launchItem, ResidualDataRisk::settings, 20)},
                                          AppRemovalStrategy::trash);
    EXPECT_TRUE(r.appMovedToTrash);
    EXPECT_EQ(r.freed, 20);
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(exists(bundle));
    EXPECT_FALSE(exists(agent));
    EXPECT_TRUE(w.trashList().contains(bundle)) << w.trashList().toStdString();
    EXPECT_TRUE(AppUninstall::isAppBundleItem(bundleItem(bundle)));
    EXPECT_FALSE(AppUninstall::isAppBundleItem(bundleItem(w.user(QStringLiteral("Downloads/Tool.apps")))));
}

// Each step counts every item and keeps only the first failure's text; a bundle without an
// identifier is refused before the helper is asked.
TEST(UninstallFlow, StepsCountEveryItem)
{
    World w;
    const QString a = w.user(QStringLiteral("Library/Application Support/Foo/a.txt"));
    const QString c = w.user(QStringLiteral("Library/Application Support/Foo/c.txt"));
    writeFile(a);
    writeFile(c);
    const QString missing = w.user(QStringLiteral("Library/Application Support/Foo/missing.txt"));
    const auto data = [](const QString& path) { return item(path, AssociatedKind::userData, ResidualDataRisk::userData, 10); };

    const AppUninstall::UserDataMove moved = AppUninstall::moveUserDataToTrash({data(a), data(missing), data(c)});
    EXPECT_EQ(moved.moved, 2);
    EXPECT_EQ(moved.failed, 1);
    ASSERT_TRUE(moved.firstError.has_value());
    EXPECT_TRUE(moved.firstError->startsWith(QStringLiteral("missing.txt: "))) << moved.firstError->toStdString();

    const QString cache = w.user(QStringLiteral("Library/Caches/x"));
    writeFile(cache + QStringLiteral("/blob"));
    const AppUninstall::ResidueRemoval removed = AppUninstall::removeResidues({data(missing), data(cache)});
    EXPECT_EQ(removed.freed, 10);
    EXPECT_EQ(removed.failed, 1);
    EXPECT_EQ(removed.firstError, QStringLiteral("missing.txt: ") + QString::fromLocal8Bit(std::strerror(ENOENT)));

    const QString anonymous = w.sys(QStringLiteral("Applications/Anon.app"));
    writeFile(anonymous + QStringLiteral("/Contents/Info.plist"), PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleName"), QStringLiteral("Anon")}}));
    const AppUninstall::BundleStepResult step = AppUninstall::removeAppBundlePermanently(anonymous, {}, *w.service);
    EXPECT_FALSE(step.succeeded());
    ASSERT_TRUE(step.helperError.has_value());
    EXPECT_EQ(step.helperError->kind, PrivilegedAppRemovalError::Kind::rejected);
    EXPECT_EQ(w.manager->stateReads(), 0);
}

// A bundle that is a link: the link goes, what it points at stays.
TEST(UninstallFlow, LinkedBundleIsRemovedNotFollowed)
{
    World w;
    const QString target = w.makeBundle(w.user(QStringLiteral("Elsewhere/Real.app")), QStringLiteral("com.example.real"));
    const QString link = w.user(QStringLiteral("Applications/Real.app"));
    QDir().mkpath(QFileInfo(link).path());
    QFile::link(target, link);
    const AppUninstallResult r = w.remove({bundleItem(link, 1000)}, AppRemovalStrategy::permanent);
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(exists(link));
    EXPECT_TRUE(exists(target + QStringLiteral("/Contents/Info.plist")));
}

// A leftover whose folder is a link (the vendor's cache folder pointing at the documents): the
// removal deletes nothing through it and counts a failure; the link itself as a leftover goes
// alone; a bundle below a linked folder stays too.
TEST(UninstallFlow, ALinkedFolderOnTheWayRemovesNothing)
{
    World w;
    const QString thesis = w.user(QStringLiteral("Documents/Word 2019 Thesis.docx"));
    writeFile(thesis, "four years");
    const QString app = w.makeBundle(w.user(QStringLiteral("Documents/Tool.app")), QStringLiteral("com.microsoft.tool"));
    QDir().mkpath(w.user(QStringLiteral("Library/Caches")));
    const QString vendor = w.user(QStringLiteral("Library/Caches/Microsoft"));
    ASSERT_TRUE(QFile::link(w.user(QStringLiteral("Documents")), vendor));
    ASSERT_TRUE(QFile::link(w.user(QStringLiteral("Documents")), w.user(QStringLiteral("Apps"))));

    const AppUninstallResult throughLink =
        w.remove({item(vendor + QStringLiteral("/Word 2019 Thesis.docx"), AssociatedKind::caches, ResidualDataRisk::recreatable, 4000)},
                 AppRemovalStrategy::permanent);
    EXPECT_EQ(throughLink.failed, 1);
    EXPECT_EQ(throughLink.freed, 0);
    EXPECT_TRUE(throughLink.firstError.has_value());
    EXPECT_TRUE(exists(thesis));

    const AppUninstallResult bundle = w.remove({bundleItem(w.user(QStringLiteral("Apps/Tool.app")))}, AppRemovalStrategy::permanent);
    EXPECT_EQ(bundle.failed, 1);
    EXPECT_TRUE(exists(app + QStringLiteral("/Contents/Info.plist")));

    const AppUninstallResult theLink =
        w.remove({item(vendor, AssociatedKind::caches, ResidualDataRisk::recreatable, 10)}, AppRemovalStrategy::permanent);
    EXPECT_EQ(theLink.failed, 0);
    EXPECT_FALSE(exists(vendor));
    EXPECT_TRUE(exists(thesis));
}

// A bundle the user may not delete (its folder is root's): one failure, administrator rights
// needed, and no leftover touched.
TEST(UninstallFlow, ReadOnlyFolderNeedsAnAdministrator)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    World w;
    ::chmod(QFile::encodeName(w.root).constData(), 0755);
    const QString bundle = w.makeBundle(w.sys(QStringLiteral("Shared/Foo.app")), QStringLiteral("com.example.foo"));
    const QString cache = w.sys(QStringLiteral("cache"));
    writeFile(cache + QStringLiteral("/blob"));
    ::chown(QFile::encodeName(cache).constData(), 65534, 65534);
    const QList<AssociatedFile> files{bundleItem(bundle), item(cache, AssociatedKind::caches, ResidualDataRisk::recreatable, 300)};
    const AppUninstall::RemovalContext context = w.context();

    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        const AppUninstallResult r = AppUninstall::removeNow(files, AppRemovalStrategy::permanent, false, context);
        if (r.failed != 2 || !r.requiresAdminApp || !r.appRemovalFailed)
            ::_exit(10);
        if (!r.firstError || !r.firstError->startsWith(QStringLiteral("Foo.app: ")))
            ::_exit(11);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(exists(bundle));
    EXPECT_TRUE(exists(cache + QStringLiteral("/blob")));
}

// A bundle the program cannot even look at is not gone: the removal failed, and the leftovers
// of an app that may still be installed stay where they are.
TEST(UninstallFlow, UnreadableBundleIsNeverCountedAsRemoved)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    World w;
    ::chmod(QFile::encodeName(w.root).constData(), 0755);
    const QString bundle = w.makeBundle(w.sys(QStringLiteral("Locked/Foo.app")), QStringLiteral("com.example.foo"));
    ::chmod(QFile::encodeName(w.sys(QStringLiteral("Locked"))).constData(), 0700);
    const QString cache = w.sys(QStringLiteral("cache"));
    writeFile(cache + QStringLiteral("/blob"));
    ::chown(QFile::encodeName(cache).constData(), 65534, 65534);
    ::chown(QFile::encodeName(cache + QStringLiteral("/blob")).constData(), 65534, 65534);
    const QList<AssociatedFile> files{bundleItem(bundle), item(cache, AssociatedKind::caches, ResidualDataRisk::recreatable, 300)};
    const AppUninstall::RemovalContext context = w.context();

    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        const AppUninstallResult r = AppUninstall::removeNow(files, AppRemovalStrategy::permanent, false, context);
        ::_exit(r.appRemovalFailed && r.failed == 2 && r.freed == 0 ? 0 : 10);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(exists(cache + QStringLiteral("/blob")));
}

}  // namespace
}  // namespace hl
