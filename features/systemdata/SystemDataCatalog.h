// Where each kind of system data lives and how it is explained: ten fixed rows for a home
// folder, narrowed to the granted folders where the edition allows no more.
#pragma once

#include "SystemDataModel.h"

namespace hl::SystemDataCatalog {

// The ten rows, in table order, for the real home folder.
QList<SystemDataCandidate> directCandidates(const QString& home, bool hasFullDiskAccess);
// The photo libraries in ~/Pictures, or the default library path when none is there; none
// without Full Disk Access.
QStringList photosLibraries(const QString& home, bool hasFullDiskAccess);
// The rows narrowed to the granted folders (runs inside their scope), plus one row for the
// content roots when there are any.
QList<SystemDataCandidate> authorizedCandidates(const QStringList& roots, const QStringList& contentRoots,
                                                const QString& home, bool hasFullDiskAccess);
// The part of `urls` that lies inside `roots`: a URL inside a root, or a root inside a URL.
QStringList accessibleURLs(const QStringList& urls, const QStringList& roots);
// The outermost of the URLs: none equal to or below another one.
QStringList deduplicated(const QStringList& urls);

}  // namespace hl::SystemDataCatalog
