// Owner attribution of launch items and the background pieces inside application bundles, on
// fixture bundles.
#include "StartupFixture.h"

#include "QtPrinters.h"

#include "features/startup/BackgroundActivityInspector.h"

#include <gtest/gtest.h>

using namespace hl;
using test::StartupFixture;
using Inspector = BackgroundActivityInspector::InstalledAppIndex;

namespace {

// Writes the least significant byte first whatever the host's byte order: 0x0100000C becomes 0C 00
// 00 01.
QByteArray le32(std::uint32_t v)
{
    // Sized up front, so the indexed writes below stay inside the array.
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// A 64-bit arm64 Mach-O header whose load commands hold no code signature.
QByteArray unsignedMachO()
{
    QByteArray commands;
    // Each command is 16 bytes, as its own size field states: 4 for the number, 4 for the size, 8
    // of zero body. Walking from command to command by size therefore ends exactly at the end of
    // the 32 bytes.
    for (std::uint32_t c : {0x19u, 0x2u})
        commands += le32(c) + le32(16) + QByteArray(8, 0);
    // Eight 32-bit words make the 32-byte header. The fifth is the number of commands and must
    // match the list in the loop above; adding a command there means raising it by hand, while the
    // sixth, the byte size, follows by itself. The 2 just before the count is the file type and
    // stays as it is.
    return le32(0xFEEDFACF) + le32(0x0100000C) + le32(0) + le32(2) + le32(2) + le32(std::uint32_t(commands.size())) + le32(0)
        + le32(0) + commands;
}

}  // namespace

// Each row describes one launch item and the whole owner expected for it. Several rows satisfy
// more than one rule on purpose, so the expected result also pins which rule is asked first.
TEST(BackgroundActivityInspector, AttributesAndAssessesByTheRulesInOrder)
{
    StartupFixture f;
    // Foo's identifier serves the label rows: com.foo.app.agent matches because a dot follows the
    // identifier, while com.foo.application shares the same prefix but continues with a letter and
    // gets no owner.
    const QString foo = f.app(f.applications(), QStringLiteral("Foo"), QStringLiteral("com.foo.app"));
    // Both vendor identifiers lie above com.vendor.app.agent. Vendor is in the first root, so it
    // is expected to win although VendorApp's identifier is the longer match; swapping the two
    // folders would change that row's answer.
    f.app(f.applications(), QStringLiteral("Vendor"), QStringLiteral("com.vendor"));
    f.app(f.userApplications(), QStringLiteral("VendorApp"), QStringLiteral("com.vendor.app"));
    // Lies outside the application folders, so neither its path nor the label org.script leads to
    // an owner and the verdict is left to the signing check.
    const QString present = StartupFixture::program(f.root() + QStringLiteral("/bin/script"));
    const QString machO = StartupFixture::write(f.root() + QStringLiteral("/bin/macho"), unsignedMachO());
    const auto index = BackgroundActivityInspector::installedAppIndex({f.applications(), f.userApplications()});
    // Stops here when an app is missing from the index, since the owner rows below would then fail
    // for a misleading reason.
    ASSERT_EQ(index.size(), 3);

    // Paired with an Apple label in the first row: the path alone would give Foo as the owner, so
    // the row shows that the label is judged before the bundle.
    const QString fooProgram = foo + QStringLiteral("/Contents/MacOS/Foo");
    const struct {
        const char* name;
        QString label;
        std::optional<QString> program;
        // Handed to inspect as a given fact, separate from the path. It makes the difference for
        // an absolute program without an owner, but not for one inside Foo, which stays normal
        // when missing.
        bool exists;
        BackgroundItemAssessment assessment;
        // Empty for Apple's items even though they carry an app name, so a name does not imply a
        // path.
        std::optional<QString> appPath;
        std::optional<QString> appName;
        AppSigningStatus status;
        // Compared as a whole, order included: the orphaned row expects the missing program before
        // the missing owner.
        QStringList reasons;
    } cases[] = {
        {"Apple's label", QStringLiteral("com.apple.x"), fooProgram, true, BackgroundItemAssessment::system, std::nullopt,
         QStringLiteral("Apple"), AppSigningStatus::Valid, {QStringLiteral("Apple 系统项目")}},
        {"a program under /System", QStringLiteral("org.x"), QStringLiteral("/System/Library/x"), false,
         BackgroundItemAssessment::system, std::nullopt, QStringLiteral("Apple"), AppSigningStatus::Valid,
         {QStringLiteral("Apple 系统项目")}},
        {"inside a bundle that is there, program missing", QStringLiteral("org.x"), foo + QStringLiteral("/Contents/MacOS/Gone"),
         false, BackgroundItemAssessment::normal, foo, QStringLiteral("Foo"), AppSigningStatus::Unavailable,
         {QStringLiteral("可执行文件位于应用包内")}},
        {"a nested login item belongs to the outermost bundle", QStringLiteral("org.x"),
         foo + QStringLiteral("/Contents/Library/LoginItems/Bar.app/Contents/MacOS/Bar"), false,
         BackgroundItemAssessment::normal, foo, QStringLiteral("Foo"), AppSigningStatus::Unavailable,
         {QStringLiteral("可执行文件位于应用包内")}},
        {"the bundle itself", QStringLiteral("org.x"), foo, true, BackgroundItemAssessment::normal, foo, QStringLiteral("Foo"),
         AppSigningStatus::Unavailable, {QStringLiteral("可执行文件位于应用包内")}},
        {"upper-case suffix is no bundle; the label decides", QStringLiteral("com.foo.app.agent"),
         f.applications() + QStringLiteral("/Foo.APP/Contents/MacOS/Foo"), false, BackgroundItemAssessment::normal, foo,
         QStringLiteral("Foo"), AppSigningStatus::Unavailable, {QStringLiteral("服务标签与已安装应用匹配")}},
        {"the first matching app in the index wins", QStringLiteral("com.vendor.app.agent"), std::nullopt, true,
         BackgroundItemAssessment::normal, f.applications() + QStringLiteral("/Vendor.app"), QStringLiteral("Vendor"),
         AppSigningStatus::Unavailable, {QStringLiteral("服务标签与已安装应用匹配")}},
        {"a longer word is not below the identifier", QStringLiteral("com.foo.application"), std::nullopt, true,
         BackgroundItemAssessment::normal, std::nullopt, std::nullopt, AppSigningStatus::Unavailable, {}},
        {"a missing absolute program without owner", QStringLiteral("org.gone"), QStringLiteral("/opt/gone/bin/x"), false,
         BackgroundItemAssessment::orphaned, std::nullopt, std::nullopt, AppSigningStatus::Unavailable,
         {QStringLiteral("目标程序不存在"), QStringLiteral("未找到仍安装的所属应用")}},
        {"no program, no owner", QStringLiteral("org.none"), std::nullopt, false, BackgroundItemAssessment::normal,
         std::nullopt, std::nullopt, AppSigningStatus::Unavailable, {}},
        {"a missing relative program is examined, not orphaned", QStringLiteral("org.rel"), QStringLiteral("bin/x"), false,
         BackgroundItemAssessment::normal, std::nullopt, std::nullopt, AppSigningStatus::Unavailable, {}},
        {"unsigned code needs checking", QStringLiteral("org.unsigned"), machO, true, BackgroundItemAssessment::review,
         std::nullopt, std::nullopt, AppSigningStatus::Unsigned, {QStringLiteral("签名需要检查")}},
        {"a program this platform cannot judge", QStringLiteral("org.script"), present, true, BackgroundItemAssessment::normal,
         std::nullopt, std::nullopt, AppSigningStatus::Unavailable, {}},
    };
    for (const auto& c : cases) {
        const BackgroundOwner owner = BackgroundActivityInspector::inspect(c.label, c.program, c.exists, index);
        // Expectations that carry the row's name let the remaining rows run after a mismatch and
        // tell which one failed.
        EXPECT_EQ(owner.assessment, c.assessment) << c.name;
        EXPECT_EQ(owner.appPath, c.appPath) << c.name;
        EXPECT_EQ(owner.appName, c.appName) << c.name;
        EXPECT_EQ(owner.signingStatus, c.status) << c.name;
        EXPECT_EQ(owner.reasons, c.reasons) << c.name;
        // An empty optional compares unequal to foo, so ownerless rows skip this check and the
        // bundle identifier is tested for Foo's rows alone.
        if (c.appPath == foo) {
            EXPECT_EQ(owner.bundleID, QStringLiteral("com.foo.app")) << c.name;
        }
        // Code without a signature has no team to report.
        if (c.assessment == BackgroundItemAssessment::review) {
            EXPECT_FALSE(owner.teamID) << c.name;
        }
    }

    // Nothing installed: every item the first two rules do not settle falls through.
    const BackgroundOwner alone = BackgroundActivityInspector::inspect(QStringLiteral("com.foo.app"), std::nullopt, true, {});
    // The label equals Foo's identifier, yet with an empty index there is nothing to match it
    // against.
    EXPECT_FALSE(alone.appPath);
    // A root that does not exist contributes nothing and is not an error.
    EXPECT_TRUE(BackgroundActivityInspector::installedAppIndex({f.root() + QStringLiteral("/none")}).isEmpty());
}

// Within a root, capitals sort before small letters: A, Upper, b, where an order ignoring case
// would put b second. Mine comes last because its root is listed second, not because of its name.
TEST(BackgroundActivityInspector, TheIndexKeepsBundlesWithAnIdentifierInRootOrder)
{
    StartupFixture f;
    f.app(f.applications(), QStringLiteral("b"), QStringLiteral("com.b"));
    f.app(f.applications(), QStringLiteral("A"), QStringLiteral("com.a"));
    f.app(f.userApplications(), QStringLiteral("Mine"), QStringLiteral("com.mine"));
    // Has the bundle suffix but no Info.plist, hence no identifier, and is left out.
    QDir().mkpath(f.applications() + QStringLiteral("/NoInfo.app/Contents"));
    // Complete with an identifier, but the leading dot keeps it out of the index.
    f.app(f.applications(), QStringLiteral(".Hidden"), QStringLiteral("com.hidden"));
    QDir().mkpath(f.applications() + QStringLiteral("/Folder"));
    f.app(f.applications(), QStringLiteral("Upper"), QStringLiteral("com.upper"));
    // The index accepts the suffix in capitals and strips it from the name, unlike the search for
    // a bundle inside a program path, where Foo.APP does not count.
    QDir().rename(f.applications() + QStringLiteral("/Upper.app"), f.applications() + QStringLiteral("/Upper.APP"));
    const auto index = BackgroundActivityInspector::installedAppIndex({f.applications(), f.userApplications()});
    QStringList shape;
    for (const Inspector& app : index)
        shape << app.name + u'=' + app.bundleID;
    EXPECT_EQ(shape, (QStringList{QStringLiteral("A=com.a"), QStringLiteral("Upper=com.upper"), QStringLiteral("b=com.b"),
                                  QStringLiteral("Mine=com.mine")}));
}

TEST(BackgroundActivityInspector, ComponentsComeFromTheThreeBundleFoldersWithKindAndExplanation)
{
    StartupFixture f;
    const QString alpha = f.app(f.applications(), QStringLiteral("Alpha"), QStringLiteral("com.alpha"));
    const QString beta = f.app(f.applications(), QStringLiteral("beta"), QStringLiteral("com.beta"));
    // This app and the next each receive a plug-in below, yet neither appears in the expected
    // list: components of Apple's apps and of app.qtz.Harrowlight are passed over.
    const QString apple = f.app(f.applications(), QStringLiteral("Notes"), QStringLiteral("com.apple.Notes"));
    const QString own = f.app(f.applications(), QStringLiteral("Harrowlight"), QStringLiteral("app.qtz.Harrowlight"));
    // The extension point sits one level down, inside the NSExtension dictionary, so the fixture
    // has to nest it the same way.
    auto extension = [](const QString& point) {
        return QVariantMap{{QStringLiteral("NSExtension"), QVariantMap{{QStringLiteral("NSExtensionPointIdentifier"), point}}}};
    };
    const QString plugIns = QStringLiteral("/Contents/PlugIns");
    // Created first but expected last, which shows that the order comes from sorting and not from
    // creation.
    f.component(beta + plugIns, QStringLiteral("Sync.appex"), extension(QStringLiteral("com.apple.FinderSync")));
    // Covers two things at once: the suffix matches in capitals too, and the file provider kind is
    // found although the identifier continues after that part.
    f.component(alpha + plugIns, QStringLiteral("Files.APPEX"), extension(QStringLiteral("com.apple.fileprovider-nonui.FileProviderX")));
    // The word share in an identifier is not enough for a kind of its own; this one gets the
    // general extension kind.
    f.component(alpha + plugIns, QStringLiteral("share.appex"), extension(QStringLiteral("com.example.share")));
    // The bundle name from the property list replaces the file name, so the result reads Quick
    // Peek and not Look.
    f.component(alpha + plugIns, QStringLiteral("Look.appex"),
                QVariantMap{{QStringLiteral("CFBundleName"), QStringLiteral("Quick Peek")},
                            {QStringLiteral("NSExtension"),
                             QVariantMap{{QStringLiteral("NSExtensionPointIdentifier"), QStringLiteral("com.apple.QuickLook.thumbnail")}}}});
    // Each folder has its own suffix: an .app among the plug-ins is ignored, as is the .appex
    // among the login items below.
    f.component(alpha + plugIns, QStringLiteral("Wrong.app"), {});
    // Without a name in its property list the component is called after its file, less the suffix:
    // net.
    f.component(alpha + QStringLiteral("/Contents/Library/SystemExtensions"), QStringLiteral("net.systemextension"), {});
    f.component(alpha + QStringLiteral("/Contents/Library/LoginItems"), QStringLiteral("Helper.app"),
                {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Alpha Helper")}});
    f.component(alpha + QStringLiteral("/Contents/Library/LoginItems"), QStringLiteral("Odd.appex"), {});
    f.component(apple + plugIns, QStringLiteral("Notes.appex"), extension(QStringLiteral("com.apple.share-services")));
    f.component(own + plugIns, QStringLiteral("Own.appex"), extension(QStringLiteral("com.apple.share-services")));

    const auto components = BackgroundActivityInspector::appBackgroundComponents({f.applications()});
    QStringList shape;
    // Joining owner, name, kind and explanation lets one comparison check content, order and the
    // absence of extra rows.
    for (const AppBackgroundComponent& c : components)
        shape << c.ownerName + u'|' + c.name + u'|' + c.kind + u'|' + c.explanation;
    // Alpha before beta (case-insensitive), names ordered the same way inside an app.
    EXPECT_EQ(shape, (QStringList{
                         QStringLiteral("Alpha|Alpha Helper|后台辅助程序|随所属 App 安装的后台辅助组件。"),
                         QStringLiteral("Alpha|Files|文件提供器|让云端或远程文件出现在访达中。"),
                         QStringLiteral("Alpha|net|系统扩展|由 macOS 管理的系统级扩展。"),
                         QStringLiteral("Alpha|Quick Peek|快速查看扩展|由所属 App 提供，并由 macOS 或 App 管理。"),
                         QStringLiteral("Alpha|share|App 扩展|由所属 App 提供，并由 macOS 或 App 管理。"),
                         QStringLiteral("beta|Sync|访达扩展|在访达中提供状态、菜单或同步操作。"),
                     }));
    // The first entry is Alpha Helper, the login item, so its path is known exactly; the
    // identifier of a component is that same path.
    EXPECT_EQ(components.first().ownerPath, alpha);
    EXPECT_EQ(components.first().id, alpha + QStringLiteral("/Contents/Library/LoginItems/Helper.app"));
    EXPECT_EQ(components.first().path, components.first().id);

    // No identifier gives no kind, a known word counts anywhere in the text, and when several
    // occur, as in FinderSyncShareNetwork, the Finder kind wins.
    const struct {
        std::optional<QString> identifier;
        std::optional<QString> kind;
    } kinds[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("x.Network.y"), QStringLiteral("网络扩展")},
        {QStringLiteral("FinderSyncShareNetwork"), QStringLiteral("访达扩展")},
        {QStringLiteral(""), QStringLiteral("App 扩展")},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(BackgroundActivityInspector::extensionKind(k.identifier), k.kind);
    // The lookup is keyed by the displayed kind text, so rewording a kind has to be done in both
    // functions. Kinds without a text of their own, such as Quick Look above, share the general
    // explanation.
    EXPECT_EQ(BackgroundActivityInspector::explanation(QStringLiteral("网络扩展")), QStringLiteral("为 App 提供网络过滤、代理或连接能力。"));
}
