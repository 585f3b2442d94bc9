// What desktop-file-validate says of an entry file: empty when it passes (exit 0, no error or
// warning; hints are advice), its complaints when not. The tool comes with the setup script's
// desktop-file-utils.
#pragma once

#include "core/BoundedProcessRunner.h"

#include <QFileInfo>
#include <QString>

namespace hl::test {

inline const char* desktopFileValidatePath = "/usr/bin/desktop-file-validate";

inline QString desktopFileComplaints(const QString& path)
{
    const QString tool = QString::fromLatin1(desktopFileValidatePath);
    if (!QFileInfo(tool).isExecutable())
        return QStringLiteral("desktop-file-validate is missing (scripts/setup.sh installs it)");
    const auto result = BoundedProcessRunner::run(tool, {path}, 20, 100'000);
    const QString said = result.standardOutput + result.standardError;
    if (result.outcome == BoundedProcessResult::Outcome::Succeeded && !said.contains(QLatin1String("error:"))
        && !said.contains(QLatin1String("warning:")))
        return {};
    return QStringLiteral("[%1] %2%3")
        .arg(outcomeName(result.outcome), result.standardOutput, result.standardError);
}

}  // namespace hl::test
