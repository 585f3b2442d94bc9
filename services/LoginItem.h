// The background agent's start at login, as the desktop's autostart folder records it: an
// entry file under ~/.config/autostart names the agent; a missing or hidden entry means off.
#pragma once

#include <QString>

namespace hl::LoginItem {

// What the autostart entry says. This desktop never asks for approval and always knows the
// entry's place, so only the first two occur here; the others keep the vocabulary complete.
enum class Status { NotRegistered, Enabled, RequiresApproval, NotFound };

inline constexpr const char* agentEntryFileName = "net.pellucor.Harrowlight.agent.desktop";

// "notRegistered", "enabled", "requiresApproval", "notFound".
QString statusDescription(Status status);

// <home>/.config/autostart/net.pellucor.Harrowlight.agent.desktop
QString agentEntryPath();
// The status of the agent's entry: absent, unreadable or "Hidden=true" in its desktop entry
// group is not registered, anything else is enabled.
Status status();
Status statusOfEntry(const QString& path);

// Logs "login_items_settings_opened" with the status; the desktop has no login-items page to
// open, so nothing else happens.
void openSystemSettings();

}  // namespace hl::LoginItem
