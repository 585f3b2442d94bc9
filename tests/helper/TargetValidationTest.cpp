/*
 * Checks which bundle identifiers, request identifiers and paths the helper accepts before it
 * removes anything. The path tests build bundles and property lists in a temporary root and hand
 * the validator that root's descriptor along with an absolute path and the expected identifier.
 * The answer has two levels: an empty result means refused, while a result without an identity
 * means the path is acceptable but nothing is there. The tables therefore have a column for each
 * level, and the second is read only for accepted rows.
 */
#include "helper/TargetValidation.h"

#include "RemovalFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace Validate = hl::helper::TargetValidation;
using namespace hl::test::helper;

TEST(TargetValidation, Identifiers)
{
    // The two verdicts are independent: a protected identifier can be well formed, and a malformed
    // one is not reported as protected. A caller needs both checks. Letters outside ASCII are
    // fine, but underscores, spaces, slashes, empty parts and names without a dot are not.
    // Protection compares case, so com.apple.dt.Xcode is exempt while com.apple.dt.xcode is not,
    // and com.apple alone lies outside the com.apple. family. The last row shows that a longer
    // name does not inherit protection from an exactly listed one.
    const struct {
        QString id;
        bool safe;
        bool protectedId;
    } cases[] = {
        {QStringLiteral("com.example"), true, false},
        {QStringLiteral("com.example.app-2"), true, false},
        {QStringLiteral("com.例え.アプリ"), true, false},
        {QStringLiteral("example"), false, false},
        {QStringLiteral("com/example"), false, false},
        {QStringLiteral("com..example"), false, false},
        {QStringLiteral("com.example_app"), false, false},
        {QStringLiteral("com.example app"), false, false},
        {QString(), false, false},
        {QStringLiteral("com.apple.Safari"), true, true},
        {QStringLiteral("com.apple.dt.xcode"), true, true},
        {QStringLiteral("com.apple.dt.Xcode"), true, false},
        {QStringLiteral("com.apple.iWork.Pages"), true, false},
        {QStringLiteral("com.apple"), true, false},
        {QStringLiteral("net.pellucor.Harrowlight"), true, true},
        {QStringLiteral("app.qtz.Harrowlight.appstore"), true, true},
        {QStringLiteral("net.pellucor.Harrowlight.other"), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Validate::isSafeBundleIdentifier(c.id), c.safe) << c.id.toStdString();
        EXPECT_EQ(Validate::isProtectedBundleIdentifier(c.id), c.protectedId) << c.id.toStdString();
    }
}

TEST(TargetValidation, RequestIdentifiers)
{
    // Both cases of the hex digits are accepted, and the service then treats the two spellings as
    // different requests.
    EXPECT_TRUE(Validate::isRequestIdentifier(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
    EXPECT_TRUE(Validate::isRequestIdentifier(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
    // The braced form is what QUuid::toString gives by default, so callers have to ask for it
    // without braces. The others miss the hyphens, are one digit short at 35 characters, contain a
    // g, or have an underscore where a hyphen belongs.
    for (const char* bad : {"abc", "{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e",
                            "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950g",
                            "0f8fad5b_d9cb-469f-a165-70867728950e", ""})
        EXPECT_FALSE(Validate::isRequestIdentifier(QString::fromLatin1(bad))) << bad;
}

TEST(TargetValidation, ApplicationPaths)
{
    TempRoot r;
    r.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
    r.makeApp(QStringLiteral("/Applications/Upper.APP"), QStringLiteral("com.example.foo"));
    r.makeApp(QStringLiteral("/Applications/Utilities/Tool.app"), QStringLiteral("com.example.foo"));
    r.makeApp(QStringLiteral("/Applications/Plugin.app"), QStringLiteral("com.example.foo"), QStringLiteral("BNDL"));
    // Differs from the expected identifier only in the case of one letter, which is enough for a
    // refusal.
    r.makeApp(QStringLiteral("/Applications/Other.app"), QStringLiteral("com.example.Foo"));
    makeFolder(r.path(QStringLiteral("/Applications/Sub")));
    // A complete bundle with the right identifier, so that only its place can be the reason for
    // refusing it. Utilities is the one subfolder accepted in the table.
    r.makeApp(QStringLiteral("/Applications/Sub/Foo.app"), QStringLiteral("com.example.foo"));
    makeFolder(r.path(QStringLiteral("/Applications/Bare.app")));
    ::symlink(qPrintable(r.path(QStringLiteral("/Applications/Foo.app"))), qPrintable(r.path(QStringLiteral("/Applications/Link.app"))));
    // Info.plist that would hang a reader, lead elsewhere or be far too large.
    r.makeApp(QStringLiteral("/Applications/Fifo.app"), QStringLiteral("com.example.foo"));
    ::unlink(qPrintable(r.path(QStringLiteral("/Applications/Fifo.app/Contents/Info.plist"))));
    ::mkfifo(qPrintable(r.path(QStringLiteral("/Applications/Fifo.app/Contents/Info.plist"))), 0644);
    // The regular Info.plist has to be unlinked first, because symlink, like mkfifo above, fails
    // on a name that exists.
    r.makeApp(QStringLiteral("/Applications/Zero.app"), QStringLiteral("com.example.foo"));
    ::unlink(qPrintable(r.path(QStringLiteral("/Applications/Zero.app/Contents/Info.plist"))));
    ::symlink("/dev/zero", qPrintable(r.path(QStringLiteral("/Applications/Zero.app/Contents/Info.plist"))));
    r.makeApp(QStringLiteral("/Applications/Huge.app"), QStringLiteral("com.example.foo"));
    // Identifier and package type are right here, so size is the only ground for refusal: the
    // padding alone is 2 << 20 = 2097152 bytes.
    writeFile(r.path(QStringLiteral("/Applications/Huge.app/Contents/Info.plist")),
              hl::PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.foo")},
                                                  {QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL")},
                                                  {QStringLiteral("pad"), QByteArray(2 << 20, 'p')}}));

    const QString id = QStringLiteral("com.example.foo");
    // The leading slash and 4078 letters make 4079 bytes. With the 13 of /Applications and the 4
    // of .app that gives 4096, and the extra letter in the last row gives 4097.
    const QString longName = u'/' + QString(4096 - 18, u'a');
    // Spellings that would lead to the existing Foo.app by way of a trailing slash, a dot, a
    // double dot or a doubled slash are refused, not normalised. Missing.app is accepted without
    // an identity, because an absent bundle is no error; a bundle folder that exists without a
    // usable Info.plist is one.
    const struct {
        QString path;
        QString id;
        bool valid;
        bool identity;
    } cases[] = {
        {QStringLiteral("/Applications/Foo.app"), id, true, true},
        {QStringLiteral("/Applications/Upper.APP"), id, true, true},
        {QStringLiteral("/Applications/Utilities/Tool.app"), id, true, true},
        {QStringLiteral("/Applications/Missing.app"), id, true, false},
        {QStringLiteral("/Applications/Foo.app/"), id, false, false},
        {QStringLiteral("Applications/Foo.app"), id, false, false},
        {QStringLiteral("/Applications/./Foo.app"), id, false, false},
        {QStringLiteral("/Applications/Sub/../Foo.app"), id, false, false},
        {QStringLiteral("/Applications//Foo.app"), id, false, false},
        {QStringLiteral("/Applications/Sub/Foo.app"), id, false, false},
        {QStringLiteral("/home/a/Applications/Foo.app"), id, false, false},
        {QStringLiteral("/Applications/Foo"), id, false, false},
        {QStringLiteral("/Applications/Link.app"), id, false, false},
        {QStringLiteral("/Applications/Plugin.app"), id, false, false},
        {QStringLiteral("/Applications/Other.app"), id, false, false},
        {QStringLiteral("/Applications/Bare.app"), id, false, false},
        {QStringLiteral("/Applications/Fifo.app"), id, false, false},
        {QStringLiteral("/Applications/Zero.app"), id, false, false},
        {QStringLiteral("/Applications/Huge.app"), id, false, false},
        {QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.apple.Safari"), false, false},
        {QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example_foo"), false, false},
        // 4096 bytes may pass (nothing there), 4097 may not.
        {QStringLiteral("/Applications") + longName + QStringLiteral(".app"), id, true, false},
        {QStringLiteral("/Applications") + longName + QStringLiteral("a.app"), id, false, false},
    };
    // The index is that of the 4096-byte row, so adding or removing a row before it means changing
    // the number. The name in that path is 4082 bytes, more than the 255 that Linux file systems
    // usually allow, so it counts as nothing there.
    ASSERT_EQ(cases[21].path.toUtf8().size(), 4096);
    for (const auto& c : cases) {
        const auto item = Validate::application(r.fd(), c.path, c.id);
        EXPECT_EQ(item.has_value(), c.valid) << c.path.left(60).toStdString();
        // A refused item has no identity to look at, and reading through the empty result would be
        // undefined.
        if (item) {
            EXPECT_EQ(item->identity.has_value(), c.identity) << c.path.toStdString();
        }
    }
    // The identity is the bundle folder's own.
    struct stat st {};
    // lstat describes the entry itself and does not follow a link, which matches the rule that a
    // linked bundle is refused.
    ASSERT_EQ(::lstat(qPrintable(r.path(QStringLiteral("/Applications/Foo.app"))), &st), 0);
    const auto foo = Validate::application(r.fd(), QStringLiteral("/Applications/Foo.app"), id);
    // Both levels must hold before the inode is read. A failed ASSERT leaves the test instead of
    // going on to an empty value.
    ASSERT_TRUE(foo && foo->identity);
    EXPECT_EQ(foo->identity->inode, st.st_ino);
    EXPECT_EQ(foo->identity->owner, 0u);
}

// Here the parent folder is the link, not the bundle. The bundle behind it is complete and would
// pass in a real /Applications, so the link must be what refuses it.
TEST(TargetValidation, LinkedApplicationsFolderIsRefused)
{
    TempRoot r;
    // The real folder takes the bundle before /Applications is replaced by a link to it. Utilities
    // is removed first because rmdir accepts only an empty directory.
    makeFolder(r.path(QStringLiteral("/real")));
    r.makeApp(QStringLiteral("/real/Foo.app"), QStringLiteral("com.example.foo"));
    ::rmdir(qPrintable(r.path(QStringLiteral("/Applications/Utilities"))));
    ::rmdir(qPrintable(r.path(QStringLiteral("/Applications"))));
    ::symlink(qPrintable(r.path(QStringLiteral("/real"))), qPrintable(r.path(QStringLiteral("/Applications"))));
    EXPECT_FALSE(Validate::application(r.fd(), QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo")));
    // Nothing has this name behind the link either, yet the answer is a refusal and not the
    // accepted "nothing there" that a missing bundle gets in a real folder.
    EXPECT_FALSE(Validate::application(r.fd(), QStringLiteral("/Applications/Gone.app"), QStringLiteral("com.example.foo")));
}

TEST(TargetValidation, ProtectedResiduals)
{
    TempRoot r;
    const QString id = QStringLiteral("com.example.foo");
    // The label extends the identifier after a dot. The next list has the identifier itself as its
    // label and an upper-case extension, and both are accepted.
    r.makePlist(QStringLiteral("/Library/LaunchDaemons/com.example.foo.helper.plist"), QStringLiteral("com.example.foo.helper"));
    r.makePlist(QStringLiteral("/Library/LaunchAgents/com.example.foo.PLIST"), QStringLiteral("com.example.foo"));
    // Name and label fit as in the first list; what sets it apart is the last argument, 1000, and
    // it is refused.
    r.makePlist(QStringLiteral("/Library/LaunchDaemons/com.example.foo.user.plist"), QStringLiteral("com.example.foo.user"), 1000);
    r.makePlist(QStringLiteral("/Library/LaunchDaemons/com.example.foo.other.plist"), QStringLiteral("com.example.other"));
    // Begins with the same letters as com.example.foo, but without a dot after them, so it belongs
    // to another program. The next list hides that foreign label behind a file name that does fit.
    r.makePlist(QStringLiteral("/Library/LaunchDaemons/com.example.foobar.x.plist"), QStringLiteral("com.example.foobar.x"));
    r.makePlist(QStringLiteral("/Library/LaunchDaemons/com.example.foo.bar.plist"), QStringLiteral("com.example.foobar.x"));
    r.makePlist(QStringLiteral("/Library/LaunchDaemons/com.apple.plist"), QStringLiteral("com.apple.x"));
    // Name and label agree, and Identifiers finds com.apple both safe and unprotected. Accepting
    // it here would let that short identifier claim any list labelled com.apple.something.
    r.makePlist(QStringLiteral("/Library/LaunchDaemons/com.apple.x.plist"), QStringLiteral("com.apple.x"));
    writeFile(r.path(QStringLiteral("/Library/LaunchDaemons/com.example.foo.empty.plist")), {});
    writeFile(r.path(QStringLiteral("/Library/LaunchDaemons/com.example.foo.text.plist")), "not a plist");
    writeFile(r.path(QStringLiteral("/Library/LaunchDaemons/com.example.foo.nolabel.plist")),
              hl::PropertyList::toXml(QVariantMap{{QStringLiteral("Program"), QStringLiteral("/bin/true")}}));
    // Label and name are both right, so only the size can count against it, as with Huge.app
    // above.
    writeFile(r.path(QStringLiteral("/Library/LaunchDaemons/com.example.foo.huge.plist")),
              hl::PropertyList::toXml(QVariantMap{{QStringLiteral("Label"), QStringLiteral("com.example.foo.huge")},
                                                  {QStringLiteral("pad"), QByteArray(2 << 20, 'p')}}));
    ::mkfifo(qPrintable(r.path(QStringLiteral("/Library/LaunchDaemons/com.example.foo.fifo.plist"))), 0644);
    ::symlink("/dev/zero", qPrintable(r.path(QStringLiteral("/Library/LaunchDaemons/com.example.foo.zero.plist"))));
    ::mknod(qPrintable(r.path(QStringLiteral("/Library/LaunchDaemons/com.example.foo.dev.plist"))), S_IFCHR | 0644, makedev(1, 5));
    makeFolder(r.path(QStringLiteral("/home/a")));

    // An absent file is accepted when its folder and name fit, as the third row shows. The refused
    // rows for fifo, zero and dev thus also prove that those files were really created: had
    // mkfifo, symlink or mknod failed, the path would be absent and its row would fail. In the
    // rows for other.plist, the home folder, sub and the xml extension nothing exists at all, so
    // place and name are judged even when there is no file to read.
    const struct {
        const char* path;
        const char* id;
        bool valid;
        bool identity;
    } cases[] = {
        {"/Library/LaunchDaemons/com.example.foo.helper.plist", "com.example.foo", true, true},
        {"/Library/LaunchAgents/com.example.foo.PLIST", "com.example.foo", true, true},
        {"/Library/LaunchAgents/com.example.foo.absent.plist", "com.example.foo", true, false},
        {"/Library/LaunchDaemons/com.example.foo.user.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foo.other.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foobar.x.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foo.bar.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.apple.plist", "com.apple", false, false},
        {"/Library/LaunchDaemons/com.apple.x.plist", "com.apple", false, false},
        {"/Library/LaunchDaemons/com.example.foo.empty.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foo.text.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foo.nolabel.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foo.huge.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foo.fifo.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foo.zero.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foo.dev.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/other.plist", "com.example.foo", false, false},
        {"/home/a/Library/LaunchAgents/com.example.foo.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/sub/com.example.foo.plist", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foo.helper.plist/", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foo.helper.xml", "com.example.foo", false, false},
        {"/Library/LaunchDaemons/com.example.foo.helper.plist", "com.apple.Safari", false, false},
    };
    // The message names the identifier too, since the helper.plist path appears twice: accepted
    // for com.example.foo and refused for a protected identifier.
    for (const auto& c : cases) {
        const auto item = Validate::protectedResidual(r.fd(), QString::fromLatin1(c.path), QString::fromLatin1(c.id));
        EXPECT_EQ(item.has_value(), c.valid) << c.path << " for " << c.id;
        // For accepted rows the identity tells a list that was found and read from one that is
        // merely absent.
        if (item) {
            EXPECT_EQ(item->identity.has_value(), c.identity) << c.path;
        }
    }
}
