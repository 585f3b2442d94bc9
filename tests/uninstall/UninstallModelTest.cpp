// The uninstall values: JSON form of a leftover, raw values, identities and error texts.
#include "uninstall/UninstallModel.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace hl {
namespace {

AssociatedFile sampleFile()
{
    // The space in "Application Support" matters: it makes the round trip cover percent-encoding,
    // which a plain path would leave untested.
    return {QStringLiteral("/home/u/Library/Application Support/com.example.app"), AssociatedKind::userData, 8192,
            ResidualAttribution::exactBundleID, ResidualDataRisk::userData, ResidualRemovalDisposition::askForUserData};
}

TEST(UninstallModel, AssociatedFileRoundTripsThroughJson)
{
    const AssociatedFile file = sampleFile();
    const QJsonObject json = file.toJson();
    // The path is stored as a file URL, so its space must come out as %20.
    EXPECT_EQ(json.value(QStringLiteral("url")).toString(),
              QStringLiteral("file:///home/u/Library/Application%20Support/com.example.app"));
    // The disposition is stored as a word, not a number.
    EXPECT_EQ(json.value(QStringLiteral("disposition")).toString(), QStringLiteral("askForUserData"));
    const auto decoded = AssociatedFile::fromJson(json);
    // Stops the test on an empty result, since the next line dereferences it.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, file);
}

}  // namespace
}  // namespace hl
