// The program's own start at login: the background agent's autostart entry in the user's
// autostart folder, written, removed and read through platform::XdgAutostart; an older entry
// that started the main program itself is moved over to the agent.
#pragma once

#include "platform/XdgAutostart.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace hl::LoginItem {

// What the autostart entry says. This desktop never asks for approval and always knows the
// entry's place, so only the first two occur here; the others keep the vocabulary complete.
enum class Status { NotRegistered, Enabled, RequiresApproval, NotFound };

inline constexpr const char* agentEntryFileName = "net.pellucor.Harrowlight.agent.desktop";
// The entry of older versions, which started the main program itself.
inline constexpr const char* legacyEntryFileName = "app.qtz.Harrowlight.desktop";

// "notRegistered", "enabled", "requiresApproval", "notFound".
QString statusDescription(Status status);

// Where the entries live and what the agent entry starts; tests point both at fixtures.
struct Environment {
    platform::XdgAutostart::Roots roots;  // the user's autostart folder over the system's
    QString agentProgram;                 // <bundle>/Contents/MacOS/harrowlight-agent
};
Environment defaultEnvironment();

// <config home>/autostart/net.pellucor.Harrowlight.agent.desktop
QString agentEntryPath();
// The status of the agent's entry in the user's autostart folder: absent, unreadable or
// "Hidden=true" in its desktop entry group is not registered, anything else is enabled.
Status status();
Status status(const Environment& environment);
Status statusOfEntry(const QString& path);
// The same for the older entry of the main program.
Status legacyStatus(const Environment& environment);

// On: writes the agent entry (whatever is there) and removes an enabled older entry (a failure
// there is ignored). Off: removes the agent entry whatever its state, and an enabled older
// entry. True when every step that counts went through; a failure is logged with
// "NSPOSIXErrorDomain", its errno and its text. An agent path holding a line break cannot be
// written into an entry (EINVAL), nor can one that another user could have placed, could change,
// or could place again once it is gone (TrustedProgram::refusalForLater: nothing below /tmp)
// (EPERM, logged with the reason): false, nothing written.
bool set(bool enabled);
bool set(bool enabled, const Environment& environment);

// When the older entry is enabled: registers the agent (unless already enabled) and removes
// the older entry. Logs nothing when there is no older entry.
void migrateLegacyRegistrationIfNeeded();
void migrateLegacyRegistrationIfNeeded(const Environment& environment);

// At every start: an enabled agent entry whose program passes TrustedProgram::refusalForLater is
// kept, whichever copy it names; one whose program does not pass (gone, or open to others) is
// rewritten to this program when this one passes, else removed and logged. The older entry is
// removed and logged when its program does not pass. A hidden entry starts nothing and stays.
void keepRegistrationCurrent();
void keepRegistrationCurrent(const Environment& environment);

// Logs "login_items_settings_opened" with the status; the desktop has no login-items page to
// open, so nothing else happens.
void openSystemSettings();

// One argument of an Exec line as the desktop entry format wants it: in double quotes (with
// " ` $ \ escaped) when it holds a blank or another character the format reserves, "%"
// doubled, and then escaped once more as a string value ("\" doubled). None for a line break.
std::optional<QString> execArgument(const QString& argument);
// The agent entry's text for a program; none when the path cannot go into an Exec line.
std::optional<QByteArray> agentEntryContents(const QString& program);

}  // namespace hl::LoginItem
