// Starting an application bundle's executable on its own, outside this program's process group.
#include "AppLaunch.h"

#include "core/AppInspection.h"

#include <QFileInfo>
#include <QProcess>

namespace hl::AppLaunch {

bool open(const QString& bundlePath, QString* errorMessage)
{
    const auto metadata = AppInspection::bundleMetadata(bundlePath);
    if (!metadata) {
        if (errorMessage)
            *errorMessage = QStringLiteral("The application at %1 cannot be opened.").arg(bundlePath);
        return false;
    }
    QProcess process;
    process.setProgram(metadata->executableURL);
    // The program starts in the folder that holds the bundle: for /Applications/Tool.app that is
    // /Applications.
    process.setWorkingDirectory(QFileInfo(bundlePath).absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Detaching lets the program outlive the local QProcess, which is destroyed on return. True
    // means only that it was started; how it ends later is not seen here.
    if (!process.startDetached()) {
        if (errorMessage)
            *errorMessage = process.errorString();
        return false;
    }
    return true;
}

}  // namespace hl::AppLaunch
