// What an application bundle is: its executable, identifier, version, processor
// architectures and signing state, read from the bundle's own files without running anything.
#include "AppInspection.h"

#include "PosixIO.h"

#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {

// Real Info.plist files are a few kilobytes; anything near this is not one.
constexpr qint64 maxInfoPlistBytes = 8 * 1024 * 1024;
// The universal header with its largest allowed entry table.
constexpr qint64 maxFatHeaderBytes = 8 + 16 * 32;
// Load commands of one slice; real ones stay far below.
constexpr std::uint32_t maxLoadCommandBytes = 4 * 1024 * 1024;
// Must stay in step with maxFatHeaderBytes: 8 + 16 * 32 = 520 bytes hold the header and 16 entries
// of the larger kind.
constexpr std::uint32_t maxFatEntries = 16;

// Universal headers are stored big-endian whatever processors they list, so this is compared with
// a bigEndian32 read.
constexpr std::uint32_t fatMagic = 0xCAFEBABE;
// The variant with 64-bit offsets, whose entries take 32 bytes instead of 20.
constexpr std::uint32_t fatMagic64 = 0xCAFEBABF;
constexpr std::uint32_t loadCommandCodeSignature = 0x1D;

// Owns one descriptor from construction to destruction; copying is deleted because two owners
// would close it twice. A failed open is no error in itself: reads then return nothing.
class File {
public:
    // Opens without blocking on FIFOs; only regular files are kept open.
    File(const QString& path, bool followLinks)
    {
        int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
        // Refuses a link only in the last part of the path; linked folders above it are still
        // followed.
        if (!followLinks)
            flags |= O_NOFOLLOW;
        m_fd = ::open(QFile::encodeName(path).constData(), flags);
        struct stat st {};
        // The type is checked on the open descriptor, not on the path, so the file checked is the
        // one read later.
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            // Marks the file as not open and keeps the destructor from closing the descriptor
            // again.
            m_fd = -1;
        }
        // The size is taken once at opening, and later reads stay within it even if the file
        // grows.
        m_size = m_fd >= 0 ? st.st_size : 0;
    }
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    qint64 size() const { return m_size; }

    // Up to `length` bytes from `offset`; fewer at the end of the file.
    QByteArray read(qint64 offset, qint64 length) const
    {
        if (m_fd < 0 || offset < 0 || offset >= m_size || length <= 0)
            return {};
        // With a size of 100, an offset of 90 and a length of 32, this asks for 10 bytes. A read
        // error gives an empty array just as a bad offset does, so callers compare the length they
        // got.
        return PosixIO::readUpTo(m_fd, qsizetype(std::min(length, m_size - offset)), offset).value_or(QByteArray());
    }

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

// Does no bounds check: the caller must know that four bytes exist from `at`. Each byte is widened
// before the shift, since a promoted int could overflow at 24 bits.
std::uint32_t bigEndian32(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData() + at);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The bytes 07 00 00 01 give 0x01000007. The same bounds rule holds as for bigEndian32.
std::uint32_t littleEndian32(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData() + at);
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// Needs eight bytes from `at`; the more significant half comes first.
std::uint64_t bigEndian64(const QByteArray& d, qsizetype at)
{
    return std::uint64_t(bigEndian32(d, at)) << 32 | bigEndian32(d, at + 4);
}

// In Mach-O CPU types 0x01000000 marks the 64-bit form, so 0x01000007 is the 64-bit partner of 7
// and 0x0100000C that of 12. An unknown type gives an empty text, which callers leave out.
QString architectureLabel(std::uint32_t cpuType)
{
    switch (cpuType) {
    case 0x0100000C: return QStringLiteral("Apple Silicon");
    case 0x01000007: return QStringLiteral("Intel");
    case 7: return QStringLiteral("Intel 32-bit");
    case 12: return QStringLiteral("ARM");
    default: return {};
    }
}

// The processor of an ELF image (e_machine), as the Linux tools name it.
QString elfMachineLabel(std::uint16_t machine, bool wide)
{
    switch (machine) {
    case 3: return QStringLiteral("i386");
    case 8: return QStringLiteral("MIPS");
    case 20: return QStringLiteral("PowerPC");
    case 21: return QStringLiteral("PowerPC64");
    // Both widths share this machine number, so only the ELF class tells them apart.
    case 22: return wide ? QStringLiteral("s390x") : QStringLiteral("s390");
    case 40: return QStringLiteral("ARM");
    case 62: return QStringLiteral("x86-64");
    case 183: return QStringLiteral("aarch64");
    case 243: return QStringLiteral("RISC-V");
    case 258: return QStringLiteral("LoongArch");
    default: return {};
    }
}

// 20 bytes reach to the end of e_machine, so a caller may read offsets 18 and 19 once this is
// true. The literal is split because the E would otherwise be taken as another hex digit of \x7F.
bool isElf(const QByteArray& head)
{
    return head.size() >= 20 && head.startsWith(QByteArrayLiteral("\x7F" "ELF"));
}

// Compares the magic numbers 0xFEEDFACE and 0xFEEDFACF as a little-endian file stores them, lowest
// byte first. Four bytes suffice here, so the caller must check the length itself before reading
// the CPU type after them.
bool isThinLittleEndian(const QByteArray& head)
{
    return head.size() >= 4 && (head.startsWith(QByteArrayLiteral("\xCE\xFA\xED\xFE"))
                                || head.startsWith(QByteArrayLiteral("\xCF\xFA\xED\xFE")));
}

// Where one image starts, counted from the beginning of the file; 0 when the file is not a
// universal one.
struct Slice {
    qint64 offset = 0;
};

// Unknown is kept apart from Absent because only a complete look at an image can show that it has
// no signature.
enum class SignatureState { Absent, Present, Unknown };

// Looks through one Mach-O image's load commands for a code signature.
SignatureState signatureOfImage(const File& file, qint64 offset)
{
    // 32 bytes cover the 64-bit header; a 32-bit one ends after 28, so that is the least accepted.
    const QByteArray header = file.read(offset, 32);
    if (header.size() < 28)
        return SignatureState::Unknown;
    bool little = true;
    bool wide = false;
    // Reading the magic as big-endian shows the byte order: 0xCFFAEDFE is a 64-bit magic stored
    // little-endian, 0xFEEDFACF the same one stored big-endian.
    const std::uint32_t magic = bigEndian32(header, 0);
    if (magic == 0xCEFAEDFE || magic == 0xCFFAEDFE) {
        wide = magic == 0xCFFAEDFE;
    } else if (magic == 0xFEEDFACE || magic == 0xFEEDFACF) {
        little = false;
        wide = magic == 0xFEEDFACF;
    } else {
        return SignatureState::Unknown;
    }
    auto number = [&](const QByteArray& d, qsizetype at) { return little ? littleEndian32(d, at) : bigEndian32(d, at); };
    const std::uint32_t commandCount = number(header, 16);
    const std::uint32_t commandBytes = number(header, 20);
    const qint64 headerSize = wide ? 32 : 28;
    // The length comes from the file, so it is limited before that much is read.
    if (commandBytes > maxLoadCommandBytes)
        return SignatureState::Unknown;
    const QByteArray commands = file.read(offset + headerSize, commandBytes);
    // A shorter result means the command table is cut off, and a signature could have stood in the
    // missing part.
    if (commands.size() != qsizetype(commandBytes))
        return SignatureState::Unknown;
    qsizetype at = 0;
    for (std::uint32_t i = 0; i < commandCount; ++i) {
        // The command number and size take eight bytes and must be present before either is read.
        if (at + 8 > commands.size())
            return SignatureState::Unknown;
        const std::uint32_t command = number(commands, at);
        const std::uint32_t size = number(commands, at + 4);
        // The size counts these eight bytes too. A size of 0 would keep the walk on the same
        // command, and one beyond the remaining bytes would lead out of the table.
        if (size < 8 || qsizetype(size) > commands.size() - at)
            return SignatureState::Unknown;
        // Finding the command is enough; the signature it points to is not examined.
        if (command == loadCommandCodeSignature)
            return SignatureState::Present;
        at += size;
    }
    // Reached only when every announced command has been walked.
    return SignatureState::Absent;
}

}  // namespace

QString signingStatusText(AppSigningStatus status)
{
    switch (status) {
    case AppSigningStatus::Valid: return QStringLiteral("签名有效");
    case AppSigningStatus::Invalid: return QStringLiteral("签名异常");
    case AppSigningStatus::Unsigned: return QStringLiteral("未签名");
    case AppSigningStatus::Unavailable: break;
    }
    // Serves Unavailable and any value outside the enumerators.
    return QStringLiteral("无法确认");
}

// Compares with the output of signingStatusText, so the texts are written in one place only. A new
// status must be added to this list to be found again.
std::optional<AppSigningStatus> signingStatusFromText(const QString& text)
{
    for (const auto status : {AppSigningStatus::Valid, AppSigningStatus::Invalid, AppSigningStatus::Unsigned,
                              AppSigningStatus::Unavailable}) {
        if (signingStatusText(status) == text)
            return status;
    }
    return std::nullopt;
}

// Returns nullopt unless the folder has a readable Info.plist that names an existing executable.
// The identifier and version may be missing without making the bundle invalid.
std::optional<AppInspection::BundleMetadata> AppInspection::bundleMetadata(const QString& bundlePath)
{
    // With /home/u as the current folder, "Apps/../X.app/" becomes /home/u/X.app. The cleaning
    // works on the text alone and resolves no links.
    const QString bundle = QDir::cleanPath(QDir::current().absoluteFilePath(bundlePath));
    if (!QFileInfo(bundle).isDir())
        return std::nullopt;
    // A linked, special or oversized Info.plist is not a bundle's own metadata; reading it
    // could block or point anywhere.
    const File info(bundle + QStringLiteral("/Contents/Info.plist"), false);
    if (!info.isOpen() || info.size() > maxInfoPlistBytes)
        return std::nullopt;
    const QByteArray data = info.read(0, info.size());
    // A short read would hand the parser a truncated list. An empty file passes here and is left
    // to the parser.
    if (data.size() != info.size())
        return std::nullopt;
    const auto parsed = PropertyList::parse(data);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap dict = parsed->toMap();

    const QVariant executable = dict.value(QStringLiteral("CFBundleExecutable"));
    // The type is tested because QVariant would turn a number into a string; a missing key fails
    // here as well.
    if (executable.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString name = executable.toString();
    // The name must be a single path component: a slash or ".." would lead out of Contents/MacOS,
    // and a NUL would end the path early in system calls.
    if (name.isEmpty() || name.contains(u'/') || name.contains(QChar(0)) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return std::nullopt;
    BundleMetadata metadata;
    metadata.executableURL = bundle + QStringLiteral("/Contents/MacOS/") + name;
    const QFileInfo executableInfo(metadata.executableURL);
    // exists() follows links, so a link to a file is accepted and a dangling one is not.
    if (!executableInfo.exists() || executableInfo.isDir())
        return std::nullopt;

    // An empty string in the list is kept as an empty value; only a missing or non-string entry
    // becomes nullopt.
    auto text = [&](const char* key) -> std::optional<QString> {
        const QVariant value = dict.value(QLatin1String(key));
        if (value.typeId() == QMetaType::QString)
            return value.toString();
        return std::nullopt;
    };
    metadata.bundleIdentifier = text("CFBundleIdentifier");
    metadata.version = text("CFBundleShortVersionString");
    // An empty short version counts as present, so it does not bring in this fallback.
    if (!metadata.version)
        metadata.version = text("CFBundleVersion");
    return metadata;
}

// Reports Unsigned only if every slice was read through and holds no signature command. Each
// earlier return hands back the status that a new SigningInfo starts with.
AppInspection::SigningInfo AppInspection::signingInfo(const QString& codePath)
{
    SigningInfo info;
    QString path = QDir::cleanPath(QDir::current().absoluteFilePath(codePath));
    // A folder stands for the executable its Info.plist names; any other path is examined itself.
    if (QFileInfo(path).isDir()) {
        const auto metadata = bundleMetadata(path);
        if (!metadata)
            return info;
        path = metadata->executableURL;
    }
    const File file(path, true);
    const QByteArray head = file.read(0, maxFatHeaderBytes);
    // The magic and the entry count need eight bytes.
    if (head.size() < 8)
        return info;

    QList<Slice> slices;
    const std::uint32_t magic = bigEndian32(head, 0);
    if (magic == fatMagic || magic == fatMagic64) {
        const std::uint32_t count = bigEndian32(head, 4);
        // Zero has to be refused: with no slices the loop below would check nothing and the file
        // would be called unsigned.
        if (count == 0 || count > maxFatEntries)
            return info;
        const qsizetype entryLength = magic == fatMagic64 ? 32 : 20;
        for (std::uint32_t i = 0; i < count; ++i) {
            // In the 20-byte layout entry 1 starts at 8 + 20 = 28, and its slice offset is read at
            // 36.
            const qsizetype at = 8 + qsizetype(i) * entryLength;
            // A missing entry could describe a signed slice, so the whole answer is given up here,
            // whereas architecturesOf skips such an entry.
            if (at + entryLength > head.size())
                return info;
            // A 64-bit offset too large for qint64 turns negative and is caught by the range check
            // below.
            const qint64 offset = magic == fatMagic64 ? qint64(bigEndian64(head, at + 8)) : bigEndian32(head, at + 8);
            slices << Slice{offset};
        }
    } else {
        // Taken for any other file too; if it is no Mach-O image, signatureOfImage answers Unknown
        // and the status stays open.
        slices << Slice{0};
    }
    // Only the absence of a signature can be stated without the platform's checker; a slice
    // that cannot be read or carries a signature leaves the answer open.
    for (const Slice& slice : slices) {
        if (slice.offset < 0 || slice.offset >= file.size())
            return info;
        if (signatureOfImage(file, slice.offset) != SignatureState::Absent)
            return info;
    }
    info.status = AppSigningStatus::Unsigned;
    return info;
}

// Lists each label once, in the order of the file. A format or processor it does not know adds
// nothing, so the list may be empty.
QStringList AppInspection::architecturesOf(const QString& executablePath)
{
    const File file(executablePath, true);
    const QByteArray head = file.read(0, maxFatHeaderBytes);
    if (head.size() < 8)
        return {};
    QStringList labels;
    const std::uint32_t magic = bigEndian32(head, 0);
    if (magic == fatMagic || magic == fatMagic64) {
        const std::uint32_t count = bigEndian32(head, 4);
        // Java class files begin with the same four bytes. Their version follows where the count
        // would be, for example 52, and so exceeds the limit of 16.
        if (count > maxFatEntries)
            return {};
        const qsizetype entryLength = magic == fatMagic64 ? 32 : 20;
        for (std::uint32_t i = 0; i < count; ++i) {
            const qsizetype at = 8 + qsizetype(i) * entryLength;
            // An entry cut off by the end of the file is left out.
            if (at + 4 > head.size())
                continue;
            const QString label = architectureLabel(bigEndian32(head, at));
            // Variants such as arm64 and arm64e share one CPU type and would otherwise appear
            // twice.
            if (!label.isEmpty() && !labels.contains(label))
                labels << label;
        }
        return labels;
    }
    if (isElf(head)) {
        // The class and byte order of e_ident, then e_machine at the same place for both classes.
        const char elfClass = head.at(4);
        const char data = head.at(5);
        // Class 1 is 32-bit and 2 is 64-bit; data 1 is little-endian and 2 big-endian. Without a
        // valid byte order the machine number cannot be read.
        if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2))
            return {};
        const auto* p = reinterpret_cast<const unsigned char*>(head.constData() + 18);
        // The bytes 3E 00 with data 1 give 62, which is x86-64; 00 16 with data 2 gives 22, where
        // the class then decides between s390 and s390x.
        const std::uint16_t machine = data == 1 ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[0] << 8 | p[1]);
        const QString label = elfMachineLabel(machine, elfClass == 2);
        if (!label.isEmpty())
            labels << label;
        return labels;
    }
    if (isThinLittleEndian(head)) {
        // The CPU type follows the four magic bytes; the length check at the top guarantees that
        // it is there.
        const QString label = architectureLabel(littleEndian32(head, 4));
        if (!label.isEmpty())
            labels << label;
    }
    return labels;
}

// If the bundle has no usable metadata, only bundleURL is set and the other fields keep their
// defaults. signingInfo gets the bundle path and finds the executable again by itself.
AppInspection AppInspection::inspect(const QString& bundlePath)
{
    AppInspection inspection;
    inspection.bundleURL = QDir::cleanPath(QDir::current().absoluteFilePath(bundlePath));
    const auto metadata = bundleMetadata(bundlePath);
    if (!metadata)
        return inspection;
    const SigningInfo signing = signingInfo(bundlePath);
    inspection.signingStatus = signing.status;
    inspection.teamIdentifier = signing.teamIdentifier;
    inspection.signer = signing.signer;
    inspection.executableURL = metadata->executableURL;
    inspection.bundleIdentifier = metadata->bundleIdentifier;
    inspection.version = metadata->version;
    inspection.architectures = architecturesOf(metadata->executableURL);
    return inspection;
}

}  // namespace hl
