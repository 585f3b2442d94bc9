// Sorting of installers, archives and screenshots lying at the top of download folders.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace hl {

enum class DownloadCandidateKind { Installer, Archive, Screenshot };

struct DownloadCandidate {
    QString url;  // absolute path
    DownloadCandidateKind kind = DownloadCandidateKind::Installer;
    bool operator==(const DownloadCandidate&) const = default;
};

namespace DownloadOrganizer {

const QSet<QString>& installerExtensions();
const QSet<QString>& archiveExtensions();
const QSet<QString>& imageExtensions();
const QStringList& screenshotPrefixes();

// The kind of one item by its name alone; nothing when it is none of the three.
std::optional<DownloadCandidateKind> classify(const QString& fileName);

// Top-level items of each root, root by root, in listing order; folders are not entered.
QList<DownloadCandidate> scan(const QStringList& roots);

}  // namespace DownloadOrganizer
}  // namespace hl
