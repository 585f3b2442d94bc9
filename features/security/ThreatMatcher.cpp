/*
 * Picks, for one candidate, the signature with the best score, using an index of the tokens of all
 * signatures. The constructor interns the tokens, links each to the signatures that use it and
 * builds the prefix index; these tables stay fixed afterwards. winner() has scanText() mark which
 * tokens occur in which group, gathers the signatures linked to marked tokens and compares what
 * score() makes of them. The marks sit in mutable arrays shared by these methods and count only
 * while their stamp equals the current one, so score() depends on the scan that winner() runs
 * first.
 */
#include "ThreatMatcher.h"

#include <algorithm>

namespace hl {

namespace {

// Tokens are found by up to this many of their first characters.
constexpr int kPrefix = 8;

// The values index Rule::groups and the constructor's list array, and give the bit scanText()
// sets: arguments (3) is bit value 8.
enum Group { fileName = 0, label = 1, programPath = 2, arguments = 3 };

}  // namespace

// Keeps one Signature per input, in input order, so an index from winner() fits the caller's
// vector.
ThreatMatcher::ThreatMatcher(const std::vector<ThreatSignature>& signatures)
{
    m_signatures.reserve(signatures.size());
    for (const ThreatSignature& signature : signatures) {
        Signature s;
        s.severity = signature.severity;
        // Evidence rules, when there are some, replace the plain match list, whose tokens are then
        // not interned for this signature.
        if (signature.evidence && !signature.evidence->empty()) {
            s.structured = true;
            for (const ThreatEvidence& evidence : *signature.evidence) {
                Rule rule;
                rule.minimumMatches = evidence.minimumMatches;
                const QStringList* lists[4] = {&evidence.filenames, &evidence.labels, &evidence.programPaths,
                                               &evidence.arguments};
                for (int g = 0; g < 4; ++g)
                    for (const QString& token : *lists[g])
                        if (const int id = intern(token); id >= 0)
                            rule.groups[g].push_back(id);
                s.rules.push_back(std::move(rule));
            }
        } else {
            for (const QString& token : signature.match)
                if (const int id = intern(token); id >= 0)
                    s.match.push_back(id);
        }
        m_signatures.push_back(std::move(s));
    }

    // Turns the token lists round, so that a token leads to its signatures. Removing repeated ids
    // keeps a signature that uses a token in several groups from being listed twice under it.
    m_signaturesOfToken.resize(m_tokens.size());
    std::vector<int> ids;
    for (std::size_t i = 0; i < m_signatures.size(); ++i) {
        const Signature& s = m_signatures[i];
        ids.assign(s.match.begin(), s.match.end());
        bool always = false;
        for (const Rule& rule : s.rules) {
            for (const auto& group : rule.groups)
                ids.insert(ids.end(), group.begin(), group.end());
            always = always || rule.minimumMatches <= 0;
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (const int id : ids)
            m_signaturesOfToken[std::size_t(id)].push_back(std::uint32_t(i));
        if (always)
            m_alwaysScored.push_back(std::uint32_t(i));
    }

    // Built once every token has its place: the keys look into the tokens' texts.
    for (std::size_t id = 0; id < m_tokens.size(); ++id) {
        const QString& text = m_tokens[id].text;
        const int length = int(std::min<qsizetype>(text.size(), kPrefix));
        // An eleven-character token such as "launchagent" is filed under "launchag" with length
        // 11, a three-character one under its whole text with length 3. Tokens of equal length
        // under one key share one entry.
        std::vector<int>& lengths = m_lengthsByPrefix[QStringView(text).left(length)];
        if (std::find(lengths.begin(), lengths.end(), int(text.size())) == lengths.end())
            lengths.push_back(int(text.size()));
        m_byText.insert(QStringView(text), int(id));
        if (std::find(m_prefixLengths.begin(), m_prefixLengths.end(), length) == m_prefixLengths.end())
            m_prefixLengths.push_back(length);
    }
    // Ascending order lets scanText() stop at the first prefix length that no longer fits.
    std::sort(m_prefixLengths.begin(), m_prefixLengths.end());

    m_groupMask.assign(m_tokens.size(), 0);
    m_maskStamp.assign(m_tokens.size(), 0);
    m_resumeAt.assign(m_tokens.size(), 0);
    m_resumeStamp.assign(m_tokens.size(), 0);
}

// Gives texts that are equal in lower case one id, the token's place in m_tokens, and an empty
// text -1. A token with a dot or a slash is marked pathLike and later matches without word
// boundaries.
int ThreatMatcher::intern(const QString& raw)
{
    const QString text = raw.toLower();
    if (text.isEmpty())
        return -1;
    const auto found = m_ids.constFind(text);
    if (found != m_ids.constEnd())
        return *found;
    const int id = int(m_tokens.size());
    m_tokens.push_back({text, text.contains(u'.') || text.contains(u'/'), SecurityScanner::characterCount(text)});
    m_ids.insert(text, id);
    return id;
}

void ThreatMatcher::scanText(const QString& text, int group) const
{
    // Zero marks entries never stamped, so when the counter wraps the old stamps are cleared and
    // counting goes on from 1.
    if (++m_textStamp == 0) {
        std::fill(m_resumeStamp.begin(), m_resumeStamp.end(), 0);
        m_textStamp = 1;
    }
    const std::uint8_t bit = std::uint8_t(1u << group);
    const QStringView view(text);
    const qsizetype n = view.size();
    for (qsizetype at = 0; at < n; ++at) {
        for (const int prefix : m_prefixLengths) {
            if (at + prefix > n)
                break;
            const auto bucket = m_lengthsByPrefix.constFind(view.mid(at, prefix));
            if (bucket == m_lengthsByPrefix.constEnd())
                continue;
            for (const int length : *bucket) {
                const qsizetype end = at + length;
                if (end > n)
                    continue;
                const auto found = m_byText.constFind(view.mid(at, length));
                if (found == m_byText.constEnd())
                    continue;
                const int id = *found;
                const std::size_t t = std::size_t(id);
                if (m_maskStamp[t] == m_candidateStamp && (m_groupMask[t] & bit))
                    continue;  // already found in this group
                if (!m_tokens[t].pathLike) {
                    // As the plain search goes: an occurrence overlapping a rejected one is
                    // never looked at.
                    if (m_resumeStamp[t] == m_textStamp && at < m_resumeAt[t])
                        continue;
                    const bool bounded = (at == 0 || !isLetterOrNumberAround(view, at, true))
                        && (end == n || !isLetterOrNumberAround(view, end, false));
                    if (!bounded) {
                        // With the token "a-a" and the text "xa-a-a", the occurrence at 1 is
                        // rejected for the "x" and the search resumes at 4, so the one at 3 is
                        // passed over although it is bounded.
                        m_resumeStamp[t] = m_textStamp;
                        m_resumeAt[t] = int(end);
                        continue;
                    }
                }
                // The first hit for this candidate wipes the mask left by an earlier one and lists
                // the token once in m_touched, whatever groups it is found in later.
                if (m_maskStamp[t] != m_candidateStamp) {
                    m_maskStamp[t] = m_candidateStamp;
                    m_groupMask[t] = 0;
                    m_touched.push_back(id);
                }
                m_groupMask[t] |= bit;
            }
        }
    }
}

std::optional<ThreatMatchScore> ThreatMatcher::score(const Signature& s, bool programPathIsExplicit) const
{
    auto mask = [this](int id) {
        const std::size_t t = std::size_t(id);
        return m_maskStamp[t] == m_candidateStamp ? m_groupMask[t] : std::uint8_t(0);
    };
    if (s.structured) {
        std::optional<ThreatMatchScore> best;
        for (const Rule& rule : s.rules) {
            bool hit[4] = {false, false, false, false};
            qint64 longest = 0;
            for (int g = 0; g < 4; ++g)
                for (const int id : rule.groups[g])
                    if (mask(id) & (1u << g)) {
                        hit[g] = true;
                        longest = std::max(longest, m_tokens[std::size_t(id)].length);
                    }
            // Program path and arguments count as one group unless the path was explicit: hits in
            // file name, path and arguments make 3 groups when it was and 2 when not.
            qint64 groups = qint64(hit[fileName]) + qint64(hit[label]);
            groups += programPathIsExplicit ? qint64(hit[programPath]) + qint64(hit[arguments])
                                            : qint64(hit[programPath] || hit[arguments]);
            if (groups < rule.minimumMatches)
                continue;
            const ThreatMatchScore score{1, groups, s.severity, longest};
            if (!best || score > *best)
                best = score;
        }
        return best;
    }
    qint64 matched = 0;
    qint64 longest = 0;
    for (const int id : s.match)
        if (mask(id)) {
            ++matched;
            longest = std::max(longest, m_tokens[std::size_t(id)].length);
        }
    if (matched == 0)
        return std::nullopt;
    return ThreatMatchScore{0, matched, s.severity, longest};
}

std::optional<std::size_t> ThreatMatcher::winner(const ThreatCandidate& candidate) const
{
    if (++m_candidateStamp == 0) {
        std::fill(m_maskStamp.begin(), m_maskStamp.end(), 0);
        m_candidateStamp = 1;
    }
    m_touched.clear();
    scanText(candidate.filename.toLower(), fileName);
    if (candidate.label)
        scanText(candidate.label->toLower(), label);
    if (candidate.programPath)
        scanText(candidate.programPath->toLower(), programPath);
    for (const QString& argument : candidate.arguments)
        scanText(argument.toLower(), arguments);

    std::vector<std::uint32_t> scored(m_alwaysScored);
    for (const int id : m_touched) {
        const auto& of = m_signaturesOfToken[std::size_t(id)];
        scored.insert(scored.end(), of.begin(), of.end());
    }
    // Several found tokens may lead to one signature. The ascending order also settles ties: only
    // a strictly better score replaces the best, so the lowest index wins.
    std::sort(scored.begin(), scored.end());
    scored.erase(std::unique(scored.begin(), scored.end()), scored.end());

    std::optional<std::size_t> winner;
    std::optional<ThreatMatchScore> best;
    for (const std::uint32_t i : scored) {
        const auto s = score(m_signatures[i], candidate.programPathIsExplicit);
        if (s && (!best || *s > *best)) {
            best = s;
            winner = i;
        }
    }
    return winner;
}

// The asked side must hold a character: index is at least 1 when looking back and below the text's
// size when looking ahead, which scanText() ensures by testing the text's ends first. A surrogate
// without its partner is judged by its own code unit.
bool isLetterOrNumberAround(QStringView text, qsizetype index, bool before)
{
    char32_t code = 0;
    if (before) {
        const QChar low = text.at(index - 1);
        code = low.unicode();
        if (low.isLowSurrogate() && index >= 2 && text.at(index - 2).isHighSurrogate())
            code = QChar::surrogateToUcs4(text.at(index - 2), low);
    } else {
        const QChar high = text.at(index);
        code = high.unicode();
        if (high.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(high, text.at(index + 1));
    }
    return QChar::isLetterOrNumber(code);
}

}  // namespace hl
