// The threat scan: listing the persistence folders, reading each item, scoring, and where a
// matched program may be deleted.
#include "SecurityScanner.h"

#include "ThreatMatcher.h"
#include "core/PropertyList.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl {

namespace {

// Works on the text alone: "/a//b/../c/" becomes "/a/c" whatever the disk holds, so symbolic links
// stay as they are. Path comparisons here rely on both sides having this form.
QString clean(const QString& path) { return QDir::cleanPath(path); }

// Compares whole components: "/usr/lib" is below "/usr", "/usrlocal" is not. A trailing slash on
// `folder` would break the second test, so it has to come in cleaned.
bool isAtOrBelow(const QString& path, const QString& folder)
{
    // Appending a slash to "/" would give "//", which no cleaned path starts with, so the root
    // needs its own test.
    if (folder == QLatin1String("/"))
        return path.startsWith(u'/');
    return path == folder || path.startsWith(folder + u'/');
}

// The path with every symbolic link resolved, standardized; as given (standardized) when it
// cannot be resolved, as for a path that does not exist.
QString resolvedPath(const QString& path)
{
    const QString cleaned = clean(path);
    char* real = ::realpath(QFile::encodeName(cleaned).constData(), nullptr);
    if (!real)
        return cleaned;
    // The buffer from realpath is malloc'd, so its text is copied into a QString before it is
    // freed.
    const QString out = clean(QFile::decodeName(real));
    std::free(real);
    return out;
}

// Takes the text after the last dot in lower case, so "Foo.PLIST" and the hidden ".plist" both
// give "plist"; a name without a dot, or ending in one, gives an empty string.
QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QLatin1String itemExtension(PersistenceKind kind)
{
    return kind == PersistenceKind::autostart ? QLatin1String("desktop") : QLatin1String("plist");
}

// The scan passes over a missing folder silently but reports an unreadable one, so the two must
// not be confused.
enum class Listing { missing, unreadable, listed };

// The direct entries of a folder (hidden ones included, folders left out), by name; the folder
// is opened without following a link on the way (below the home, from its real path).
Listing list(const QString& folder, const QString& home, QList<QByteArray>& names)
{
    const std::string encoded = QFile::encodeName(folder).toStdString();
    // The walk below starts at "." relative to this descriptor, so what gets listed is the folder
    // that was opened, even if its path is swapped meanwhile.
    const int fd = TreeWalk::openWithoutLinks(encoded, O_PATH | O_DIRECTORY | O_CLOEXEC, QFile::encodeName(home).toStdString());
    if (fd < 0) {
        struct stat st {};
        // Only a path that isn't there counts as absent. One that lstat still finds, such as a
        // link the open refused to follow, or one it may not look at, ends up as unreadable. errno
        // is read only after lstat has failed, so it is lstat's own.
        const bool absent = ::lstat(encoded.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
        return absent ? Listing::missing : Listing::unreadable;
    }
    bool unreadable = false;
    TreeWalk::Options options;
    options.threads = 1;
    options.maxDepth = 1;
    options.onUnreadableFolder = [&unreadable](const std::string&, int) { unreadable = true; };
    TreeWalk::walkAt(fd, ".", encoded, options, [&names](const TreeWalk::Entry& entry) {
        if (entry.type != DT_DIR)
            names.append(QByteArray(entry.name.data(), qsizetype(entry.name.size())));
        return TreeWalk::Visit::SkipChildren;
    });
    ::close(fd);
    // Names gathered before the failure may remain in `names`; the caller must use them only with
    // `Listing::listed`.
    if (unreadable)
        return Listing::unreadable;
    // Directory order is arbitrary; sorting by bytes gives the same order of findings on every
    // scan.
    std::sort(names.begin(), names.end());
    return Listing::listed;
}

// Checks the stored type instead of converting: a number under "Label" counts as no label, and so
// does an absent key. An empty string is still a value.
std::optional<QString> stringValue(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}


}  // namespace

// The texts for signatures without evidence rules. A program path taken from the first argument
// appears twice, which changes no score: `matchedTokens` asks whether some text holds a token, not
// how many do.
QStringList ThreatCandidate::legacyParts() const
{
    QStringList parts{filename};
    if (label)
        parts << *label;
    if (programPath)
        parts << *programPath;
    parts << arguments;
    return parts;
}

// The launchd folders are listed even when their path is empty, so users of the list must skip
// empty paths, as the scan and the removal do. The removal takes the first folder whose path fits,
// so order decides the kind if a path occurs twice.
QList<PersistenceFolder> SecurityEnvironment::persistenceFolders() const
{
    QList<PersistenceFolder> folders{{userAgentsDir, PersistenceKind::launchd},
                                     {globalAgentsDir, PersistenceKind::launchd},
                                     {globalDaemonsDir, PersistenceKind::launchd}};
    if (!autostart.user.isEmpty())
        folders.append({autostart.user, PersistenceKind::autostart});
    for (const QString& system : autostart.system)
        folders.append({system, PersistenceKind::autostart});
    return folders;
}

// Items directly in these folders are removed with the user's own rights, others through the
// administrator prompt. The removal compares plain strings against a cleaned folder path, hence
// the cleaning here.
QStringList SecurityEnvironment::userFolders() const
{
    QStringList folders{clean(userAgentsDir)};
    if (!autostart.user.isEmpty())
        folders << clean(autostart.user);
    return folders;
}

// Nothing is checked for existence here; a folder that is absent simply lists as missing during
// the scan.
SecurityEnvironment defaultSecurityEnvironment()
{
    SecurityEnvironment environment;
    environment.home = UserPaths::home();
    environment.userAgentsDir = environment.home + QStringLiteral("/Library/LaunchAgents");
    environment.globalAgentsDir = QStringLiteral("/Library/LaunchAgents");
    environment.globalDaemonsDir = QStringLiteral("/Library/LaunchDaemons");
    environment.autostart = platform::XdgAutostart::defaultRoots();
    return environment;
}

std::optional<QString> RiskItem::removableProgramURL() const
{
    return removableProgramURL(SecurityScanner::protectedRoots());
}

// Offers a program for deletion only if the signature asks for it, the path is absolute, the file
// exists and its location is allowed. The removal calls this again, so the answer reflects the
// disk at that moment.
std::optional<QString> RiskItem::removableProgramURL(const QStringList& protectedRoots) const
{
    if (!remediation || !remediation->removeMatchedProgram || !programPath || !programPath->startsWith(u'/'))
        return std::nullopt;
    const QString path = clean(*programPath);
    struct stat st {};
    // stat follows links, so a dangling link and a link to a folder are both refused.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    if (!SecurityScanner::isSafeRemediationURL(path, remediation->allowedProgramPrefixes, protectedRoots))
        return std::nullopt;
    // The cleaned path, not the resolved one: if the program is a link, this names the link,
    // although its target was what the location check judged.
    return path;
}

namespace SecurityScanner {

// Matched by whole components, so "/lib" does not cover "/lib64" and each needs its own entry.
// Candidates are resolved before the comparison but these roots are not: where "/bin" links to
// "/usr/bin", a program there is caught by "/usr".
const QStringList& protectedRoots()
{
    static const QStringList roots{
        QStringLiteral("/System"), QStringLiteral("/usr"),   QStringLiteral("/bin"),   QStringLiteral("/sbin"),
        QStringLiteral("/private"), QStringLiteral("/etc"),  QStringLiteral("/var"),   QStringLiteral("/tmp"),
        QStringLiteral("/boot"),   QStringLiteral("/proc"),  QStringLiteral("/sys"),   QStringLiteral("/dev"),
        QStringLiteral("/run"),    QStringLiteral("/lib"),   QStringLiteral("/lib32"), QStringLiteral("/lib64"),
        QStringLiteral("/libx32")};
    return roots;
}

// Counts what a reader sees as characters, not UTF-16 units: "e" followed by a combining accent is
// one. Scores use it for the length of a token.
qint64 characterCount(const QString& text)
{
    // Plain ASCII but for CR LF (one character of two) counts one a code unit.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 && c != u'\r'; });
    if (ascii)
        return text.size();
    qint64 count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0 and returns -1 past the end, so each boundary it reports closes
    // exactly one character.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Finds `word` only where no letter or number touches it: "load" is found in "my-load.plist" but
// not in "payload". Case matters, so `matchedTokens` lowers both sides first.
bool containsWord(const QString& text, const QString& word)
{
    // An empty word would be found everywhere without moving `from` forward.
    if (word.isEmpty())
        return false;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(word, from, Qt::CaseSensitive);
        if (at < 0)
            return false;
        const qsizetype end = at + word.size();
        // The start and the end of the text count as clear, so a text equal to the word matches.
        const bool clearBefore = at == 0 || !isLetterOrNumberAround(text, at, true);
        const bool clearAfter = end == text.size() || !isLetterOrNumberAround(text, end, false);
        if (clearBefore && clearAfter)
            return true;
        from = end;
    }
}

// Returns the tokens found in at least one text, lowered and in the signature's order. Empty
// tokens are dropped, since `contains` would find them in any text.
QStringList matchedTokens(const QStringList& tokens, const QStringList& texts)
{
    QStringList lowered;
    lowered.reserve(texts.size());
    for (const QString& text : texts)
        lowered << text.toLower();
    QStringList matched;
    for (const QString& raw : tokens) {
        const QString token = raw.toLower();
        if (token.isEmpty())
            continue;
        // A dot or slash marks a token as a piece of a path or identifier, searched as a plain
        // substring: "com.foo" is found in "com.foobar.plist", while the bare token "foo" is not.
        const bool pathLike = token.contains(u'.') || token.contains(u'/');
        const bool found = std::any_of(lowered.begin(), lowered.end(), [&](const QString& text) {
            return pathLike ? text.contains(token) : containsWord(text, token);
        });
        if (found)
            matched << token;
    }
    return matched;
}

// No score means no match. Otherwise the score holds 1 for evidence rules or 0 for the plain token
// list, then the number of matches, the severity and the longest matched token's length.
std::optional<ThreatMatchScore> matchScore(const ThreatSignature& signature, const ThreatCandidate& candidate)
{
    auto longest = [](const QStringList& tokens) {
        qint64 best = 0;
        for (const QString& token : tokens)
            best = std::max(best, characterCount(token));
        return best;
    };
    // A signature with evidence rules is judged by them alone: if none is met, its plain `match`
    // list is not tried.
    if (signature.evidence && !signature.evidence->empty()) {
        std::optional<ThreatMatchScore> best;
        const QStringList label = candidate.label ? QStringList{*candidate.label} : QStringList{};
        const QStringList program = candidate.programPath ? QStringList{*candidate.programPath} : QStringList{};
        for (const ThreatEvidence& rule : *signature.evidence) {
            const QStringList f = matchedTokens(rule.filenames, {candidate.filename});
            const QStringList l = matchedTokens(rule.labels, label);
            const QStringList p = matchedTokens(rule.programPaths, program);
            const QStringList a = matchedTokens(rule.arguments, candidate.arguments);
            // Each kind of evidence counts once, however many of its tokens match. A program path
            // taken from the first argument is the same fact as that argument, so path and
            // arguments then share one group: with filename, label, path and arguments all
            // matching, an explicit path gives 4 groups, a derived one 3.
            qint64 groups = qint64(!f.isEmpty()) + qint64(!l.isEmpty());
            if (candidate.programPathIsExplicit)
                groups += qint64(!p.isEmpty()) + qint64(!a.isEmpty());
            else
                groups += qint64(!p.isEmpty() || !a.isEmpty());
            if (groups < rule.minimumMatches)
                continue;
            const ThreatMatchScore score{1, groups, signature.severity,
                                         std::max({longest(f), longest(l), longest(p), longest(a)})};
            if (!best || score > *best)
                best = score;
        }
        return best;
    }
    // Here every matched token counts, whichever part of the item it came from.
    const QStringList matched = matchedTokens(signature.match, candidate.legacyParts());
    if (matched.isEmpty())
        return std::nullopt;
    return ThreatMatchScore{0, qint64(matched.size()), signature.severity, longest(matched)};
}

// Only a strictly better score replaces the winner, so the earlier signature keeps a tie. The
// result is an index into `signatures`, or none when nothing matches.
std::optional<std::size_t> bestSignature(const std::vector<ThreatSignature>& signatures, const ThreatCandidate& candidate)
{
    std::optional<std::size_t> winner;
    std::optional<ThreatMatchScore> best;
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        const auto score = matchScore(signatures[i], candidate);
        if (score && (!best || *score > *best)) {
            best = score;
            winner = i;
        }
    }
    return winner;
}

// A file that can't be read or holds no dictionary still yields a candidate with its filename, so
// filename evidence can match it.
ThreatCandidate plistCandidate(const QString& filename, const std::optional<QVariant>& plist)
{
    ThreatCandidate c;
    c.filename = filename;
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return c;
    const QVariantMap map = plist->toMap();
    c.label = stringValue(map, "Label");
    const QVariant arguments = map.value(QStringLiteral("ProgramArguments"));
    if (arguments.typeId() == QMetaType::QVariantList) {
        const QVariantList list = arguments.toList();
        // One entry that isn't a string discards the whole list; the arguments are never kept in
        // part.
        const bool allText = std::all_of(list.begin(), list.end(),
                                         [](const QVariant& v) { return v.typeId() == QMetaType::QString; });
        if (allText)
            for (const QVariant& v : list)
                c.arguments << v.toString();
    }
    // "Program" wins over the first argument. Without it, only an absolute first argument becomes
    // the program path, marked as derived so that `matchScore` doesn't count it twice.
    if (const auto program = stringValue(map, "Program")) {
        c.programPath = program;
    } else if (!c.arguments.isEmpty() && c.arguments.first().startsWith(u'/')) {
        c.programPath = c.arguments.first();
        c.programPathIsExplicit = false;
    }
    return c;
}

ThreatCandidate autostartCandidate(const QString& filename, const std::optional<platform::DesktopEntry>& entry)
{
    ThreatCandidate c;
    c.filename = filename;
    if (!entry)
        return c;
    // The desktop file id is the file's name: what the session knows the entry by.
    c.label = filename;
    // If the command is missing or can't be split, the arguments stay empty and only the filename
    // and label can match.
    if (const auto exec = entry->exec())
        if (const auto fields = platform::DesktopEntry::splitExec(*exec))
            c.arguments = *fields;
    // A bare command such as "foo" remains an argument only: with no program path, there is no
    // program to offer for deletion.
    if (!c.arguments.isEmpty() && c.arguments.first().startsWith(u'/')) {
        c.programPath = c.arguments.first();
        c.programPathIsExplicit = false;
    }
    return c;
}

ThreatCandidate candidate(const QString& path, PersistenceKind kind)
{
    const QString filename = QFileInfo(path).fileName();
    if (kind == PersistenceKind::autostart)
        return autostartCandidate(filename, platform::DesktopEntry::readFile(path));
    return plistCandidate(filename, PropertyList::readFile(path));
}

RiskItem riskItem(const QString& path, const ThreatSignature& signature, const ThreatCandidate& candidate)
{
    RiskItem risk;
    risk.url = path;
    risk.signatureID = signature.id;
    risk.name = signature.name;
    risk.category = signature.category;
    risk.severity = signature.severity;
    risk.label = candidate.label;
    risk.programPath = candidate.programPath;
    risk.arguments = candidate.arguments;
    risk.remediation = signature.remediation;
    return risk;
}

// Findings come back with the highest severity first; folders that exist but can't be listed are
// returned apart, so an empty result can be told from an incomplete one.
ScanResult scanDetailed(const std::vector<ThreatSignature>& signatures,
                        const std::optional<QList<PersistenceFolder>>& folders, const SecurityEnvironment& environment)
{
    ScanResult result;
    const QList<PersistenceFolder> chosen = folders ? *folders : environment.persistenceFolders();
    // Built when the first item needs it, so a scan that finds no items to judge never prepares
    // the signatures.
    std::optional<ThreatMatcher> matcher;
    // Keyed by cleaned item path, so a folder listed twice or spelled two ways reports each item
    // once.
    QSet<QString> reported;
    QSet<QString> unreadable;
    for (const PersistenceFolder& folder : chosen) {
        if (folder.path.isEmpty() || !folder.path.startsWith(u'/'))
            continue;
        const QString path = clean(folder.path);
        QList<QByteArray> names;
        switch (list(path, environment.home, names)) {
        case Listing::missing: continue;
        case Listing::unreadable:
            if (!unreadable.contains(path)) {
                unreadable.insert(path);
                // Reported as the caller spelled it, while repeats are recognized by the cleaned
                // path.
                result.unreadableDirectories << folder.path;
            }
            continue;
        case Listing::listed: break;
        }
        for (const QByteArray& encodedName : names) {
            const QString name = QFile::decodeName(encodedName);
            // A name that does not survive the way back to bytes could be neither read nor
            // removed by it.
            if (QFile::encodeName(name) != encodedName || extensionOf(name) != itemExtension(folder.kind))
                continue;
            // A plain join below the root would give "//name", which is not the cleaned form the
            // removal and `reported` work with.
            const QString itemPath = path == QLatin1String("/") ? u'/' + name : path + u'/' + name;
            if (reported.contains(itemPath) || signatures.empty())
                continue;
            if (!matcher)
                matcher.emplace(signatures);
            const ThreatCandidate c = candidate(itemPath, folder.kind);
            const auto winner = matcher->winner(c);
            if (!winner)
                continue;
            reported.insert(itemPath);
            result.risks << riskItem(itemPath, signatures[*winner], c);
        }
    }
    // Stability keeps items of equal severity in folder order, then by name.
    std::stable_sort(result.risks.begin(), result.risks.end(),
                     [](const RiskItem& a, const RiskItem& b) { return a.severity > b.severity; });
    return result;
}

// Keeps the folders at or below one of the roots: "/Library" covers "/Library/LaunchAgents", not
// the reverse. Links are not resolved, repeats of the same folder are dropped, and no roots means
// no folders.
QList<PersistenceFolder> authorizedPersistenceDirectories(const QStringList& roots, const QList<PersistenceFolder>& folders)
{
    QList<PersistenceFolder> kept;
    for (const PersistenceFolder& folder : folders) {
        const QString path = clean(folder.path);
        const bool covered = std::any_of(roots.begin(), roots.end(),
                                         [&path](const QString& root) { return isAtOrBelow(path, clean(root)); });
        if (covered && !kept.contains(folder))
            kept << folder;
    }
    return kept;
}

bool isSafeRemediationURL(const QString& path, const QStringList& allowedPrefixes)
{
    return isSafeRemediationURL(path, allowedPrefixes, protectedRoots());
}

// Refusals come first, so an allowed prefix can't open up a protected root. With no usable prefix
// the answer is no.
bool isSafeRemediationURL(const QString& path, const QStringList& allowedPrefixes, const QStringList& roots)
{
    if (!path.startsWith(u'/'))
        return false;
    // Judging the resolved path keeps a link in an allowed folder from standing for a file
    // elsewhere. A path that doesn't exist is judged by its cleaned text.
    const QString resolved = resolvedPath(path);
    if (std::any_of(roots.begin(), roots.end(), [&resolved](const QString& root) { return isAtOrBelow(resolved, root); }))
        return false;
    // Executables inside an application bundle are refused even under an allowed prefix.
    if (resolved.contains(QLatin1String(".app/Contents/MacOS/")))
        return false;
    for (const QString& prefix : allowedPrefixes) {
        if (!prefix.startsWith(u'/'))
            continue;
        // The prefix is resolved too, since the path already is: if "/opt/foo" links to
        // "/data/foo", a file in it resolves to "/data/foo/x" and would not fit the unresolved
        // prefix.
        const QString allowed = resolvedPath(prefix);
        // "/" followed by "/" begins no path: that prefix admits nothing.
        if (allowed != QLatin1String("/") && isAtOrBelow(resolved, allowed))
            return true;
    }
    return false;
}

}  // namespace SecurityScanner
}  // namespace hl
