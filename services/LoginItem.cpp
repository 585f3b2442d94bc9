#include "LoginItem.h"

#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"

#include <QFile>

namespace hl::LoginItem {

QString statusDescription(Status status)
{
    switch (status) {
    case Status::NotRegistered: return QStringLiteral("notRegistered");
    case Status::Enabled: return QStringLiteral("enabled");
    case Status::RequiresApproval: return QStringLiteral("requiresApproval");
    case Status::NotFound: return QStringLiteral("notFound");
    }
    return QStringLiteral("notFound");
}

QString agentEntryPath()
{
    return UserPaths::home() + QStringLiteral("/.config/autostart/") + QLatin1String(agentEntryFileName);
}

Status status() { return statusOfEntry(agentEntryPath()); }

Status statusOfEntry(const QString& path)
{
    QFile file(path);
    // The session reads the same file: what it cannot open it cannot start.
    if (!file.open(QIODevice::ReadOnly))
        return Status::NotRegistered;
    bool inDesktopEntry = false;
    bool hidden = false;
    // An autostart entry is a few lines; a larger file is read no further than this.
    const QList<QByteArray> lines = file.read(1 << 20).split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inDesktopEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inDesktopEntry || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        // A repeated key: the last one counts.
        if (line.left(eq).trimmed() == "Hidden")
            hidden = line.mid(eq + 1).trimmed() == "true";
    }
    return hidden ? Status::NotRegistered : Status::Enabled;
}

void openSystemSettings()
{
    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Permission, QStringLiteral("login_items_settings_opened"),
                          {{QStringLiteral("status"), statusDescription(status())}});
}

}  // namespace hl::LoginItem
