#include "core/PropertyList.h"

#include <QDateTime>
#include <QElapsedTimer>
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

namespace {

// A binary property list whose objects are given as raw bytes (object references one byte
// wide), with the offset table and trailer the format asks for.
QByteArray binaryPlist(const QList<QByteArray>& objects)
{
    QByteArray data("bplist00");
    QList<quint32> offsets;
    for (const QByteArray& object : objects) {
        offsets << quint32(data.size());
        data += object;
    }
    const quint64 table = quint64(data.size());
    for (quint32 offset : offsets)
        for (int shift = 24; shift >= 0; shift -= 8)
            data += char((offset >> shift) & 0xFF);
    data += QByteArray(6, '\0');
    data += char(4);  // offset size
    data += char(1);  // reference size
    auto be64 = [&](quint64 v) {
        for (int shift = 56; shift >= 0; shift -= 8)
            data += char((v >> shift) & 0xFF);
    };
    be64(quint64(objects.size()));
    be64(0);
    be64(table);
    return data;
}

QVariant nestedArrays(int depth)
{
    QVariant value = QStringLiteral("core");
    for (int i = 0; i < depth; ++i)
        value = QVariantList{value};
    return value;
}

}  // namespace

TEST(PropertyList, RefusesHostileNestingAndExpansionQuickly)
{
    QElapsedTimer timer;
    timer.start();

    // Hundreds of thousands of nested arrays would overflow the stack of whoever walks them.
    const int deep = 200'000;
    const QByteArray deepXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
        + QByteArray("<array>").repeated(deep) + QByteArray("</array>").repeated(deep) + "</plist>";
    QString error;
    EXPECT_FALSE(PropertyList::parse(deepXml, &error).has_value());
    EXPECT_FALSE(error.isEmpty());

    // A chain of 200 binary arrays, each holding the next: deep, but within bounds.
    QList<QByteArray> chain;
    for (int i = 0; i < 199; ++i)
        chain << QByteArray("\xA1") + char(i + 1);
    chain << QByteArray("\xA0");
    // 40 levels of two references to the next level: 2^40 values once expanded.
    QList<QByteArray> bomb;
    for (int i = 0; i < 40; ++i)
        bomb << QByteArray("\xA2") + char(i + 1) + char(i + 1);
    bomb << QByteArray("\x09");  // true
    EXPECT_FALSE(PropertyList::parse(binaryPlist(bomb), &error).has_value());
    EXPECT_LT(timer.elapsed(), 5000);

    // Ordinary nesting, and a binary file that shares objects a little, still parse.
    EXPECT_TRUE(PropertyList::parse(binaryPlist(chain)).has_value());
    for (const QByteArray& encoded : {PropertyList::toXml(nestedArrays(100)), PropertyList::toBinary(nestedArrays(100))}) {
        const auto parsed = PropertyList::parse(encoded);
        ASSERT_TRUE(parsed.has_value());
        QVariant inner = *parsed;
        for (int i = 0; i < 100; ++i)
            inner = inner.toList().value(0);
        EXPECT_EQ(inner.toString(), QStringLiteral("core"));
    }
    // Containers of 15 or more entries write their count as a separate integer.
    QVariantMap wide;
    QVariantList many;
    for (int i = 0; i < 300; ++i) {
        wide.insert(QStringLiteral("key%1").arg(i), QVariantList{qlonglong(i)});
        many << QStringLiteral("item %1").arg(i);
    }
    wide.insert(QStringLiteral("many"), many);
    const auto wideParsed = PropertyList::parse(PropertyList::toBinary(wide));
    ASSERT_TRUE(wideParsed.has_value());
    EXPECT_EQ(wideParsed->toMap().size(), 301);
    EXPECT_EQ(wideParsed->toMap().value(QStringLiteral("many")).toList().value(299).toString(), QStringLiteral("item 299"));
    QList<QByteArray> shared{QByteArray("\xA4\x01\x01\x01\x01"), QByteArray("\xA2\x02\x02"), QByteArray("\x09")};
    const auto small = PropertyList::parse(binaryPlist(shared));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->toList().size(), 4);
    EXPECT_EQ(small->toList().value(3).toList().value(1).typeId(), QMetaType::Bool);
}
