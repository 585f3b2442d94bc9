// The existence test that offers and removals share: only "no such entry" is gone.
#include "TestHome.h"
#include "features/uninstall/ItemPresence.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace hl {
namespace {

TEST(ItemPresence, OnlyANoSuchEntryAnswerIsGone)
{
    test::TestHome home;
    const QString file = home.write(QStringLiteral("file"), "x");
    const QString link = home.file(QStringLiteral("dangling"));
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(link).constData()), 0);
    const struct {
        QString path;
        bool gone;
    } cases[] = {
        {file, false},
        {home.mkdir(QStringLiteral("folder")), false},
        {link, false},  // the link itself is still there to remove
        {home.file(QStringLiteral("missing")), true},
        {file + QStringLiteral("/below"), true},  // ENOTDIR
        {QString(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ItemPresence::isGone(c.path), c.gone) << c.path.toStdString();
        EXPECT_EQ(ItemPresence::isPresent(c.path), !c.gone) << c.path.toStdString();
    }
}

}  // namespace
}  // namespace hl
