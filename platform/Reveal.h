// Shows a file selected in the desktop's file manager, or, when no file manager answers,
// opens the folder that holds it.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace hl::platform::Reveal {

// Asks the file manager to show the items (file:// URIs); `done` runs on the caller's thread
// with true when the file manager accepted the request.
using ShowItems = std::function<void(const QStringList& uris, std::function<void(bool accepted)> done)>;
using OpenUrl = std::function<bool(const QUrl&)>;

struct Environment {
    ShowItems showItems;  // org.freedesktop.FileManager1.ShowItems on the session bus when empty
    OpenUrl openUrl;      // the desktop's handler when empty
};

// Returns at once; the fallback, if needed, follows when the file manager has answered.
void reveal(const QString& path);

// Tests replace the file manager and the URL handler; returns the previous environment.
Environment setEnvironmentForTesting(Environment environment);

}  // namespace hl::platform::Reveal
