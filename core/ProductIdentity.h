// The product's fixed identifiers, shared by all three programs.
#pragma once

namespace hl::ProductIdentity {

inline constexpr const char* bundleIdentifier = "app.qtz.Harrowlight";
inline constexpr const char* productName = "Harrowlight";
// Folder under ~/Library/{Application Support,Logs} and the helper's staging root.
inline constexpr const char* supportFolderName = "Harrowlight-Ostra";
inline constexpr const char* helperServiceName = "net.pellucor.Harrowlight.privileged-helper";
inline constexpr const char* agentServiceName = "net.pellucor.Harrowlight.agent";
inline constexpr const char* helperPlistName = "net.pellucor.Harrowlight.privileged-helper.plist";
inline constexpr const char* agentPlistName = "net.pellucor.Harrowlight.agent.plist";
inline constexpr const char* urlScheme = "harrowlight";
inline constexpr const char* urlSchemeAlternate = "harrowlight-xq";
// Markers of a background launch by the login agent.
inline constexpr const char* backgroundArgument = "--harrowlight-background-agent";
inline constexpr const char* backgroundEnvironment = "HARROWLIGHT_BACKGROUND_LAUNCH";
// The edition tag written to "application_launched".
inline constexpr const char* channelTag = "direct_xq";
inline constexpr const char* mainExecutableName = "harrowlight";
inline constexpr const char* helperExecutableName = "harrowlight-privileged-helper";
inline constexpr const char* agentExecutableName = "harrowlight-agent";

}  // namespace hl::ProductIdentity
