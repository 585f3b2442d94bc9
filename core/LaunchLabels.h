// Whether a launch agent or daemon belongs to an application, by its bundle identifier.
// The uninstaller offers such property lists for removal and the root helper deletes them, so
// both ask these same questions: a looser test ("contains", "ends with") hands other vendors'
// agents to the removal ("com.foo" would take "com.foobar.agent", "com.apple" Apple's own).
#pragma once

#include <string_view>

namespace hl::LaunchLabels {

// `label` is the identifier itself or lies below it: "com.example.app" or "com.example.app.helper",
// never "com.example.apphelper".
inline bool belongsTo(std::string_view label, std::string_view identifier)
{
    if (identifier.empty() || label.size() < identifier.size())
        return false;
    if (label.substr(0, identifier.size()) != identifier)
        return false;
    return label.size() == identifier.size() || label[identifier.size()] == '.';
}

// At least three non-empty dot-separated parts ("com.vendor.app"): "com" or "com.vendor"
// names a whole vendor or everyone, not one application.
inline bool isSpecificIdentifier(std::string_view identifier)
{
    int parts = 0;
    size_t start = 0;
    while (start <= identifier.size()) {
        const size_t dot = identifier.find('.', start);
        const size_t end = dot == std::string_view::npos ? identifier.size() : dot;
        if (end == start)
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts >= 3;
}

// A launchd property list is the application's own: a specific identifier, a Label that
// belongs to it, and the file named after that Label ("<Label>.plist").
inline bool isOwnPropertyList(std::string_view fileName, std::string_view label,
                              std::string_view identifier)
{
    constexpr std::string_view suffix = ".plist";
    if (fileName.size() <= suffix.size()
        || fileName.substr(fileName.size() - suffix.size()) != suffix)
        return false;
    const std::string_view stem = fileName.substr(0, fileName.size() - suffix.size());
    return isSpecificIdentifier(identifier) && belongsTo(label, identifier) && stem == label;
}

}  // namespace hl::LaunchLabels
