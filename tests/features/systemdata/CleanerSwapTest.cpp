// The build data cleanup fooled between its check of the folder and its opening of it: another
// real folder put in the folder's place is refused, and neither folder loses anything. The swap
// is made by standing in front of openat, just before the folder is opened to be emptied.
#include "features/systemdata/SystemDataCleaner.h"

#include "QtPrinters.h"
#include "SyscallHooks.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include <fcntl.h>

using namespace hl;

TEST(SystemDataCleaner, AnotherFolderPutInPlaceAfterTheCheckIsRefused)
{
    test::TestHome home;
    const QString derived = QStringLiteral("Library/Developer/Xcode/DerivedData");
    const QString root = home.file(derived);
    home.write(derived + QStringLiteral("/App-abc/Build/x.o"), QByteArray(3000, 'x'));
    home.write(QStringLiteral("Documents/Thesis-1/thesis.docx"), QByteArray(3000, 'd'));

    // The check looks at the folder without opening it for reading (O_PATH); the first opening
    // for reading is the one the cleanup empties.
    std::atomic<int> swaps{0};
    test::SyscallHooks::Scope hooks;
    test::SyscallHooks::beforeOpen([&](int, const char* path, int flags) {
        if ((flags & O_PATH) != 0 || std::strcmp(path, "DerivedData") != 0 || swaps++ != 0)
            return;
        QDir().rename(root, root + QStringLiteral(".moved"));
        QDir().rename(home.file(QStringLiteral("Documents")), root);
    });
    const SystemDataCleanupResult r =
        SystemDataCleaner::clean(SystemDataCleanupTarget{SystemDataCleanupKind::xcodeDerivedData, root}, home.path());
    test::SyscallHooks::beforeOpen({});

    ASSERT_EQ(swaps, 1) << "the folder was never opened to be emptied";
    EXPECT_EQ(r, (SystemDataCleanupResult{0, 0, 1, false}));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/Thesis-1/thesis.docx")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral(".moved/App-abc/Build/x.o")));
}
