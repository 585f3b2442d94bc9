// The threat signature pack: known malicious launchd items, the validity test of a whole pack
// and the reader of the pack in force. The security scan matches and removes with it.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace hl {

struct ThreatEvidence {
    QStringList filenames;
    QStringList labels;
    QStringList programPaths;
    QStringList arguments;
    qint64 minimumMatches = 2;

    bool operator==(const ThreatEvidence&) const = default;

    int indicatorCount() const;
    bool isValid() const;
    // Some token names a file or a reverse-domain label rather than a bare word.
    bool hasSpecificIndicator() const;
};

struct ThreatRemediation {
    bool removeMatchedProgram = false;
    QStringList allowedProgramPrefixes;

    bool operator==(const ThreatRemediation&) const = default;
};

struct ThreatSignature {
    QString id;
    QString name;
    QString category;
    qint64 severity = 1;
    QStringList match;
    std::optional<std::vector<ThreatEvidence>> evidence;
    std::optional<ThreatRemediation> remediation;
    std::optional<QStringList> references;

    bool operator==(const ThreatSignature&) const = default;

    static std::optional<ThreatSignature> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Whether a whole pack may be used; depends on nothing but the signatures themselves.
bool isValidThreatLibrary(const std::vector<ThreatSignature>& signatures);
// A program folder narrow enough for a matched program inside it to be deleted.
bool isAllowedProgramPrefix(const QString& prefix);

// A bare JSON array of signatures, as the bundle and a download carry it.
std::optional<std::vector<ThreatSignature>> decodeThreatSignatureArray(const QByteArray& bytes);
QJsonArray threatSignaturesToJson(const std::vector<ThreatSignature>& signatures);

struct PersistedSignatures {
    qint64 version = 0;
    std::vector<ThreatSignature> signatures;

    bool operator==(const PersistedSignatures&) const = default;

    static std::optional<PersistedSignatures> decode(const QByteArray& bytes);
    QByteArray encode() const;
};

namespace SignatureStore {
inline constexpr const char* packName = "threat-signatures";
inline constexpr qint64 builtInVersion = 7;
inline constexpr qint64 minimumOverrideVersion = 8;

bool isUsableOverride(const PersistedSignatures& persisted);
// Read afresh on every call: the usable override or backup, else the bundle's pack (version 7).
PersistedSignatures current();
}  // namespace SignatureStore

}  // namespace hl
