// Whether the program may read protected user data, and the two actions that help the user
// grant it: opening the permission page and starting the program anew.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace hl {

namespace FullDiskAccess {

// The privacy database whose readability tells the answer on a platform that gates access.
inline constexpr const char* darwinProbePath = "/Library/Application Support/com.apple.TCC/TCC.db";
// The settings links are FullDiskAccessSettings::urls (core/TrashFailure.h).

// The logged probe: true when the probe file opens for reading. Where the platform has no
// privacy database (Linux) nothing gates reading and the answer is granted.
bool isGranted();
void openSystemSettings();
// Starts a new instance of the program and ends this one, also when the start failed.
void relaunch();

struct Environment {
    // Empty: the platform has no privacy database, so access is never withheld.
    QString probePath;
    // A fixed answer for both probes, bypassing the file system.
    std::optional<bool> answer;
    // Opens a settings URL; false when nothing could open it.
    std::function<bool(const QUrl&)> openUrl;
    // Starts the new instance detached; false with a message when it could not start.
    std::function<bool(QString* errorMessage)> launchNewInstance;
    std::function<void()> terminate;
};
// The platform's own environment: no probe file on Linux, no settings page to open.
Environment defaultEnvironment();
// Tests swap the probe file, the answer and the actions; returns the previous environment.
Environment setEnvironmentForTesting(Environment environment);
// The program's start puts in its own relaunch and quit (the new instance must find the
// single-instance socket gone, and the quit must not stop at the menu bar).
Environment setEnvironment(Environment environment);

}  // namespace FullDiskAccess

namespace ProtectedDataAccess {
// The same test without the existence check and without any log event, for scans.
bool isGranted();
}  // namespace ProtectedDataAccess

}  // namespace hl
