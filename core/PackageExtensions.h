// Folders the file manager presents as one item. The disk map measures them as leaves and the
// file finders never walk into them, so both read this one list.
#pragma once

#include <array>
#include <string_view>

namespace hl::PackageExtensions {

inline constexpr std::array<std::string_view, 8> all{
    "app", "appex", "bundle", "framework", "kext", "plugin", "photoslibrary", "xcarchive"};

// `name` is a last path component (UTF-8 bytes); the extension is compared case-insensitively,
// so "Tool.APP" is a package too. A name that is only an extension (".app") is not.
inline bool isPackageName(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= name.size())
        return false;
    const std::string_view ext = name.substr(dot + 1);
    for (std::string_view candidate : all) {
        if (candidate.size() != ext.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < ext.size() && same; ++i) {
            char c = ext[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            same = c == candidate[i];
        }
        if (same)
            return true;
    }
    return false;
}

}  // namespace hl::PackageExtensions
