// Launch items as the persistence folders hold them: the bytes are read as a property list and
// as an autostart entry, each made a candidate (its first line standing for the file's name) and
// scored against the built-in threat pack and a pack of overlapping tokens; the indexed matcher
// must answer exactly what the plain one answers.
#include "FuzzSupport.h"

#include "core/PropertyList.h"
#include "features/security/SecurityScanner.h"
#include "features/security/ThreatMatcher.h"
#include "platform/DesktopEntry.h"
#include "rules/ThreatSignatures.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace hl;

std::vector<ThreatSignature> builtInPack()
{
    QFile file(QStringLiteral(HL_SOURCE_DIR "/resources/rules/threat-signatures.json"));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const auto pack = decodeThreatSignatureArray(file.readAll());
    if (!pack || pack->empty())
        std::abort();
    return *pack;
}

// Tokens that overlap, repeat, sit inside words and ask for no group at all.
std::vector<ThreatSignature> overlappingPack()
{
    auto plain = [](const char* id, qint64 severity, QStringList match) {
        ThreatSignature s;
        s.id = QString::fromLatin1(id);
        s.name = s.id;
        s.category = QStringLiteral("adware");
        s.severity = severity;
        s.match = std::move(match);
        return s;
    };
    auto structured = [](const char* id, qint64 severity, std::vector<ThreatEvidence> rules) {
        ThreatSignature s;
        s.id = QString::fromLatin1(id);
        s.name = s.id;
        s.category = QStringLiteral("trojan");
        s.severity = severity;
        s.evidence = std::move(rules);
        return s;
    };
    return {
        plain("a", 1, {QStringLiteral("agent"), QStringLiteral("agent"), QStringLiteral("a-a")}),
        plain("b", 2, {QStringLiteral("x-x"), QStringLiteral("/tmp/"), QStringLiteral(" ")}),
        structured("c", 1, {ThreatEvidence{{QStringLiteral("evil")}, {QStringLiteral("com.evil")}, {QStringLiteral("/opt/")},
                                           {QStringLiteral("--daemon")}, 2}}),
        structured("d", 2, {ThreatEvidence{{QStringLiteral("Ünï")}, {}, {QStringLiteral("bin")}, {QStringLiteral("bin")}, 0},
                            ThreatEvidence{{}, {QStringLiteral("label")}, {}, {QStringLiteral("%u")}, 1}}),
        plain("e", 1, {QStringLiteral("plist"), QStringLiteral("desktop"), QStringLiteral("exec")}),
    };
}

void check(const std::vector<ThreatSignature>& pack, const ThreatMatcher& matcher, const ThreatCandidate& candidate)
{
    if (matcher.winner(candidate) != SecurityScanner::bestSignature(pack, candidate))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<ThreatSignature> packs[2] = {builtInPack(), overlappingPack()};
    static const ThreatMatcher matchers[2] = {ThreatMatcher(packs[0]), ThreatMatcher(packs[1])};
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lineEnd = bytes.indexOf('\n');
    const QString filename = QString::fromUtf8(bytes.left(lineEnd < 0 ? bytes.size() : lineEnd).left(255));

    const ThreatCandidate fromPlist = SecurityScanner::plistCandidate(filename, PropertyList::parse(bytes));
    const ThreatCandidate fromEntry = SecurityScanner::autostartCandidate(filename, platform::DesktopEntry::parse(bytes));
    for (int i = 0; i < 2; ++i) {
        check(packs[i], matchers[i], fromPlist);
        check(packs[i], matchers[i], fromEntry);
    }
    return 0;
}
