// The threat pack made ready for many candidates: every token of the pack lower-cased once and
// indexed by its first characters, so a candidate's texts are read once each and only the
// signatures one of whose tokens occurs in them are scored. Answers what
// SecurityScanner::bestSignature answers, signature by signature, for the same pack.
#pragma once

#include "SecurityScanner.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace hl {

class ThreatMatcher {
public:
    explicit ThreatMatcher(const std::vector<ThreatSignature>& signatures);

    // The index of the winning signature, or none. Not for two threads at once (it reuses its
    // scratch state).
    std::optional<std::size_t> winner(const ThreatCandidate& candidate) const;

private:
    struct Token {
        QString text;
        bool pathLike = false;
        qint64 length = 0;  // characters
    };
    struct Rule {
        std::vector<int> groups[4];  // file names, labels, program paths, arguments
        qint64 minimumMatches = 2;
    };
    struct Signature {
        bool structured = false;
        std::vector<int> match;
        std::vector<Rule> rules;
        qint64 severity = 0;
    };

    int intern(const QString& raw);
    void scanText(const QString& text, int group) const;
    std::optional<ThreatMatchScore> score(const Signature& signature, bool programPathIsExplicit) const;

    std::vector<Token> m_tokens;
    QHash<QString, int> m_ids;
    std::vector<Signature> m_signatures;
    std::vector<std::vector<std::uint32_t>> m_signaturesOfToken;
    // Signatures that may match with no token at all (an evidence rule asking for no group).
    std::vector<std::uint32_t> m_alwaysScored;
    // Tokens by their first characters (all of a short one): the lengths of the tokens that
    // begin so, each then looked for whole in m_byText.
    QHash<QStringView, std::vector<int>> m_lengthsByPrefix;
    QHash<QStringView, int> m_byText;
    std::vector<int> m_prefixLengths;

    // Scratch of one candidate: per token the groups it matched in, and per text the position a
    // whole-word search of it may go on from.
    mutable std::vector<std::uint8_t> m_groupMask;
    mutable std::vector<std::uint32_t> m_maskStamp;
    mutable std::vector<int> m_resumeAt;
    mutable std::vector<std::uint32_t> m_resumeStamp;
    mutable std::vector<int> m_touched;
    mutable std::uint32_t m_candidateStamp = 0;
    mutable std::uint32_t m_textStamp = 0;
};

// Whether the character just before `index` (before = true) or at `index` is a letter or a
// number, a surrogate pair read as one character: a token matches only as a whole word.
bool isLetterOrNumberAround(QStringView text, qsizetype index, bool before);

}  // namespace hl
