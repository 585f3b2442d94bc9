#include "core/OutermostPaths.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hl::OutermostPaths::isCoveredBy;
using hl::OutermostPaths::outermost;

namespace {

std::vector<std::string> bytes(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

}  // namespace

// The same answers whether the paths are text or raw bytes.
TEST(OutermostPaths, KeepsEachFolderOnceAndNothingInsideAnother)
{
    struct Case {
        QStringList in, out;
    } cases[] = {
        {{"/a/b", "/a", "/a/bc", "/ab"}, {"/a", "/ab"}},  // a sibling with a longer name is not inside
        {{"/a", "/a"}, {"/a"}},
        {{"/b", "/a"}, {"/b", "/a"}},                   // equal lengths keep their order
        {{"/x/y", "/", "/z"}, {"/"}},                  // the root covers everything
        {{"/a/b/c", "/a/b", "/q"}, {"/q", "/a/b"}},    // shortest first
        {{"/a/", "/a/b"}, {"/a/"}},                    // a kept folder written with its slash
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outermost(c.in), c.out) << c.in.join(u' ').toStdString();
        EXPECT_EQ(outermost(bytes(c.in)), bytes(c.out)) << c.in.join(u' ').toStdString();
    }
}

TEST(OutermostPaths, CoveredMeansEqualOrBelowAtASlash)
{
    EXPECT_TRUE(isCoveredBy(QStringLiteral("/a"), QStringLiteral("/a")));
    EXPECT_TRUE(isCoveredBy(QStringLiteral("/a/b"), QStringLiteral("/a")));
    EXPECT_FALSE(isCoveredBy(QStringLiteral("/ab"), QStringLiteral("/a")));
    EXPECT_FALSE(isCoveredBy(QStringLiteral("/a"), QStringLiteral("/a/b")));
    EXPECT_TRUE(isCoveredBy(std::string("/etc"), std::string("/")));
    // Names that are not text are compared byte by byte.
    EXPECT_TRUE(isCoveredBy(std::string("/d\xff/x"), std::string("/d\xff")));
    EXPECT_FALSE(isCoveredBy(std::string("/d\xfe/x"), std::string("/d\xff")));
}
