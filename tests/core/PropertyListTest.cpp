#include "core/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace hl;

TEST(PropertyList, RoundTripsEveryTypeThroughXmlAndBinary)
{
    const QVariantMap value{
        {QStringLiteral("bool"), true},
        {QStringLiteral("int"), qlonglong(-42)},
        {QStringLiteral("big"), qlonglong(1) << 40},
        {QStringLiteral("double"), 2.5},
        {QStringLiteral("string"), QStringLiteral("中文 & <xml>")},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("date"), QDateTime(QDate(2025, 3, 1), QTime(8, 15, 30), Qt::UTC)},
        {QStringLiteral("array"), QVariantList{qlonglong(1), QStringLiteral("two")}},
        {QStringLiteral("dict"), QVariantMap{{QStringLiteral("nested"), false}}},
    };
    for (const QByteArray& encoded : {PropertyList::toXml(value), PropertyList::toBinary(value)}) {
        const auto parsed = PropertyList::parse(encoded);
        ASSERT_TRUE(parsed.has_value());
        const QVariantMap map = parsed->toMap();
        EXPECT_EQ(map.value(QStringLiteral("bool")).typeId(), QMetaType::Bool);
        EXPECT_EQ(map.value(QStringLiteral("int")).toLongLong(), -42);
        EXPECT_EQ(map.value(QStringLiteral("big")).toLongLong(), qlonglong(1) << 40);
        EXPECT_DOUBLE_EQ(map.value(QStringLiteral("double")).toDouble(), 2.5);
        EXPECT_EQ(map.value(QStringLiteral("string")).toString(), QStringLiteral("中文 & <xml>"));
        EXPECT_EQ(map.value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01\xff", 3));
        EXPECT_EQ(map.value(QStringLiteral("date")).toDateTime(), value.value(QStringLiteral("date")).toDateTime());
        EXPECT_EQ(map.value(QStringLiteral("array")).toList().value(1).toString(), QStringLiteral("two"));
        EXPECT_EQ(map.value(QStringLiteral("dict")).toMap().value(QStringLiteral("nested")).typeId(), QMetaType::Bool);
    }
}

TEST(PropertyList, RefusesMalformedSpecialAndOversizedFiles)
{
    QString error;
    EXPECT_FALSE(PropertyList::parse("not a plist at all", &error).has_value());
    EXPECT_FALSE(PropertyList::parse(QByteArray(), &error).has_value());
    EXPECT_FALSE(PropertyList::parse("bplist00\xff\xff", &error).has_value());

    QTemporaryDir dir;
    const QString fifo = dir.path() + QStringLiteral("/fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(PropertyList::readFile(fifo, &error).has_value());  // returns at once
    EXPECT_EQ(error, QStringLiteral("not a regular file"));

    const QString big = dir.path() + QStringLiteral("/big.plist");
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(PropertyList::toXml(QVariantMap{{QStringLiteral("k"), QString(2000, u'x')}}));
    f.close();
    EXPECT_FALSE(PropertyList::readFile(big, &error, 1000).has_value());
    EXPECT_TRUE(PropertyList::readFile(big, &error).has_value());
    EXPECT_FALSE(PropertyList::readFile(dir.path() + QStringLiteral("/missing"), &error).has_value());
}
