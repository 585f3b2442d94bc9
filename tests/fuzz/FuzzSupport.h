// Shared by the fuzz targets: a temporary home for the whole run, so nothing a target reaches
// (defaults, the diagnostic log, the trash) touches the real home folder.
#pragma once

#include <QByteArray>
#include <QString>

namespace hl::fuzz {

// Created on first call and pointed at by UserPaths; removed when the process ends.
QString home();

// Writes `bytes` to `path`, replacing what is there.
bool writeFile(const QString& path, const QByteArray& bytes);

}  // namespace hl::fuzz
