// Autostart entries: which files count, which file decides, what switching writes (and keeps),
// and what it refuses.
#include "platform/XdgAutostart.h"

#include "DesktopFileValidate.h"
#include "QtPrinters.h"
#include "ScopedEnvironment.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hl;
using platform::XdgAutostart;

namespace {

// Debian's own entry, as the at-spi2-core package installs it.
const QByteArray kAtSpi = "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=AT-SPI D-Bus Bus\n"
                          "Exec=/usr/libexec/at-spi-bus-launcher --launch-immediately\n"
                          "NoDisplay=true\n"
                          "X-GNOME-AutoRestart=true\n"
                          "X-GNOME-Autostart-Phase=Initialization\n";

// Holds what a rewrite could lose: a comment before the first group, a translated key, and a
// second group with a Name and Exec of its own. Actions=Quit; is the last line of the main group,
// so a new key belongs right after it, before the blank line.
const QByteArray kSync = "# Installed by the sync client's package\n"
                         "[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Sync Client\n"
                         "Name[de]=Sync-Programm\n"
                         "Comment=Keeps your files in sync\n"
                         "Exec=/opt/sync/bin/sync-client --background\n"
                         "Icon=sync-client\n"
                         "Terminal=false\n"
                         "Actions=Quit;\n"
                         "\n"
                         "[Desktop Action Quit]\n"
                         "Name=Quit\n"
                         "Exec=/opt/sync/bin/sync-client --quit\n";

// One temporary tree with a user folder and a single system folder. Member order matters: both
// paths are built from dir, and autostart from both paths. The two folders do not exist until
// write or a test creates them.
struct Fixture {
    QTemporaryDir dir;
    QString user = dir.path() + QStringLiteral("/home/.config/autostart");
    QString system = dir.path() + QStringLiteral("/etc/xdg/autostart");
    XdgAutostart autostart{{user, {system}}};

    // Returns the full path. The expectation is not fatal, since ASSERT macros need a void
    // function; the file is closed, and so flushed, on return.
    QString write(const QString& folder, const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(folder);
        QFile f(folder + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return f.fileName();
    }
    // A missing file and an empty one both give an empty array, which lets a table use an empty
    // value for "no file".
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

// The config home comes from the environment and is accepted when its cleaned path lies under the
// home; the other rows fall back to .config/autostart.
TEST(XdgAutostart, DefaultUserFolderFollowsTheConfigHomeOnlyInsideTheHome)
{
    test::TestHome home;
    // Two rows need the path cleaned before it is compared: a/../cfg/ becomes cfg and is accepted,
    // while ../elsewhere starts with the home's path as text but leaves it. The -other row shows
    // that the comparison must end at a folder boundary: for a home /h, /h-other/cfg begins with
    // /h without being inside it.
    const struct {
        const char* name;
        std::optional<QString> value;
        QString expected;
    } cases[] = {
        {"unset", std::nullopt, home.file(QStringLiteral(".config/autostart"))},
        {"inside the home", home.file(QStringLiteral("cfg")), home.file(QStringLiteral("cfg/autostart"))},
        {"inside, not clean", home.file(QStringLiteral("a/../cfg/")), home.file(QStringLiteral("cfg/autostart"))},
        {"outside the home", QStringLiteral("/etc"), home.file(QStringLiteral(".config/autostart"))},
        {"the home's name as a prefix only", home.path() + QStringLiteral("-other/cfg"),
         home.file(QStringLiteral(".config/autostart"))},
        {"climbing out", home.file(QStringLiteral("../elsewhere")), home.file(QStringLiteral(".config/autostart"))},
        {"relative", QStringLiteral("cfg"), home.file(QStringLiteral(".config/autostart"))},
    };
    for (const auto& c : cases) {
        // Lives for one round, and must be declared before defaultRoots reads the environment.
        const test::ScopedEnv config("XDG_CONFIG_HOME",
                                     c.value ? std::optional<QByteArray>(c.value->toLocal8Bit()) : std::nullopt);
        const auto roots = XdgAutostart::defaultRoots();
        EXPECT_EQ(roots.user, c.expected) << c.name;
        EXPECT_EQ(roots.system, QStringList{QStringLiteral("/etc/xdg/autostart")}) << c.name;
    }
}

TEST(XdgAutostart, ListsEntriesWithTheUsersFileOverridingTheSystemsOne)
{
    Fixture f;
    f.write(f.system, QStringLiteral("at-spi-dbus-bus.desktop"), kAtSpi);
    f.write(f.system, QStringLiteral("sync-client.desktop"), kSync);
    f.write(f.system, QStringLiteral("self-hidden.desktop"), "[Desktop Entry]\nType=Application\nName=S\nExec=/bin/s\nHidden=true\n");
    f.write(f.system, QStringLiteral("gnome-off.desktop"),
            "[Desktop Entry]\nType=Application\nName=G\nExec=/bin/g\nX-GNOME-Autostart-enabled=false\n");
    // From here to the nested file, each is left out for one reason: a leading dot, an upper-case
    // extension, another extension, a place in a subfolder.
    f.write(f.system, QStringLiteral(".dot.desktop"), "[Desktop Entry]\nName=D\n");
    f.write(f.system, QStringLiteral("upper.DESKTOP"), "[Desktop Entry]\nName=U\n");
    f.write(f.system, QStringLiteral("notes.txt"), "[Desktop Entry]\nName=N\n");
    f.write(f.system + QStringLiteral("/sub"), QStringLiteral("nested.desktop"), "[Desktop Entry]\nName=N\n");
    // Opening a FIFO for reading normally blocks until a writer comes, so a listing that just
    // opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.system + QStringLiteral("/fifo.desktop")).constData(), 0644), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(f.system + QStringLiteral("/sync-client.desktop")).constData(),
                        QFile::encodeName(f.system + QStringLiteral("/linked.desktop")).constData()),
              0);

    f.write(f.user, QStringLiteral("sync-client.desktop"), QByteArray(kSync).replace("Terminal=false\n", "Terminal=false\nHidden=true\n"));
    f.write(f.user, QStringLiteral("own.desktop"), "[Desktop Entry]\nType=Application\nName=O\nExec=o\n");
    f.write(f.user, QStringLiteral("garbage.desktop"), "not an entry at all\n");
    f.write(f.user, QStringLiteral("gnome-off.desktop"),
            "[Desktop Entry]\nType=Application\nName=G\nExec=/bin/g\nX-GNOME-Autostart-enabled=true\n");

    // Nine files qualify, five of the system's and four of the user's; sync-client and gnome-off
    // occur in both folders, which leaves seven ids.
    const QList<platform::AutostartEntry> entries = f.autostart.entries();
    QStringList ids;
    for (const auto& e : entries)
        ids << e.id;
    // System ids first (sorted), then the user's own; a FIFO, a subfolder, a dot file and other
    // extensions are no entries.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("at-spi-dbus-bus.desktop"), QStringLiteral("gnome-off.desktop"),
                                QStringLiteral("linked.desktop"), QStringLiteral("self-hidden.desktop"),
                                QStringLiteral("sync-client.desktop"), QStringLiteral("garbage.desktop"),
                                QStringLiteral("own.desktop")}));

    // hidden is read from the deciding file: self-hidden is hidden by the system's own line,
    // sync-client by the user's, and garbage.desktop because a file without a main group can start
    // nothing.
    const struct {
        const char* id;
        bool isSystem;
        bool hasUserFile;
        bool hidden;
    } expected[] = {
        {"at-spi-dbus-bus.desktop", true, false, false},
        {"gnome-off.desktop", true, true, false},      // the user's copy turns it back on
        {"linked.desktop", true, false, false},
        {"self-hidden.desktop", true, false, true},
        {"sync-client.desktop", true, true, true},     // the user's copy hides it
        {"garbage.desktop", false, true, true},        // nothing the session could start
        {"own.desktop", false, true, false},
    };
    for (const auto& x : expected) {
        const auto e = f.autostart.entry(QString::fromLatin1(x.id));
        ASSERT_TRUE(e) << x.id;
        EXPECT_EQ(e->isSystem(), x.isSystem) << x.id;
        EXPECT_EQ(!e->userPath.isEmpty(), x.hasUserFile) << x.id;
        EXPECT_EQ(e->hidden(), x.hidden) << x.id;
        // A user file decides whenever there is one, even the one that cannot be parsed.
        EXPECT_EQ(e->effectivePath(), x.hasUserFile ? f.user + u'/' + QLatin1String(x.id) : f.system + u'/' + QLatin1String(x.id))
            << x.id;
    }
    EXPECT_EQ(f.autostart.disabledIds(),
              (QSet<QString>{QStringLiteral("self-hidden.desktop"), QStringLiteral("sync-client.desktop"),
                             QStringLiteral("garbage.desktop")}));
    EXPECT_FALSE(f.autostart.entry(QStringLiteral("fifo.desktop")));
    // Both paths lead to existing files, the second to the user's own.desktop, yet an id with a
    // separator finds nothing.
    EXPECT_FALSE(f.autostart.entry(QStringLiteral("sub/nested.desktop")));
    EXPECT_FALSE(f.autostart.entry(QStringLiteral("../autostart/own.desktop")));
}

// Follows one system entry as it is switched off, switched on again and then uninstalled.
// setEnabled leaves the system file alone and works through a copy of the same name in the user
// folder, which overrides it.
TEST(XdgAutostart, SwitchingASystemEntryOffWritesAValidUserCopyAndOnAgainRestoresIt)
{
    Fixture f;
    const QString system = f.write(f.system, QStringLiteral("sync-client.desktop"), kSync);
    ASSERT_TRUE(f.autostart.setEnabled(QStringLiteral("sync-client.desktop"), false));

    const QString copy = f.user + QStringLiteral("/sync-client.desktop");
    const QByteArray written = Fixture::read(copy);
    // The system's lines, comment, locale key and action group included, with the one key added
    // at the end of the main group.
    EXPECT_EQ(written, QByteArray(kSync).replace("Actions=Quit;\n", "Actions=Quit;\nHidden=true\n"));
    EXPECT_EQ(test::desktopFileComplaints(copy), QString());
    EXPECT_EQ(Fixture::read(system), kSync);
    EXPECT_TRUE(f.autostart.disabledIds().contains(QStringLiteral("sync-client.desktop")));

    // On again: the copy said nothing but "hide it", so it goes and the system file decides.
    ASSERT_TRUE(f.autostart.setEnabled(QStringLiteral("sync-client.desktop"), true));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(f.autostart.disabledIds().isEmpty());
    const auto on = f.autostart.entry(QStringLiteral("sync-client.desktop"));
    ASSERT_TRUE(on);
    EXPECT_EQ(on->effectivePath(), system);

    // The package removes its entry later: nothing of it is left to start at login.
    ASSERT_TRUE(QFile::remove(system));
    // Had the copy been kept with Hidden taken out, it would now count as an entry of the user's
    // own and still be started at login.
    EXPECT_FALSE(f.autostart.entry(QStringLiteral("sync-client.desktop")));
    EXPECT_TRUE(f.autostart.entries().isEmpty());
}

TEST(XdgAutostart, SwitchingKeepsWhatTheSessionReadsConsistent)
{
    // Switching on removes the user's file when it adds nothing to the system's one. The rows show
    // what that comparison ignores (Hidden, the order of keys, comments) and what makes the copy
    // worth keeping: another Exec, an extra key, a different X-GNOME-Autostart-enabled, or an
    // action group that is missing. A kept copy loses its Hidden lines, and an
    // X-GNOME-Autostart-enabled line that is present becomes true.
    const struct {
        const char* name;
        QByteArray system;  // empty: a user entry of its own
        QByteArray user;    // empty: no user file
        bool enable;
        // False in one row: a user file without a main group cannot be edited, so it is refused
        // and left as it was.
        bool ok;
        // Not simply the opposite of enable. When the system file hides itself, switching on
        // succeeds but the entry stays hidden, as no user file is left to override it.
        bool hiddenAfter;
        QByteArray userAfter;  // empty: no user file afterwards
    } cases[] = {
        {"own entry off", {}, "[Desktop Entry]\nExec=a\n", false, true, true, "[Desktop Entry]\nExec=a\nHidden=true\n"},
        {"own entry on, the GNOME key kept and set", {},
         "[Desktop Entry]\nExec=a\nHidden=true\nX-GNOME-Autostart-enabled=false\nHidden=true\n", true, true, false,
         "[Desktop Entry]\nExec=a\nX-GNOME-Autostart-enabled=true\n"},
        {"own entry off, an earlier false replaced", {}, "[Desktop Entry]\nHidden=false\nExec=a\n", false, true, true,
         "[Desktop Entry]\nHidden=true\nExec=a\n"},
        {"on with nothing of the user's", "[Desktop Entry]\nExec=a\n", {}, true, true, false, {}},
        {"a system file hiding itself stays hidden", "[Desktop Entry]\nExec=a\nHidden=true\n", {}, true, true, true, {}},
        {"off over a user copy already there", "[Desktop Entry]\nExec=a\n", "[Desktop Entry]\nExec=b\n", false, true, true,
         "[Desktop Entry]\nExec=b\nHidden=true\n"},
        {"CRLF lines stay CRLF", {}, "[Desktop Entry]\r\nExec=a\r\n", false, true, true,
         "[Desktop Entry]\r\nExec=a\r\nHidden=true\r\n"},
        {"a user file that is no entry", "[Desktop Entry]\nExec=a\n", "junk\n", false, false, true, "junk\n"},
        {"on over a copy that only hides the system entry: removed", "[Desktop Entry]\nExec=a\n[X]\nK=v\n",
         "[Desktop Entry]\nExec=a\nHidden=true\n[X]\nK=v\n", true, true, false, {}},
        {"on over such a copy with its keys reordered and a comment: removed",
         "[Desktop Entry]\nExec=a\nName=A\n", "# mine\n[Desktop Entry]\nHidden=true\nName=A\nExec=a\n", true, true,
         false, {}},
        {"on over a copy of a system file hiding itself: removed, still hidden", "[Desktop Entry]\nExec=a\nHidden=true\n",
         "[Desktop Entry]\nExec=a\nHidden=true\n", true, true, true, {}},
        {"on over a copy with another Exec: kept and switched", "[Desktop Entry]\nExec=a\n",
         "[Desktop Entry]\nExec=b\nHidden=true\n", true, true, false, "[Desktop Entry]\nExec=b\n"},
        {"on over a copy with a key of its own: kept and switched", "[Desktop Entry]\nExec=a\n",
         "[Desktop Entry]\nExec=a\nHidden=true\nX-GNOME-Autostart-Delay=5\n", true, true, false,
         "[Desktop Entry]\nExec=a\nX-GNOME-Autostart-Delay=5\n"},
        {"on over a copy the desktop switched off: kept and switched",
         "[Desktop Entry]\nExec=a\nX-GNOME-Autostart-enabled=true\n",
         "[Desktop Entry]\nExec=a\nX-GNOME-Autostart-enabled=false\n", true, true, false,
         "[Desktop Entry]\nExec=a\nX-GNOME-Autostart-enabled=true\n"},
        {"on over a copy without the system's action group: kept and switched",
         "[Desktop Entry]\nExec=a\n[Desktop Action Quit]\nExec=q\n", "[Desktop Entry]\nExec=a\nHidden=true\n", true,
         true, false, "[Desktop Entry]\nExec=a\n"},
    };
    for (const auto& c : cases) {
        Fixture f;
        const QString id = QStringLiteral("x.desktop");
        if (!c.system.isEmpty())
            f.write(f.system, id, c.system);
        if (!c.user.isEmpty())
            f.write(f.user, id, c.user);
        int error = 0;
        EXPECT_EQ(f.autostart.setEnabled(id, c.enable, &error), c.ok) << c.name;
        // At least one file is left after every row, so the lookup must succeed.
        const auto e = f.autostart.entry(id);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->hidden(), c.hiddenAfter) << c.name;
        // Where userAfter is empty, this passes for a missing file, since read gives an empty
        // array for it.
        EXPECT_EQ(Fixture::read(f.user + u'/' + id), c.userAfter) << c.name;
        if (!c.system.isEmpty()) {
            EXPECT_EQ(Fixture::read(f.system + u'/' + id), c.system) << c.name;
        }
    }
}

// Tests the text step by itself: edited takes bytes and returns bytes, with no files involved.
// Existing lines are replaced where they stand, missing ones are added after the last line of the
// main group that is not blank, and the other lines pass through byte for byte.
TEST(XdgAutostart, EditsChangeOnlyTheirKeysOfTheMainGroup)
{
    using Edit = XdgAutostart::Edit;
    // The three parts are keys to set, keys to remove, and keys to set just where they already
    // occur. This one sets Hidden=true, adding it if needed.
    const Edit hide{{{QStringLiteral("Hidden"), QStringLiteral("true")}}, {}, {}};
    // Matching goes by the trimmed key: " Hidden = false" is replaced by "Hidden=true", and the
    // later Hidden line is dropped. Hidden[de] and "# Hidden" are different lines. If the main
    // group occurs twice, a key found in its second part is replaced there instead of being added
    // to the first. Without a final line break, the new line gets one before it and none after.
    const struct {
        const char* name;
        QByteArray text;
        Edit edit;
        // No value means that the text has no main group and was refused, as opposed to text
        // returned unchanged.
        std::optional<QByteArray> expected;
    } cases[] = {
        {"added before the next group", "[Desktop Entry]\nName=A\n\n[Desktop Action X]\nHidden=false\n", hide,
         QByteArray("[Desktop Entry]\nName=A\nHidden=true\n\n[Desktop Action X]\nHidden=false\n")},
        {"no final line break", "[Desktop Entry]\nName=A", hide, QByteArray("[Desktop Entry]\nName=A\nHidden=true")},
        {"only the header", "[Desktop Entry]", hide, QByteArray("[Desktop Entry]\nHidden=true")},
        {"repeats go, the first is replaced", "[Desktop Entry]\n Hidden = false\nName=A\nHidden=false\n", hide,
         QByteArray("[Desktop Entry]\nHidden=true\nName=A\n")},
        {"a repeated main group is the same group", "[Desktop Entry]\nName=A\n[Other]\nHidden=x\n[Desktop Entry]\nHidden=false\n",
         hide, QByteArray("[Desktop Entry]\nName=A\n[Other]\nHidden=x\n[Desktop Entry]\nHidden=true\n")},
        {"locale variants and comments are other lines", "[Desktop Entry]\n# Hidden=false\nHidden[de]=false\n", hide,
         QByteArray("[Desktop Entry]\n# Hidden=false\nHidden[de]=false\nHidden=true\n")},
        {"bytes that are no UTF-8 stay", QByteArray("[Desktop Entry]\nName=\xff\xfe\n"), hide,
         QByteArray("[Desktop Entry]\nName=\xff\xfe\nHidden=true\n")},
        {"remove and set where present", "[Desktop Entry]\nHidden=true\nX-GNOME-Autostart-enabled=false\n",
         Edit{{}, {QStringLiteral("Hidden")}, {{QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")}}},
         QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n")},
        {"set where present adds nothing", "[Desktop Entry]\nName=A\n",
         Edit{{}, {}, {{QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")}}},
         QByteArray("[Desktop Entry]\nName=A\n")},
        // Read as the reader reads: a line that is no valid group line leaves nobody's group,
        // and a key behind a no-break space is the key.
        {"an invalid group line stays in the group", "[Desktop Entry]\n[a[b]\nHidden=false\n", hide,
         QByteArray("[Desktop Entry]\n[a[b]\nHidden=true\n")},
        {"blanks the reader trims", "[Desktop Entry]\n\xc2\xa0Hidden=false\n", hide, QByteArray("[Desktop Entry]\nHidden=true\n")},
        {"not an entry", "[Other]\nName=A\n", hide, std::nullopt},
        {"empty", "", hide, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgAutostart::edited(c.text, c.edit), c.expected) << c.name;
}

TEST(XdgAutostart, RefusesWhatItCannotReadOrWriteAndTouchesNothingElse)
{
    Fixture f;
    // 2 << 20 is 2,097,152, so one comment line of 2 MiB makes the file too large, while its
    // syntax stays valid.
    f.write(f.system, QStringLiteral("big.desktop"), "[Desktop Entry]\nExec=a\n#" + QByteArray(2 << 20, 'x') + '\n');
    f.write(f.system, QStringLiteral("ok.desktop"), "[Desktop Entry]\nExec=a\n");
    QDir().mkpath(f.user);
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.user + QStringLiteral("/pipe.desktop")).constData(), 0644), 0);
    f.write(f.system, QStringLiteral("pipe.desktop"), "[Desktop Entry]\nExec=a\n");

    int error = 0;
    // Too big to be an entry: listed by name, nothing written.
    EXPECT_FALSE(f.autostart.setEnabled(QStringLiteral("big.desktop"), false, &error));
    EXPECT_EQ(error, EFBIG);
    // A FIFO where the user's copy would be is no file: the system entry stays as it is.
    EXPECT_TRUE(f.autostart.entry(QStringLiteral("pipe.desktop"))->userPath.isEmpty());
    for (const char* id : {"missing.desktop", "../x.desktop", "a/b.desktop", ".desktop", "x.txt"}) {
        // Cleared each round, or the EFBIG from above would satisfy the check below.
        error = 0;
        EXPECT_FALSE(f.autostart.setEnabled(QString::fromLatin1(id), false, &error)) << id;
        EXPECT_NE(error, 0) << id;
    }
    // QDir::System is needed for the FIFO to be listed at all. Finding it alone shows that none of
    // the refused calls left a file.
    EXPECT_EQ(QDir(f.user).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("pipe.desktop")});

    // A user folder that cannot be made: the errno comes back, nothing else changes.
    Fixture blocked;
    // The user folder would be home/.config/autostart. With .config a plain file, creating a
    // folder below it fails with ENOTDIR.
    blocked.write(blocked.dir.path() + QStringLiteral("/home"), QStringLiteral(".config"), "a file, not a folder");
    blocked.write(blocked.system, QStringLiteral("ok.desktop"), "[Desktop Entry]\nExec=a\n");
    error = 0;
    EXPECT_FALSE(blocked.autostart.setEnabled(QStringLiteral("ok.desktop"), false, &error));
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_FALSE(blocked.autostart.entry(QStringLiteral("ok.desktop"))->hidden());
}

TEST(XdgAutostart, UserFilesAreWrittenWholeAndRemovedIdempotently)
{
    Fixture f;
    const QString id = QStringLiteral("mine.desktop");
    // The user folder does not exist yet, so the write has to create it.
    ASSERT_TRUE(f.autostart.writeUserFile(id, "[Desktop Entry]\nExec=a\n"));
    EXPECT_EQ(Fixture::read(f.autostart.userFilePath(id)), QByteArray("[Desktop Entry]\nExec=a\n"));
    ASSERT_TRUE(f.autostart.writeUserFile(id, "[Desktop Entry]\nExec=b\n"));
    EXPECT_EQ(Fixture::read(f.autostart.userFilePath(id)), QByteArray("[Desktop Entry]\nExec=b\n"));
    // No temporary files left beside it.
    EXPECT_EQ(QDir(f.user).entryList(QDir::Files | QDir::Hidden), QStringList{id});
    EXPECT_TRUE(f.autostart.removeUserFile(id));
    EXPECT_FALSE(QFile::exists(f.autostart.userFilePath(id)));
    // Removing what is already gone counts as success, so callers need not check first.
    EXPECT_TRUE(f.autostart.removeUserFile(id));
    int error = 0;
    // The id is refused, not joined to the folder: the path would otherwise be
    // home/.config/escape.desktop, one level above the autostart folder.
    EXPECT_FALSE(f.autostart.writeUserFile(QStringLiteral("../escape.desktop"), "x", &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(QFile::exists(f.dir.path() + QStringLiteral("/home/.config/escape.desktop")));
}

// Switching rewrites the user's entry through a new file: a private entry stays private (it
// came back 0644, readable by others), and a new one gets the usual 0644.
TEST(XdgAutostart, RewritingAUserEntryKeepsItsPermissions)
{
    // The mode of a new file depends on the process's umask: 0666 with 022 masked out is 0644, but
    // with 077 it would be 0600. Setting it here makes the last check independent of the caller's
    // shell; the old mask is put back at the end.
    const mode_t umaskBefore = ::umask(022);
    Fixture f;
    // On failure it returns 07777, which equals neither mode expected below, so a missing file
    // cannot pass.
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
    };
    // There is no system file of this name, so switching on edits the entry instead of removing
    // it, and its mode can be checked again.
    const QString mine = f.write(f.user, QStringLiteral("sync-client.desktop"), kSync);
    ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0600), 0);
    int error = 0;
    ASSERT_TRUE(f.autostart.setEnabled(QStringLiteral("sync-client.desktop"), false, &error)) << error;
    EXPECT_TRUE(f.autostart.entry(QStringLiteral("sync-client.desktop"))->hidden());
    EXPECT_EQ(modeOf(mine), mode_t(0600));
    ASSERT_TRUE(f.autostart.setEnabled(QStringLiteral("sync-client.desktop"), true, &error)) << error;
    EXPECT_EQ(modeOf(mine), mode_t(0600));

    // Switching a system entry off writes the user's copy anew.
    f.write(f.system, QStringLiteral("ok.desktop"), "[Desktop Entry]\nType=Application\nName=Ok\nExec=ok\n");
    ASSERT_TRUE(f.autostart.setEnabled(QStringLiteral("ok.desktop"), false, &error)) << error;
    EXPECT_EQ(modeOf(f.autostart.userFilePath(QStringLiteral("ok.desktop"))), mode_t(0644));
    ::umask(umaskBefore);
}

// An app is usually started at login through a link from the autostart folder to its launcher.
// Switching it off writes an entry of its own in place of the link; the launcher, which the
// applications menu reads, stays as it was. Switching it on again edits that entry alone.
TEST(XdgAutostart, SwitchingALinkedEntryReplacesTheLinkAndLeavesTheLauncher)
{
    Fixture f;
    const QString applications = f.dir.path() + QStringLiteral("/home/.local/share/applications");
    const QString launcher = f.write(applications, QStringLiteral("sync-client.desktop"), kSync);
    QDir().mkpath(f.user);
    const QString entry = f.user + QStringLiteral("/sync-client.desktop");
    ASSERT_TRUE(QFile::link(launcher, entry));
    // lstat looks at the link itself; stat would follow it and report the launcher's regular file.
    const auto isLink = [&] {
        struct stat st {};
        return ::lstat(QFile::encodeName(entry).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    };

    int error = 0;
    ASSERT_TRUE(f.autostart.setEnabled(QStringLiteral("sync-client.desktop"), false, &error)) << error;
    // Writing through the link would have put Hidden=true into the launcher, and the app could
    // vanish from the menu.
    EXPECT_EQ(Fixture::read(launcher), kSync);
    EXPECT_FALSE(isLink());
    EXPECT_TRUE(f.autostart.entry(QStringLiteral("sync-client.desktop"))->hidden());
    EXPECT_TRUE(Fixture::read(entry).contains("Exec=/opt/sync/bin/sync-client --background\n"));

    ASSERT_TRUE(f.autostart.setEnabled(QStringLiteral("sync-client.desktop"), true, &error)) << error;
    // No system file has this id, so the entry is kept and just loses its Hidden line.
    EXPECT_FALSE(f.autostart.entry(QStringLiteral("sync-client.desktop"))->hidden());
    EXPECT_EQ(Fixture::read(launcher), kSync);
    EXPECT_EQ(QDir(applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("sync-client.desktop")});
}
