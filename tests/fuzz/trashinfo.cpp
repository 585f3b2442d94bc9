// ".trashinfo" files of the freedesktop Trash, as the trash listing reads them: the bytes are
// the info file of one item in a temporary home trash.
#include "FuzzSupport.h"

#include "platform/FreedesktopTrash.h"

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
std::unique_ptr<hl::platform::FreedesktopTrash> trash;
QString infoFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qunsetenv("XDG_DATA_HOME");
    trash = std::make_unique<hl::platform::FreedesktopTrash>(hl::fuzz::home());
    const QString root = trash->homeTrashPath();
    QDir().mkpath(root + QStringLiteral("/files"));
    QDir().mkpath(root + QStringLiteral("/info"));
    hl::fuzz::writeFile(root + QStringLiteral("/files/item.txt"), "trashed\n");
    infoFile = root + QStringLiteral("/info/item.txt.trashinfo");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    hl::fuzz::writeFile(infoFile, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    trash->list();
    return 0;
}
