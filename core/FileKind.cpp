// A short kind label for a file, shown next to large files.
#include "FileKind.h"

#include <QHash>

namespace hl::FileKind {
namespace {

const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> byExtension = [] {
        const struct {
            const char16_t* label;
            std::initializer_list<const char*> extensions;
        } groups[] = {
            {u"视频", {"mov", "mp4", "m4v", "avi", "mkv", "flv", "wmv", "webm"}},
            {u"音频", {"wav", "aiff", "aif", "flac", "mp3", "m4a", "aac", "caf"}},
            {u"ISO", {"iso"}},
            {u"镜像", {"dmg", "img", "qcow2", "vdi", "vmdk", "sparsebundle", "sparseimage"}},
            {u"压缩", {"zip", "rar", "7z", "gz", "tar", "bz2", "xz"}},
            {u"图片", {"png", "jpg", "jpeg", "heic", "tiff", "psd", "raw", "cr2", "arw"}},
            {u"文稿", {"pdf", "key", "pages", "numbers", "doc", "docx", "ppt", "pptx", "xls", "xlsx"}},
            {u"开发", {"ipa", "apk", "app", "pkg", "framework", "a", "o"}},
        };
        QHash<QString, QString> map;
        for (const auto& group : groups)
            for (const char* ext : group.extensions)
                map.insert(QString::fromLatin1(ext), QString::fromUtf16(group.label));
        return map;
    }();
    return byExtension;
}

// The extension as the file manager sees it: after the last point of the last component,
// never the leading point of a hidden name.
QString extension(const QString& path)
{
    QStringView name(path);
    while (name.endsWith(u'/'))
        name.chop(1);
    name = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toString().toLower();
}

}  // namespace

QString label(const QString& path)
{
    const QString ext = extension(path);
    if (!ext.isEmpty()) {
        const auto it = table().constFind(ext);
        if (it != table().constEnd())
            return *it;
    }
    return QStringLiteral("文件");
}

}  // namespace hl::FileKind
