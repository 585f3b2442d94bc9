// The desktop-entry reader: what counts as an entry, groups and keys, locale variants, value
// types, and the Exec command line split and filled.
#include "platform/DesktopEntry.h"

#include "TestHome.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace hl;
using platform::DesktopEntry;

// Each case is parsed from memory and judged by whether parse() gives an entry. Blank lines and
// comments may come before the main group, but neither another group nor a key may.
TEST(DesktopEntry, WhatIsAnEntry)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool entry;
    };
    // The noise case passes its length of 4, because a plain C string would end at the leading
    // zero byte and only repeat the empty case.
    const Case cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\n", true},
        {"comments and blanks first, CRLF lines", "# made by hand\r\n\r\n[Desktop Entry]\r\nName=X\r\n", true},
        {"another group first", "[Desktop Action New]\nName=N\n[Desktop Entry]\nName=X\n", false},
        {"keys before any group", "Name=X\n", false},
        {"empty", "", false},
        {"binary noise", QByteArray("\0\xff[\x01", 4), false},
        {"group line left open", "[Desktop Entry\nName=X\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopEntry::parse(c.text).has_value(), c.entry) << c.name;
}

TEST(DesktopEntry, GroupsKeysAndRepeats)
{
    // The four malformed lines (no equals sign, a blank inside the key, no key, an unclosed locale
    // bracket) are dropped one by one and do not fail the parse. The main group is opened twice
    // around the action group to show that reading resumes in it.
    const auto entry = DesktopEntry::parse("[Desktop Entry]\n"
                                           "Name = Spaced  \n"
                                           "Exec=a\n"
                                           "bad line without equals\n"
                                           "Bad Key=x\n"
                                           "=no key\n"
                                           "Name[de=unclosed\n"
                                           "[Desktop Action New]\n"
                                           "Exec=b\n"
                                           "[Desktop Entry]\n"
                                           "Exec=c\n"
                                           "Icon=ic\n");
    ASSERT_TRUE(entry);
    // A group is listed once, at the place where it first appeared, so the second main group line
    // adds nothing.
    EXPECT_EQ(entry->groups(), (QStringList{QStringLiteral("Desktop Entry"), QStringLiteral("Desktop Action New")}));
    // A repeated group goes on, a repeated key replaces; blanks before the value go, after it stay.
    EXPECT_EQ(entry->keys(), (QStringList{QStringLiteral("Name"), QStringLiteral("Exec"), QStringLiteral("Icon")}));
    EXPECT_EQ(entry->rawValue(QStringLiteral("Name")), QStringLiteral("Spaced  "));
    // Exec was "a" at first and became "c" when the group was resumed. It still keeps its place
    // between Name and Icon in keys().
    EXPECT_EQ(entry->exec(), QStringLiteral("c"));
    // The "b" of the action group is untouched by the later "c", since keys are held per group.
    EXPECT_EQ(entry->string(QStringLiteral("Exec"), QStringLiteral("Desktop Action New")), QStringLiteral("b"));
    EXPECT_FALSE(entry->rawValue(QStringLiteral("Missing")));
    EXPECT_FALSE(entry->rawValue(QStringLiteral("Exec"), QStringLiteral("No Such Group")));
}

TEST(DesktopEntry, ValueTypes)
{
    const auto entry = DesktopEntry::parse("[Desktop Entry]\n"
                                           "Comment=a\\sb\\nc\\td\\\\e\\;f\\q\n"
                                           "NoDisplay=true\n"
                                           "Hidden=True\n"
                                           "Terminal= false\n"
                                           "Categories=Utility;Text\\;Editor;;Dev;\n"
                                           "Empty=\n");
    ASSERT_TRUE(entry);
    // The string escapes resolve; others stay for the value's own type.
    EXPECT_EQ(entry->string(QStringLiteral("Comment")), QStringLiteral("a b\nc\td\\e\\;f\\q"));
    EXPECT_EQ(entry->boolean(QStringLiteral("NoDisplay")), true);
    EXPECT_FALSE(entry->boolean(QStringLiteral("Hidden")));  // only "true" and "false" are booleans
    EXPECT_FALSE(entry->hidden());
    EXPECT_EQ(entry->boolean(QStringLiteral("Terminal")), false);
    // The escaped semicolon stays inside its element, the empty element between the two semicolons
    // is dropped, and the closing semicolon starts no new one. That leaves three elements.
    EXPECT_EQ(entry->stringList(QStringLiteral("Categories")),
              (QStringList{QStringLiteral("Utility"), QStringLiteral("Text;Editor"), QStringLiteral("Dev")}));
    EXPECT_EQ(entry->string(QStringLiteral("Empty")), QString());
    EXPECT_TRUE(entry->stringList(QStringLiteral("Empty")).isEmpty());
}

TEST(DesktopEntry, LocalizedKeysFollowTheMatchingOrder)
{
    // No plain zh key exists on purpose: zh_TW must then fall to the key without a locale and not
    // borrow the zh_CN text.
    const QByteArray all = "[Desktop Entry]\n"
                           "Name=Plain\n"
                           "Name[sr]=sr\n"
                           "Name[sr@latin]=sr@latin\n"
                           "Name[sr_YU]=sr_YU\n"
                           "Name[sr_YU@latin]=sr_YU@latin\n"
                           "Name[zh_CN]=文本编辑器\n";
    const auto entry = DesktopEntry::parse(all);
    ASSERT_TRUE(entry);
    // The encoding part is ignored, so sr_YU.UTF-8@latin finds sr_YU@latin. For sr_CS@latin no key
    // has the country, and the modifier then counts for more than the bare language: sr@latin wins
    // over sr.
    const std::pair<const char*, const char*> cases[] = {
        {"sr_YU.UTF-8@latin", "sr_YU@latin"},
        {"sr_YU", "sr_YU"},
        {"sr_CS@latin", "sr@latin"},
        {"sr_CS", "sr"},
        {"zh_CN", "文本编辑器"},
        {"zh_TW", "Plain"},
        {"C", "Plain"},
        {"", "Plain"},
    };
    for (const auto& [locale, expected] : cases)
        EXPECT_EQ(entry->name(QString::fromUtf8(locale)), QString::fromUtf8(expected)) << locale;
    // Only the locale-less key makes a missing variant fall back.
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nName[de]=D\n")->name(QStringLiteral("fr")));
}

TEST(DesktopEntry, ExecSplitsLikeTheStandardSays)
{
    struct Case {
        const char* name;
        QString exec;  // as read, string escapes resolved
        // No value means the whole line is refused, which differs from a list holding an empty
        // string: a quoted empty argument is a real argument.
        std::optional<QStringList> fields;
    };
    // Blanks separate fields only outside quotes, and two in a row make no empty field. Inside
    // quotes a backslash may stand before a quote, backtick, dollar or backslash; before q, or
    // with nothing behind it, the line is refused. Field codes pass through untouched, to be
    // filled later by expandFieldCodes().
    const Case cases[] = {
        {"plain fields", QStringLiteral("gedit  --new-window %U"),
         QStringList{QStringLiteral("gedit"), QStringLiteral("--new-window"), QStringLiteral("%U")}},
        {"quoted program with blanks", QStringLiteral("\"/opt/My App/run\" -x"),
         QStringList{QStringLiteral("/opt/My App/run"), QStringLiteral("-x")}},
        {"escapes inside quotes", QStringLiteral("prog \"a\\\"b\\`c\\$d\\\\e\""),
         QStringList{QStringLiteral("prog"), QStringLiteral("a\"b`c$d\\e")}},
        {"embedded field code", QStringLiteral("prog --file=%f"), QStringList{QStringLiteral("prog"), QStringLiteral("--file=%f")}},
        {"empty quoted argument", QStringLiteral("prog \"\""), QStringList{QStringLiteral("prog"), QString()}},
        {"unbalanced quote", QStringLiteral("\"/opt/app/run -x"), std::nullopt},
        {"stray escape in quotes", QStringLiteral("prog \"a\\qb\""), std::nullopt},
        {"escape at the very end", QStringLiteral("prog \"a\\"), std::nullopt},
        {"nothing", QStringLiteral("   "), std::nullopt},
        {"empty program", QStringLiteral("\"\" arg"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopEntry::splitExec(c.exec), c.fields) << c.name;

    // The string escapes come first: four backslashes in the file are one in the argument.
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nExec=run \"C:\\\\\\\\dir\" \\s\n");
    // Both steps must have given a value before the next check dereferences them.
    ASSERT_TRUE(entry && entry->exec());
    // The first pass, in exec(), makes two backslashes of the four, and the second, inside the
    // quotes, makes one of the two. The \s at the end becomes a blank in the first pass, so it
    // only separates and adds no third field.
    EXPECT_EQ(DesktopEntry::splitExec(*entry->exec()), (QStringList{QStringLiteral("run"), QStringLiteral("C:\\dir")}));
}

TEST(DesktopEntry, FieldCodesFilledForALaunchWithoutFiles)
{
    // A file code standing alone (%F) and %d take their whole argument with them, while %u inside
    // --open=%u leaves the rest of its argument. %i grows into two arguments, --icon and the name,
    // so eight fields become seven here.
    const QStringList fields{QStringLiteral("app"), QStringLiteral("%F"), QStringLiteral("%i"), QStringLiteral("--title=%c"),
                             QStringLiteral("%k"), QStringLiteral("100%%"), QStringLiteral("%d"), QStringLiteral("--open=%u")};
    EXPECT_EQ(DesktopEntry::expandFieldCodes(fields, QStringLiteral("ed"), QStringLiteral("Editor"), QStringLiteral("/a/e.desktop")),
              (QStringList{QStringLiteral("app"), QStringLiteral("--icon"), QStringLiteral("ed"), QStringLiteral("--title=Editor"),
                           QStringLiteral("/a/e.desktop"), QStringLiteral("100%"), QStringLiteral("--open=")}));
    // Without an icon %i must vanish completely; a lone --icon would take the next argument as its
    // value.
    EXPECT_EQ(DesktopEntry::expandFieldCodes({QStringLiteral("app"), QStringLiteral("%i")}, std::nullopt, QString(), QString()),
              QStringList{QStringLiteral("app")});
}

TEST(DesktopEntry, FileIdAndFileReading)
{
    test::TestHome home;
    // The id is the path below the applications folder with the slash turned into a dash. No such
    // file was written here, so the answer comes from the two paths alone.
    EXPECT_EQ(DesktopEntry::fileId(home.file(QStringLiteral("applications")), home.file(QStringLiteral("applications/kde4/foo.desktop"))),
              QStringLiteral("kde4-foo.desktop"));

    const QString good = home.write(QStringLiteral("good.desktop"), "[Desktop Entry]\nName=G\n");
    EXPECT_EQ(DesktopEntry::readFile(good)->name(QStringLiteral("C")), QStringLiteral("G"));
    // Too big, not a regular file, missing: nothing, and no wait on the FIFO.
    const QString big = home.write(QStringLiteral("big.desktop"),
                                   "[Desktop Entry]\nName=" + QByteArray(DesktopEntry::maxFileBytes, 'x') + "\n");
    EXPECT_FALSE(DesktopEntry::readFile(big));
    const QString fifo = home.file(QStringLiteral("fifo.desktop"));
    // Opening a FIFO for reading normally blocks until a writer comes, and none comes here. A
    // reader without a guard would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(DesktopEntry::readFile(fifo));
    EXPECT_FALSE(DesktopEntry::readFile(home.file(QStringLiteral("missing.desktop"))));
    EXPECT_FALSE(DesktopEntry::readFile(home.path()));
}
