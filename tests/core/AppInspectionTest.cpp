// Bundle inspection on hand-built headers and on real Mach-O files made with clang and lipo.
#include "core/AppInspection.h"
#include "core/PropertyList.h"

#include "TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace hl;

namespace {

// Writes the most significant byte first by shifting 24, 16, 8 and 0 bits, so 0xCAFEBABE becomes
// CA FE BA BE. Universal headers are stored in this order whatever processor they describe. The
// unsigned parameter keeps the right shift free of sign bits.
QByteArray be32(std::uint32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

// The mirror of be32: the lowest byte goes first, so 0xFEEDFACF becomes CF FA ED FE. Those are the
// same leading bytes that the "seven bytes" case spells out by hand.
QByteArray le32(std::uint32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// Mach-O CPU types: the 0x01000000 bit marks a 64-bit ABI on top of the base type, 12 for ARM and
// 7 for x86. The tests use plain 12 and 7 for the 32-bit variants, so dropping the high bit
// changes the expected label.
constexpr std::uint32_t arm64 = 0x0100000C;
constexpr std::uint32_t x86_64 = 0x01000007;

// A universal header; each entry is (cpu type, subtype) and the rest of the entry is zero.
QByteArray fat(const QList<std::pair<std::uint32_t, std::uint32_t>>& entries, bool wide = false, int announced = -1)
{
    // A negative announced count means the true number of entries. Any other value is written as
    // it is, which lets a header claim 17 entries while holding one.
    QByteArray d = be32(wide ? 0xCAFEBABF : 0xCAFEBABE) + be32(announced < 0 ? std::uint32_t(entries.size()) : std::uint32_t(announced));
    for (const auto& [cpu, sub] : entries) {
        d += be32(cpu) + be32(sub);
        // Zeros stand for the offset, size and alignment of the slice. An entry is thus 8 + 12 =
        // 20 bytes, or 8 + 24 = 32 bytes in the wide form, whose offset and size take 64 bits each
        // and which ends in a reserved word.
        d += QByteArray(wide ? 24 : 12, 0);
    }
    return d;
}

// A thin little-endian header followed by the given load commands (cmd, size).
QByteArray thin(std::uint32_t cpu, bool wide = true, const QList<std::uint32_t>& commands = {})
{
    QByteArray cmds;
    // Each command takes 16 bytes: its number, its own size of 16 and 8 bytes of zero body. The
    // declared size has to match what is written, because a reader steps from one command to the
    // next by it.
    for (std::uint32_t c : commands)
        cmds += le32(c) + le32(16) + QByteArray(8, 0);
    // Field order is fixed by the format: magic, CPU type, subtype, file type (2 is an
    // executable), number of commands, their total size in bytes, flags. Count and size are taken
    // from the real list, so the header agrees with what follows unless a test cuts the result.
    QByteArray d = le32(wide ? 0xFEEDFACF : 0xFEEDFACE) + le32(cpu) + le32(0) + le32(2) + le32(std::uint32_t(commands.size()))
        + le32(std::uint32_t(cmds.size())) + le32(0);
    // The 64-bit header has one more reserved word, 32 bytes instead of 28. Without it the load
    // commands would start four bytes too early for the magic that was written.
    if (wide)
        d += le32(0);
    return d + cmds;
}

// An ELF identification and header up to e_machine, then zeros: class 1 or 2, data 1 (little)
// or 2 (big endian).
QByteArray elf(char elfClass, char data, std::uint16_t machine)
{
    // The literal is split after \x7F because E is a hex digit and would otherwise be taken into
    // the escape. The pieces add up to the 16 identification bytes: 4 magic, class, data, version
    // and 9 of padding.
    QByteArray d = QByteArray("\x7F" "ELF", 4) + elfClass + data + QByteArray("\x01", 1) + QByteArray(9, 0);
    d += QByteArray(2, 0);  // e_type
    const char low = char(machine & 0xff);
    const char high = char(machine >> 8);
    // The machine number sits at offset 18 in the byte order the header itself declares. For
    // s390x, 22 is written as 00 16 with data 2; with data 1 it would be 16 00.
    d += data == 1 ? QByteArray(1, low) + QByteArray(1, high) : QByteArray(1, high) + QByteArray(1, low);
    // Pads the 20 bytes so far to 64, the size of a 64-bit ELF header.
    return d + QByteArray(44, 0);
}

// Creates the parent folders, replaces old content and hands the path back so that calls can be
// nested. The file is closed when f goes out of scope, so the data is on disk before the caller
// uses the path.
QString writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return path;
}

// A bundle with an Info.plist (binary or XML) and an executable.
QString makeBundle(const test::TestHome& home, const QString& name, const QVariantMap& info, bool binary,
                   const QByteArray& executable = {})
{
    const QString bundle = home.mkdir(name + QStringLiteral(".app/Contents/MacOS"));
    const QString root = home.file(name + QStringLiteral(".app"));
    writeFile(root + QStringLiteral("/Contents/Info.plist"), binary ? PropertyList::toBinary(info) : PropertyList::toXml(info));
    // The program file is made only when the plist names it with a string and the caller passed
    // data. The default argument is a null array, which means no file; an empty but non-null array
    // would still create an empty one.
    if (info.value(QStringLiteral("CFBundleExecutable")).typeId() == QMetaType::QString && !executable.isNull())
        writeFile(bundle + u'/' + info.value(QStringLiteral("CFBundleExecutable")).toString(), executable);
    return root;
}

// Searches PATH and gives an empty string when the program is not installed, which the tests use
// to skip instead of fail.
QString tool(const char* name) { return QStandardPaths::findExecutable(QLatin1String(name)); }

// True only for a program that started, ended by itself within 60 seconds and returned 0. Its
// error output is printed otherwise, and out is left untouched on failure.
bool run(const QString& program, const QStringList& arguments, QString* out = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    return true;
}

}  // namespace

TEST(AppInspection, ArchitecturesFromHandBuiltHeaders)
{
    test::TestHome home;
    QByteArray truncatedSecond = fat({{x86_64, 3}, {arm64, 0}});
    // Keeps the 8-byte header, the first 20-byte entry and 2 bytes of the second, 30 in total. The
    // complete x86-64 entry must still be reported and the partial arm64 one dropped.
    truncatedSecond.truncate(8 + 20 + 2);
    // Labels are expected in file order and without repeats, so two arm64 subtypes give one "Apple
    // Silicon". A count of 17 yields nothing even though the first entry is good. A Java class
    // file shares the magic 0xCAFEBABE, and its version word 0x34 would read as 52 entries. The
    // shortened ELF keeps 19 bytes, which ends halfway through the machine number at offsets 18
    // and 19.
    const struct {
        const char* name;
        QByteArray data;
        QStringList expected;
    } cases[] = {
        {"universal x86-64 then arm64", fat({{x86_64, 3}, {arm64, 0}}), {QStringLiteral("Intel"), QStringLiteral("Apple Silicon")}},
        {"two arm64 subtypes", fat({{arm64, 0}, {arm64, 2}}), {QStringLiteral("Apple Silicon")}},
        {"64-bit universal entries", fat({{arm64, 0}, {7, 3}, {12, 9}}, true), {QStringLiteral("Apple Silicon"), QStringLiteral("Intel 32-bit"), QStringLiteral("ARM")}},
        {"unknown types skipped", fat({{18, 0}, {x86_64, 3}}), {QStringLiteral("Intel")}},
        {"17 entries announced", fat({{arm64, 0}}, false, 17), {}},
        {"entry cut off by the end", truncatedSecond, {QStringLiteral("Intel")}},
        {"thin arm64", thin(arm64), {QStringLiteral("Apple Silicon")}},
        {"thin 32-bit x86", thin(7, false), {QStringLiteral("Intel 32-bit")}},
        {"thin PowerPC", thin(18, false), {}},
        {"thin big-endian header", be32(0xFEEDFACF) + be32(x86_64) + QByteArray(24, 0), {}},
        {"seven bytes", QByteArray("\xCF\xFA\xED\xFE\x0C\x00\x00", 7), {}},
        {"empty", QByteArray(""), {}},
        {"ELF of no known processor", elf(2, 1, 0), {}},
        {"ELF x86-64", elf(2, 1, 62), {QStringLiteral("x86-64")}},
        {"ELF aarch64", elf(2, 1, 183), {QStringLiteral("aarch64")}},
        {"ELF 32-bit ARM", elf(1, 1, 40), {QStringLiteral("ARM")}},
        {"ELF big-endian s390x", elf(2, 2, 22), {QStringLiteral("s390x")}},
        {"ELF of an unknown class", elf(3, 1, 62), {}},
        {"ELF cut before its machine", elf(2, 1, 62).left(19), {}},
        {"Java class file", be32(0xCAFEBABE) + be32(0x00000034) + QByteArray(32, 0), {}},
    };
    for (const auto& c : cases) {
        // The case name doubles as the file name, so names must be unique and free of slashes.
        const QString path = writeFile(home.file(QStringLiteral("bin/") + QLatin1String(c.name)), c.data);
        EXPECT_EQ(AppInspection::architecturesOf(path), c.expected) << c.name;
    }
    EXPECT_TRUE(AppInspection::architecturesOf(home.file(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(AppInspection::architecturesOf(home.path()).isEmpty());
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // The call must come back with an empty list instead of hanging the test.
    const QString fifo = home.file(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(AppInspection::architecturesOf(fifo).isEmpty());
}

TEST(AppInspection, SigningStatusFromLoadCommands)
{
    test::TestHome home;
    // Command 0x1D is the code signature, and the first two cases differ in nothing else. A
    // signature that is present gives Unavailable, not Valid. Unsigned requires a command list
    // that can be read to its end: the cut case keeps 40 of 64 bytes, the 32-byte header and half
    // of the first command, and so gives Unavailable.
    const struct {
        const char* name;
        QByteArray data;
        AppSigningStatus expected;
    } cases[] = {
        {"thin without signature", thin(arm64, true, {0x19, 0x2}), AppSigningStatus::Unsigned},
        {"thin with signature", thin(arm64, true, {0x19, 0x1D}), AppSigningStatus::Unavailable},
        {"32-bit thin without signature", thin(7, false, {0x1}), AppSigningStatus::Unsigned},
        {"load commands cut off", thin(arm64, true, {0x19, 0x2}).left(40), AppSigningStatus::Unavailable},
        {"not Mach-O", QByteArray("#!/bin/sh\necho hi\n"), AppSigningStatus::Unavailable},
        {"universal pointing past the end", fat({{arm64, 0}}) + QByteArray(4, 0), AppSigningStatus::Unavailable},
        {"empty", QByteArray(""), AppSigningStatus::Unavailable},
    };
    for (const auto& c : cases) {
        const QString path = writeFile(home.file(QStringLiteral("code/") + QLatin1String(c.name)), c.data);
        const auto info = AppInspection::signingInfo(path);
        EXPECT_EQ(info.status, c.expected) << c.name;
        // Team and signer stay empty in each case, including the one that carries a signature
        // command.
        EXPECT_FALSE(info.teamIdentifier.has_value());
        EXPECT_FALSE(info.signer.has_value());
    }
}

TEST(AppInspection, RealUniversalExecutableFromClangAndLipo)
{
    const QString clang = tool("clang");
    const QString lipo = tool("llvm-lipo-14");
    const QString objdump = tool("llvm-objdump-14");
    if (clang.isEmpty() || lipo.isEmpty() || objdump.isEmpty())
        GTEST_SKIP() << "clang, llvm-lipo-14 or llvm-objdump-14 missing (scripts/setup.sh installs them)";
    test::TestHome home;
    const QString source = writeFile(home.file(QStringLiteral("src/main.c")), "int main(void) { return 0; }\n");
    // No macOS SDK here: the programs link without the system library, with lld as linker.
    QStringList built;
    // The order matters later: built.at(0) is the x86-64 program and built.at(1) the arm64 one.
    for (const char* target : {"x86_64", "arm64"}) {
        const QString out = home.file(QStringLiteral("src/") + QLatin1String(target));
        // Without the standard library there is no startup code, so the entry point is named
        // explicitly. Mach-O puts an underscore before C names, hence _main for main.
        ASSERT_TRUE(run(clang, {QStringLiteral("-target"), QLatin1String(target) + QStringLiteral("-apple-macos11"),
                                QStringLiteral("-fuse-ld=lld"), QStringLiteral("-nostdlib"), QStringLiteral("-Wl,-e,_main"),
                                source, QStringLiteral("-o"), out}));
        built << out;
    }
    const QString bundle = home.mkdir(QStringLiteral("Tool.app/Contents/MacOS"));
    const QString universal = bundle + QStringLiteral("/Tool");
    ASSERT_TRUE(run(lipo, {QStringLiteral("-create"), built.at(0), built.at(1), QStringLiteral("-output"), universal}));

    // lipo's own account of the slices, in file order, is the reference.
    QString archs;
    ASSERT_TRUE(run(lipo, {QStringLiteral("-archs"), universal}, &archs));
    QStringList expected;
    // simplified() removes the newline at the end of the tool's output. Left in place it would
    // make the last name "arm64\n", which fails the comparison and would be counted as Intel.
    for (const QString& arch : archs.simplified().split(u' ', Qt::SkipEmptyParts))
        expected << (arch == QLatin1String("arm64") ? QStringLiteral("Apple Silicon") : QStringLiteral("Intel"));
    ASSERT_EQ(expected.size(), 2) << archs.toStdString();
    EXPECT_EQ(AppInspection::architecturesOf(universal), expected);
    EXPECT_EQ(AppInspection::architecturesOf(built.at(0)), QStringList{QStringLiteral("Intel")});
    EXPECT_EQ(AppInspection::architecturesOf(built.at(1)), QStringList{QStringLiteral("Apple Silicon")});

    // lld signs arm64 output ad hoc and leaves x86-64 unsigned; objdump says which carries one.
    for (const QString& file : built) {
        QString headers;
        ASSERT_TRUE(run(objdump, {QStringLiteral("--macho"), QStringLiteral("--private-headers"), file}, &headers));
        // The expectation comes from what the file really contains, not from its processor, so the
        // check holds whichever outputs the linker chose to sign.
        const bool signedByLinker = headers.contains(QLatin1String("LC_CODE_SIGNATURE"));
        EXPECT_EQ(AppInspection::signingInfo(file).status,
                  signedByLinker ? AppSigningStatus::Unavailable : AppSigningStatus::Unsigned) << file.toStdString();
    }

    const QVariantMap info{{QStringLiteral("CFBundleExecutable"), QStringLiteral("Tool")},
                           {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.tool")},
                           {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")}};
    writeFile(home.file(QStringLiteral("Tool.app/Contents/Info.plist")), PropertyList::toBinary(info));
    // The path is given with a trailing slash on purpose: the bundleURL checked next has to come
    // back without it.
    const AppInspection inspection = AppInspection::inspect(home.file(QStringLiteral("Tool.app/")));
    EXPECT_EQ(inspection.bundleURL, home.file(QStringLiteral("Tool.app")));
    EXPECT_EQ(inspection.executableURL, universal);
    EXPECT_EQ(inspection.bundleIdentifier, QStringLiteral("com.example.tool"));
    EXPECT_EQ(inspection.version, QStringLiteral("2.1"));
    EXPECT_EQ(inspection.architectures, expected);
    // The universal file includes the signed arm64 slice, and that is enough to keep the whole
    // file from being reported as Unsigned.
    EXPECT_EQ(inspection.signingStatus, AppSigningStatus::Unavailable);
}

TEST(AppInspection, RealElfProgramsOfTwoProcessors)
{
    // This machine's own program inside a bundle, as the running-application fixtures have it.
    test::TestHome home;
    const QVariantMap info{{QStringLiteral("CFBundleExecutable"), QStringLiteral("sleeper")},
                           {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.sleeper")}};
    QFile sleep(QStringLiteral("/bin/sleep"));
    ASSERT_TRUE(sleep.open(QIODevice::ReadOnly));
    const QString bundle = makeBundle(home, QStringLiteral("Sleeper"), info, false, sleep.readAll());
    const QString machine = QSysInfo::currentCpuArchitecture();
    // Qt and the inspection name processors differently: x86_64 becomes "x86-64" and arm64 becomes
    // "aarch64". On other machines the string stays empty and the architecture check is left out,
    // while the signing check below still runs.
    const QString expected = machine == QLatin1String("x86_64") ? QStringLiteral("x86-64")
        : machine == QLatin1String("arm64")                   ? QStringLiteral("aarch64")
                                                                : QString();
    if (!expected.isEmpty()) {
        EXPECT_EQ(AppInspection::inspect(bundle).architectures, QStringList{expected});
    }
    // An ELF program has no Mach-O load commands to look through, so its status is Unavailable and
    // not Unsigned.
    EXPECT_EQ(AppInspection::inspect(bundle).signingStatus, AppSigningStatus::Unavailable);

    // Objects the compiler makes for both processors.
    const QString clang = tool("clang");
    // Skipping here comes after the checks on the machine's own program, so those have already
    // counted.
    if (clang.isEmpty())
        GTEST_SKIP() << "clang missing (scripts/setup.sh installs it)";
    const QString source = writeFile(home.file(QStringLiteral("src/f.c")), "int f(void) { return 1; }\n");
    const std::pair<const char*, const char*> targets[] = {{"x86_64-linux-gnu", "x86-64"}, {"aarch64-linux-gnu", "aarch64"}};
    for (const auto& [target, label] : targets) {
        const QString out = home.file(QStringLiteral("src/") + QLatin1String(target) + QStringLiteral(".o"));
        // Compiling with -c stops before linking, so no linker or system library for the foreign
        // processor is needed. The object file carries the same machine number in its header as a
        // finished program would.
        ASSERT_TRUE(run(clang, {QStringLiteral("--target=") + QLatin1String(target), QStringLiteral("-c"), source,
                                QStringLiteral("-o"), out}));
        EXPECT_EQ(AppInspection::architecturesOf(out), QStringList{QLatin1String(label)}) << target;
    }
}

TEST(AppInspection, BinaryAndXmlInfoPlistGiveTheSameMetadata)
{
    test::TestHome home;
    const QVariantMap info{{QStringLiteral("CFBundleExecutable"), QStringLiteral("Editor")},
                           {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.editor")},
                           {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("3.0.1")},
                           {QStringLiteral("CFBundleVersion"), QStringLiteral("301")}};
    // Both bundles get the same dictionary and the same executable bytes, so a difference in the
    // results can come only from the plist encoding.
    const QString xml = makeBundle(home, QStringLiteral("Xml"), info, false, thin(x86_64, true, {0x19}));
    const QString bin = makeBundle(home, QStringLiteral("Bin"), info, true, thin(x86_64, true, {0x19}));
    const auto a = AppInspection::inspect(xml);
    const auto b = AppInspection::inspect(bin);
    EXPECT_EQ(a.bundleIdentifier, QStringLiteral("com.example.editor"));
    // The dictionary also holds CFBundleVersion 301; the short version string must win over it.
    EXPECT_EQ(a.version, QStringLiteral("3.0.1"));
    EXPECT_EQ(a.architectures, QStringList{QStringLiteral("Intel")});
    EXPECT_EQ(a.signingStatus, AppSigningStatus::Unsigned);
    EXPECT_EQ(a.bundleIdentifier, b.bundleIdentifier);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.architectures, b.architectures);
    EXPECT_EQ(a.signingStatus, b.signingStatus);
    // The paths are checked separately because each bundle has its own root, so they can't be
    // compared with each other like the fields above.
    EXPECT_EQ(a.executableURL, xml + QStringLiteral("/Contents/MacOS/Editor"));
    EXPECT_EQ(b.executableURL, bin + QStringLiteral("/Contents/MacOS/Editor"));
}

TEST(AppInspection, MetadataRulesAndFallbacks)
{
    test::TestHome home;
    const QString exe = QStringLiteral("CFBundleExecutable");
    // The version is the short version string, or CFBundleVersion when the first is absent or not
    // a string: the number 7 beside "42" gives "42". With neither, the metadata is still valid and
    // the version is empty. The executable must be a plain file name, so a slash, ".", "..", an
    // empty string or a number refuses the whole metadata.
    const struct {
        const char* name;
        // A QVariant and not a map, because the last case puts an array at the top level.
        QVariant info;
        bool expectMetadata;
        std::optional<QString> version;
    } cases[] = {
        {"plain", QVariantMap{{exe, QStringLiteral("App")}, {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")}}, true, QStringLiteral("1.0")},
        {"build number only", QVariantMap{{exe, QStringLiteral("App")}, {QStringLiteral("CFBundleVersion"), QStringLiteral("42")}}, true, QStringLiteral("42")},
        {"short version is a number", QVariantMap{{exe, QStringLiteral("App")}, {QStringLiteral("CFBundleShortVersionString"), 7}, {QStringLiteral("CFBundleVersion"), QStringLiteral("42")}}, true, QStringLiteral("42")},
        {"no version", QVariantMap{{exe, QStringLiteral("App")}}, true, std::nullopt},
        {"climbs out", QVariantMap{{exe, QStringLiteral("../App")}}, false, std::nullopt},
        {"holds a slash", QVariantMap{{exe, QStringLiteral("MacOS/App")}}, false, std::nullopt},
        {"dot", QVariantMap{{exe, QStringLiteral(".")}}, false, std::nullopt},
        {"dot dot", QVariantMap{{exe, QStringLiteral("..")}}, false, std::nullopt},
        {"empty name", QVariantMap{{exe, QString()}}, false, std::nullopt},
        {"name is a number", QVariantMap{{exe, 5}}, false, std::nullopt},
        {"top level is an array", QVariantList{QStringLiteral("App")}, false, std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Here root is the MacOS folder, not the bundle. The running number gives each case a
        // bundle of its own: c0.app, c1.app and so on.
        const QString root = home.mkdir(QStringLiteral("c%1.app/Contents/MacOS").arg(index++));
        // A readable arm64 program named App is in place in each case, so the plist is the only
        // thing that varies.
        writeFile(root + QStringLiteral("/App"), thin(arm64));
        writeFile(root + QStringLiteral("/../Info.plist"), PropertyList::toXml(c.info));
        // Two steps up from Contents/MacOS is the bundle itself; cleanPath resolves the dots,
        // giving a path that ends in c0.app for the first case.
        const QString bundle = QDir::cleanPath(root + QStringLiteral("/../.."));
        const auto metadata = AppInspection::bundleMetadata(bundle);
        EXPECT_EQ(metadata.has_value(), c.expectMetadata) << c.name;
        // Guards the access to the optional: a missing result is reported by the expectation above
        // without being dereferenced.
        if (metadata) {
            EXPECT_EQ(metadata->version, c.version) << c.name;
        }
        const auto inspection = AppInspection::inspect(bundle);
        // inspect() still returns an object when the metadata is refused, but with no executable,
        // no architectures and an Unavailable signature.
        if (!c.expectMetadata) {
            EXPECT_EQ(inspection.signingStatus, AppSigningStatus::Unavailable) << c.name;
            EXPECT_TRUE(inspection.architectures.isEmpty()) << c.name;
            EXPECT_FALSE(inspection.executableURL.has_value()) << c.name;
        }
    }
    // No Info.plist; an executable name that is a folder or is missing.
    EXPECT_FALSE(AppInspection::bundleMetadata(home.mkdir(QStringLiteral("Bare.app/Contents"))));
    // Puts a folder where the plist's executable name points; existing under that name is not
    // enough, it has to be a file.
    home.mkdir(QStringLiteral("Dir.app/Contents/MacOS/App"));
    writeFile(home.file(QStringLiteral("Dir.app/Contents/Info.plist")), PropertyList::toXml(QVariantMap{{exe, QStringLiteral("App")}}));
    EXPECT_FALSE(AppInspection::bundleMetadata(home.file(QStringLiteral("Dir.app"))));
    // writeFile creates only Contents here, so the named MacOS/App does not exist.
    writeFile(home.file(QStringLiteral("Gone.app/Contents/Info.plist")), PropertyList::toXml(QVariantMap{{exe, QStringLiteral("App")}}));
    EXPECT_FALSE(AppInspection::bundleMetadata(home.file(QStringLiteral("Gone.app"))));
    // The path given as the bundle is itself a file, so there is nothing to look up beneath it.
    EXPECT_FALSE(AppInspection::bundleMetadata(home.file(QStringLiteral("Gone.app/Contents/Info.plist"))));
}

TEST(AppInspection, HostileInfoPlistsFailFastWithoutBlocking)
{
    test::TestHome home;
    const QByteArray good = PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleExecutable"), QStringLiteral("App")}});
    // Makes a bundle with a readable executable but no Info.plist. Each case then adds its own bad
    // plist, so a refusal can't be blamed on a missing program.
    auto bundle = [&](const QString& name) {
        home.mkdir(name + QStringLiteral(".app/Contents/MacOS"));
        writeFile(home.file(name + QStringLiteral(".app/Contents/MacOS/App")), thin(arm64));
        return home.file(name + QStringLiteral(".app"));
    };
    const QString fifo = bundle(QStringLiteral("Fifo"));
    // A FIFO without a writer: an ordinary blocking open would wait here forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo + QStringLiteral("/Contents/Info.plist")).constData(), 0600), 0);
    const QString link = bundle(QStringLiteral("Link"));
    writeFile(home.file(QStringLiteral("elsewhere.plist")), good);
    // The link leads to a well-formed plist outside the bundle, so it is the link that must be
    // refused, not the content.
    ASSERT_EQ(::symlink(QFile::encodeName(home.file(QStringLiteral("elsewhere.plist"))).constData(),
                        QFile::encodeName(link + QStringLiteral("/Contents/Info.plist")).constData()), 0);
    const QString huge = bundle(QStringLiteral("Huge"));
    {
        QFile f(huge + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(good);
        // Grows the file to 50 MiB after the valid plist; the added part reads as zeros. The
        // enclosing block closes the file before it is inspected.
        f.resize(50 * 1024 * 1024);
    }
    const QString zero = bundle(QStringLiteral("Zero"));
    writeFile(zero + QStringLiteral("/Contents/Info.plist"), QByteArray());
    const QString garbage = bundle(QStringLiteral("Garbage"));
    // The length of 11 is the 8-byte binary plist magic plus three stray bytes, far too short for
    // the 32-byte trailer that the format ends with.
    writeFile(garbage + QStringLiteral("/Contents/Info.plist"), QByteArray("bplist00\xff\xff\xff", 11));

    QElapsedTimer timer;
    // Started after the files are prepared, so the time covers the inspections alone.
    timer.start();
    for (const QString& b : {fifo, link, huge, zero, garbage}) {
        const auto inspection = AppInspection::inspect(b);
        EXPECT_FALSE(inspection.executableURL.has_value()) << b.toStdString();
        EXPECT_EQ(inspection.signingStatus, AppSigningStatus::Unavailable) << b.toStdString();
    }
    // Five seconds for the five inspections together. The limit is wide enough for a slow machine
    // and still shows a reader that labours through the bad input.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(AppSigningStatus, TextsRoundTrip)
{
    // The parser returns an optional, and an empty optional never equals a status. A text that is
    // not recognised therefore fails here just as a wrong one does.
    for (const auto status : {AppSigningStatus::Valid, AppSigningStatus::Invalid, AppSigningStatus::Unsigned,
                              AppSigningStatus::Unavailable})
        EXPECT_EQ(signingStatusFromText(signingStatusText(status)), status);
    // The round trip alone would pass with any distinct texts, so two of the exact words are
    // pinned as well.
    EXPECT_EQ(signingStatusText(AppSigningStatus::Unavailable), QStringLiteral("无法确认"));
    EXPECT_EQ(signingStatusText(AppSigningStatus::Unsigned), QStringLiteral("未签名"));
    // The English name is not an accepted text; unknown input gives an empty result instead of a
    // default status.
    EXPECT_FALSE(signingStatusFromText(QStringLiteral("valid")).has_value());
}
