#include "core/PropertyList.h"

#include "CommaDecimalLocale.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <optional>
#include <thread>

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

namespace {

// What python3's plistlib reads from `file`, as JSON with each value's type spelt out, or
// nothing when python3 is missing or refuses the file (then with its complaint in `error`).
std::optional<QJsonValue> readWithPlistlib(const QString& file, QString* error)
{
    static const char* script = R"(
import base64, datetime, json, plistlib, sys
def typed(v):
    if isinstance(v, bool): return {"bool": v}
    if isinstance(v, int): return {"int": str(v)}
    if isinstance(v, float): return {"real": v}
    if isinstance(v, str): return {"string": v}
    if isinstance(v, bytes): return {"data": base64.b64encode(v).decode()}
    if isinstance(v, datetime.datetime): return {"date": v.strftime("%Y-%m-%dT%H:%M:%S")}
    if isinstance(v, list): return [typed(x) for x in v]
    if isinstance(v, dict): return {k: typed(x) for k, x in v.items()}
    raise TypeError(type(v).__name__)
with open(sys.argv[1], "rb") as f:
    print(json.dumps(typed(plistlib.load(f))))
)";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), file});
    if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        *error = QString::fromUtf8(python.readAllStandardError()) + python.errorString();
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(python.readAllStandardOutput(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return std::nullopt;
    }
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// The same typed JSON, made from the value the writer was given.
QJsonValue typed(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonObject{{QStringLiteral("bool"), value.toBool()}};
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QJsonObject{{QStringLiteral("int"), QString::number(value.toLongLong())}};
    case QMetaType::Double:
        return QJsonObject{{QStringLiteral("real"), value.toDouble()}};
    case QMetaType::QByteArray:
        return QJsonObject{{QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
        return QJsonObject{{QStringLiteral("date"), value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))}};
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(typed(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), typed(it.value()));
        return object;
    }
    default:
        return QJsonObject{{QStringLiteral("string"), value.toString()}};
    }
}

}  // namespace

// Read by another implementation, what the writer makes holds what it was given: integers at
// both ends of their range, reals, text in and beyond ASCII (the binary form's two encodings),
// long strings, data and arrays past the short length field, dates on both sides of 2001, and
// enough objects to need wider references.
TEST(PropertyList, WrittenFilesReadTheSameInPythonsPlistlib)
{
    QVariantList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("item %1").arg(i);
    const QVariantMap value{
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("zero"), qlonglong(0)},
        {QStringLiteral("small"), 7},
        {QStringLiteral("byte"), qlonglong(255)},
        {QStringLiteral("negative"), qlonglong(-42)},
        {QStringLiteral("big"), qlonglong(1) << 40},
        {QStringLiteral("largest"), std::numeric_limits<qlonglong>::max()},
        {QStringLiteral("smallest"), std::numeric_limits<qlonglong>::min()},
        {QStringLiteral("real"), 2.5},
        {QStringLiteral("negative real"), -0.1},
        {QStringLiteral("ascii"), QStringLiteral("plain & <xml>")},
        {QStringLiteral("long ascii"), QString(40, u'a')},
        {QStringLiteral("chinese"), QStringLiteral("中文 & <xml>")},
        {QStringLiteral("beyond the plane"), QStringLiteral("a\U0001F600b")},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("键"), QStringLiteral("non-ASCII key")},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("long data"), QByteArray(100, '\x7f')},
        {QStringLiteral("empty data"), QByteArray()},
        {QStringLiteral("date"), QDateTime(QDate(2025, 3, 1), QTime(8, 15, 30), Qt::UTC)},
        {QStringLiteral("old date"), QDateTime(QDate(1990, 6, 15), QTime(23, 59, 59), Qt::UTC)},
        {QStringLiteral("array"), QVariantList{qlonglong(1), QStringLiteral("two"), QVariantList{}, QVariantMap{}}},
        {QStringLiteral("many"), many},
        {QStringLiteral("dict"), QVariantMap{{QStringLiteral("nested"), false}, {QStringLiteral("deeper"), QVariantMap{{QStringLiteral("x"), 1.0}}}}},
    };
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {{"binary", PropertyList::toBinary(value)}, {"xml", PropertyList::toXml(value)}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString path = dir.filePath(QString::fromLatin1(f.name) + QStringLiteral(".plist"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
        file.close();
        QString error;
        const auto read = readWithPlistlib(path, &error);
        if (!read && error.contains(QLatin1String("No such file")))
            GTEST_SKIP() << "python3 is missing; install it with scripts/setup.sh";
        ASSERT_TRUE(read) << error.toStdString();
        const QJsonObject got = read->toObject();
        const QJsonObject want = typed(value).toObject();
        EXPECT_EQ(got.keys(), want.keys());
        for (const QString& key : want.keys())
            EXPECT_EQ(got.value(key), want.value(key))
                << key.toStdString() << ": " << QJsonDocument(QJsonObject{{key, got.value(key)}}).toJson(QJsonDocument::Compact).toStdString();
    }
}

namespace {

// Writes with python3's plistlib a property list holding a value of every type, each at the
// edges that matter, in `format` ("binary" or "xml") to `path`; or, given "compare", tells
// whether `path` holds exactly that value again. Answers the script's exit code and output
// (77: python3 or its plistlib is missing).
std::pair<int, QString> plistlibFixture(const char* action, const char* format, const QString& path)
{
    static const char* script = R"(
import datetime, plistlib, sys
action, fmt, path = sys.argv[1:4]
value = {
    "true": True, "false": False, "zero": 0, "small": 7, "byte": 255, "negative": -42,
    "int64 max": 2**63 - 1, "int64 min": -2**63, "above int64": 2**63, "uint64 max": 2**64 - 1,
    "real": 2.5, "negative real": -0.1, "third": 1 / 3, "tiny real": 5e-324, "huge real": 1.7976931348623157e308,
    "ascii": "plain & <xml>", "unicode": "中文 \U0001F600", "empty": "", "键": "non-ASCII key",
    "data": b"\x00\x01\xff", "empty data": b"", "long data": bytes(range(256)),
    "date": datetime.datetime(2025, 3, 1, 8, 15, 30), "old date": datetime.datetime(1990, 6, 15, 23, 59, 59),
    "array": [1, "two", [], {}, 2**64 - 1], "dict": {"nested": False, "deeper": {"x": 1.0, "big": 2**63}},
}
if fmt == "binary":
    value["uid"] = plistlib.UID(5)
    value["array"].append(plistlib.UID(70000))
if action == "write":
    with open(path, "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_BINARY if fmt == "binary" else plistlib.FMT_XML, sort_keys=False)
    sys.exit(0)
with open(path, "rb") as f:
    data = f.read()
got = plistlib.loads(data)
wanted_format = b"bplist00" if fmt == "binary" else b"<?xml"
if not data.startswith(wanted_format):
    print("format changed:", data[:8])
    sys.exit(1)
def diff(a, b, where):
    if type(a) != type(b):
        print(where, "type", type(a).__name__, "->", type(b).__name__, repr(a), "->", repr(b))
    elif isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b: print(where, "key", k, "missing")
            else: diff(a[k], b[k], where + "/" + k)
    elif isinstance(a, list):
        if len(a) != len(b): print(where, "length", len(a), "->", len(b))
        for i, (x, y) in enumerate(zip(a, b)): diff(x, y, where + "/" + str(i))
    elif a != b:
        print(where, repr(a), "->", repr(b))
import io, contextlib
out = io.StringIO()
with contextlib.redirect_stdout(out):
    diff(value, got, "")
print(out.getvalue(), end="")
sys.exit(1 if out.getvalue() else 0)
)";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), QLatin1String(action),
                                              QLatin1String(format), path});
    if (!python.waitForStarted(30000))
        return {77, python.errorString()};
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit)
        return {1, QStringLiteral("python3 did not finish")};
    return {python.exitCode(), QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError())};
}

}  // namespace

// A list another program wrote, read and written back as a whole (the way a download list is
// rewritten without one entry), holds every other value exactly as it was: unsigned integers
// beyond the signed range, the extremes of reals, identifiers of keyed archives.
TEST(PropertyList, AListWrittenByPythonsPlistlibComesBackUnchanged)
{
    QTemporaryDir dir;
    for (const char* format : {"binary", "xml"}) {
        SCOPED_TRACE(format);
        const QString written = dir.filePath(QStringLiteral("%1.plist").arg(QLatin1String(format)));
        const auto [status, output] = plistlibFixture("write", format, written);
        if (status == 77)
            GTEST_SKIP() << "python3 is missing; install it with scripts/setup.sh";
        ASSERT_EQ(status, 0) << output.toStdString();
        QString error;
        const auto read = PropertyList::readFile(written, &error);
        ASSERT_TRUE(read) << error.toStdString();
        const QString again = dir.filePath(QStringLiteral("again-%1.plist").arg(QLatin1String(format)));
        QFile file(again);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QLatin1String(format) == QLatin1String("binary") ? PropertyList::toBinary(*read) : PropertyList::toXml(*read));
        file.close();
        const auto [same, differences] = plistlibFixture("compare", format, again);
        EXPECT_EQ(same, 0) << differences.toStdString();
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

namespace {

// Levels of arrays, each opened with `wrapper` right after it; the old nesting check counted
// the closing tags inside the wrapper and so saw a flat document.
struct HostileXml {
    const char* name;
    QByteArray wrapper;
};

class PropertyListHiddenNesting : public ::testing::TestWithParam<HostileXml> {};

}  // namespace

TEST_P(PropertyListHiddenNesting, RefusesDeepXmlWhoseClosingTagsHideInSkippedText)
{
    const int levels = 48'000;
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
        + ("<array>" + GetParam().wrapper).repeated(levels) + QByteArray("</array>").repeated(levels)
        + "</plist>\n";
    ASSERT_GT(xml.size(), 1'000'000);
    QString error;
    EXPECT_FALSE(PropertyList::parse(xml, &error).has_value());
    EXPECT_EQ(error, QStringLiteral("property list nested too deep or too large"));
}

INSTANTIATE_TEST_SUITE_P(
    PropertyList, PropertyListHiddenNesting,
    ::testing::Values(HostileXml{"Comment", "<!-- </array></dict> -->"},
                      HostileXml{"Cdata", "<string><![CDATA[</array></dict>]]></string>"},
                      HostileXml{"ProcessingInstruction", "<?note </array></dict> ?>"},
                      HostileXml{"Doctype", "<!DOCTYPE x [ </array></dict> ]>"}),
    [](const ::testing::TestParamInfo<HostileXml>& info) { return std::string(info.param.name); });

TEST(PropertyList, ParsesXmlWithSkippedTextAndNestingUpToTheCap)
{
    // `levels` containers in all: the top dict and arrays below it, each level's comment and
    // CDATA full of tags that are no tags, and empty containers at the bottom.
    auto document = [](int levels) {
        const int arrays = levels - 1;
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                         "<?editor <array><dict> \"?>\" ?>\n"
                         "<plist version=\"1.0\">\n<dict>\n"
                         "\t<!-- <array><dict><array> </dict> -->\n"
                         "\t<key>CFBundleName</key>\n"
                         "\t<string>Tags <![CDATA[<array><dict></plist>]]> &amp; text</string>\n"
                         "\t<key>deep</key>\n";
        xml += QByteArray("<array><!-- <array><dict> --><string><![CDATA[<dict>]]></string>").repeated(arrays);
        xml += "<array/><dict/><string>core</string>";
        xml += QByteArray("</array>").repeated(arrays);
        xml += "\n</dict>\n</plist>\n";
        return xml;
    };

    const auto parsed = PropertyList::parse(document(512));
    ASSERT_TRUE(parsed.has_value());
    const QVariantMap root = parsed->toMap();
    EXPECT_EQ(root.value(QStringLiteral("CFBundleName")).toString(), QStringLiteral("Tags <array><dict></plist> & text"));
    QVariantList level = root.value(QStringLiteral("deep")).toList();
    for (int i = 1; i < 511; ++i) {
        ASSERT_EQ(level.size(), 2) << "level " << i;
        EXPECT_EQ(level.value(0).toString(), QStringLiteral("<dict>"));
        level = level.value(1).toList();
    }
    ASSERT_EQ(level.size(), 4);
    EXPECT_EQ(level.value(0).toString(), QStringLiteral("<dict>"));
    EXPECT_EQ(level.value(1).typeId(), QMetaType::QVariantList);
    EXPECT_TRUE(level.value(1).toList().isEmpty());
    EXPECT_EQ(level.value(2).typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(level.value(3).toString(), QStringLiteral("core"));

    QString error;
    EXPECT_FALSE(PropertyList::parse(document(513), &error).has_value());
    EXPECT_EQ(error, QStringLiteral("property list nested too deep or too large"));
    // A comment or CDATA section left open hides the rest of the file.
    EXPECT_FALSE(PropertyList::parse("<plist><array><!-- <true/></array></plist>", &error).has_value());
    EXPECT_FALSE(PropertyList::parse("<plist><array><string><![CDATA[x</string></array></plist>", &error).has_value());
}

namespace {

// A binary property list whose root array holds `references` references to one object.
QByteArray manyReferencesTo(const QByteArray& object, int references)
{
    QByteArray array("\xAF\x11", 2);  // array, entry count in the two-byte integer that follows
    array += char((references >> 8) & 0xFF);
    array += char(references & 0xFF);
    array += QByteArray(references, '\x01');
    return binaryPlist({array, object});
}

// The marker of a data or string object whose length follows as a four-byte integer.
QByteArray longObject(char marker, int length, const QByteArray& contents)
{
    QByteArray object;
    object += marker;
    object += '\x12';
    for (int shift = 24; shift >= 0; shift -= 8)
        object += char((length >> shift) & 0xFF);
    return object + contents;
}

}  // namespace

TEST(PropertyList, RefusesBinaryFilesThatExpandOneLargeObjectManyTimes)
{
    // 20,000 references to 200 KB: about 4 GB once the parser has copied it for each.
    const int size = 200'000;
    const struct {
        const char* name;
        QByteArray object;
    } cases[] = {
        {"data", longObject('\x4F', size, QByteArray(size, '\x7F'))},
        {"ASCII string", longObject('\x5F', size, QByteArray(size, 'x'))},
        {"UTF-16 string", longObject('\x6F', size / 2, QByteArray(size, '\0').replace(QByteArray(1, '\0'), "\0x"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = manyReferencesTo(c.object, 20'000);
        ASSERT_LT(file.size(), 230'000);
        QString error;
        EXPECT_FALSE(PropertyList::parse(file, &error).has_value());
        EXPECT_EQ(error, QStringLiteral("property list nested too deep or too large"));
    }
}

TEST(PropertyList, RefusesBinaryArraysThatShareTheirNextArrayTwice)
{
    // Each array holds the next one twice: 19 objects of three bytes expand to half a million
    // values (found by the fuzzer as a 413-byte file the parser spent seconds and 600 MB on).
    QList<QByteArray> objects;
    const int depth = 18;
    for (int i = 0; i < depth; ++i)
        objects << QByteArray{"\xA2"} + char(i + 1) + char(i + 1);
    objects << QByteArray("\x51x");
    QString error;
    EXPECT_FALSE(PropertyList::parse(binaryPlist(objects), &error).has_value());
    EXPECT_EQ(error, QStringLiteral("property list nested too deep or too large"));
}

TEST(PropertyList, ParsesBinaryFilesThatShareSmallObjectsOften)
{
    const auto parsed = PropertyList::parse(manyReferencesTo(QByteArray("\x55hello"), 20'000));
    ASSERT_TRUE(parsed.has_value());
    const QVariantList list = parsed->toList();
    ASSERT_EQ(list.size(), 20'000);
    EXPECT_EQ(list.first().toString(), QStringLiteral("hello"));
    EXPECT_EQ(list.last().toString(), QStringLiteral("hello"));
    // One large string referenced a few times is still far from any bound.
    const auto few = PropertyList::parse(manyReferencesTo(longObject('\x5F', 200'000, QByteArray(200'000, 'x')), 16));
    ASSERT_TRUE(few.has_value());
    EXPECT_EQ(few->toList().value(15).toString().size(), 200'000);
}

TEST(PropertyList, RefusesBinaryStringsHoldingANulCharacter)
{
    // The parser library asserts that a string's length matches its C string, so reading one
    // back with a NUL inside stopped the whole program (a damaged defaults file at start).
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"ASCII string", binaryPlist({QByteArray("\xA1\x01", 2), QByteArray("\x53x\0y", 4)})},
        {"UTF-16 string", binaryPlist({QByteArray("\xA1\x01", 2), QByteArray("\x62\0x\0\0", 5)})},
        {"dict key", binaryPlist({QByteArray("\xD1\x01\x02", 3), QByteArray("\x53k\0y", 4), QByteArray("\x09")})},
        // What the fuzzer found: a defaults file whose key "CFBundleShortVersionString" grew a NUL.
        {"found", QByteArray::fromBase64("YnBsaXN0MDDVAQMFBwkCBAZ5AAAAYW5ndWFnZVJlblhsYXN0U0NGQnVuZGxlU2hvcnRWZXJzaW9uU3Ry"
                                         "aW5nIj8AAADtVGJsb2JEAAECAwgTHB8oMTc5P0RJAAAAAAAAAQEAAAAAAAAACwAAAAAAAAAAAAAAAAAA"
                                         "AE4=")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(PropertyList::parse(c.file, &error).has_value());
        EXPECT_EQ(error, QStringLiteral("malformed property list"));
    }
    // The same files without the NUL still read.
    const auto plain = PropertyList::parse(binaryPlist({QByteArray("\xA1\x01", 2), QByteArray("\x53xzy", 4)}));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->toList().value(0).toString(), QStringLiteral("xzy"));
    const auto wide = PropertyList::parse(binaryPlist({QByteArray("\xA1\x01", 2), QByteArray("\x62\0x\x01\0", 5)}));
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->toList().value(0).toString(), QString::fromUtf16(u"x\u0100"));
}

TEST(PropertyList, RefusesXmlHoldingANulByte)
{
    // XML knows no NUL character; one inside a string or key stopped the program the same way.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (const QByteArray& body : {QByteArray("<array><string>x\0y</string></array>", 35),
                                   QByteArray("<dict><key>c\0</key><true/></dict>", 33)}) {
        SCOPED_TRACE(body.toStdString());
        QString error;
        EXPECT_FALSE(PropertyList::parse(head + body + "</plist>\n", &error).has_value());
        EXPECT_EQ(error, QStringLiteral("malformed property list"));
    }
}

namespace {

// Runs a python3 script with `arguments`; its exit code and output (77: python3 is missing).
std::pair<int, QString> runPython(const char* script, const QStringList& arguments)
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + arguments);
    if (!python.waitForStarted(30000))
        return {77, python.errorString()};
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit)
        return {1, QStringLiteral("python3 did not finish")};
    return {python.exitCode(), QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError())};
}

// What a python3 script wrote in `dir` under each case's name, as "<name>.binary" and
// "<name>.xml": each list is judged by rewritesExactly() (the case gives the verdict expected for
// each format) and written again beside itself; python3's `compare` script then reads each pair,
// and the lists judged exact must be those that came back the same.
struct RoundTripCase {
    const char* name;
    bool binaryExact;
    bool xmlExact;
};

void expectVerdictsAgreeWithPython(const QTemporaryDir& dir, const char* compare, std::initializer_list<RoundTripCase> cases)
{
    QStringList pairs;
    QList<bool> verdicts;
    for (const auto& c : cases) {
        for (const bool binary : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (binary ? " binary" : " xml"));
            const QString original = dir.filePath(QStringLiteral("%1.%2").arg(QLatin1String(c.name), binary ? "binary" : "xml"));
            QFile in(original);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            const QByteArray bytes = in.readAll();
            const auto value = PropertyList::parse(bytes);
            ASSERT_TRUE(value.has_value());
            const bool exact = PropertyList::rewritesExactly(bytes);
            EXPECT_EQ(exact, binary ? c.binaryExact : c.xmlExact);
            QFile out(original + QStringLiteral(".again"));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(binary ? PropertyList::toBinary(*value) : PropertyList::toXml(*value));
            pairs << original << out.fileName();
            verdicts << exact;
        }
    }
    const auto [compared, answers] = runPython(compare, pairs);
    ASSERT_EQ(compared, 0) << answers.toStdString();
    const QStringList lines = answers.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), verdicts.size()) << answers.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i] == QLatin1String("same"), verdicts[i]) << pairs[2 * i].toStdString() << ": " << lines[i].toStdString();
}

}  // namespace

// Dates another program wrote: whether the list comes back exactly is told before it is written
// again, and the answer agrees with what python3's plistlib reads from the list written again.
// The library's 32-bit seconds turned 1900, 2070 and 4001 into 1932-12-13; the value model cut
// microseconds; a fraction before 2001 came back on the wrong side of the second.
TEST(PropertyList, TellsWhetherEveryDateOfAListComesBackExactly)
{
    static const char* write = R"(
import datetime, plistlib, sys
folder = sys.argv[1]
E = datetime.datetime(2001, 1, 1)
D = datetime.datetime
cases = {
    "whole seconds": [D(2025, 3, 1, 8, 15, 30), D(1990, 6, 15, 23, 59, 59), D(1933, 1, 1), D(2069, 1, 1)],
    "halves and quarters": [D(2025, 3, 1, 8, 15, 30, 500000), E + datetime.timedelta(seconds=-1.5),
                            E + datetime.timedelta(seconds=-3600.25)],
    "1900": [D(2025, 3, 1), D(1900, 1, 1)],
    "2070": [D(2070, 1, 1)],
    "4001": [D(4001, 1, 1)],
    "microseconds": [D(2020, 1, 1, 0, 0, 0, 123456)],
    "no dates": ["text", 1, 2.5],
}
for name, dates in cases.items():
    value = {"DownloadHistory": [{"DownloadEntryDateAddedKey": d} for d in dates], "other": "kept"}
    for fmt, suffix in ((plistlib.FMT_BINARY, "binary"), (plistlib.FMT_XML, "xml")):
        with open(f"{folder}/{name}.{suffix}", "wb") as f:
            plistlib.dump(value, f, fmt=fmt)
)";
    static const char* compare = R"(
import plistlib, sys
for a, b in zip(sys.argv[1::2], sys.argv[2::2]):
    with open(a, "rb") as f, open(b, "rb") as g:
        print("same" if plistlib.load(f) == plistlib.load(g) else "changed")
)";
    QTemporaryDir dir;
    const auto [status, output] = runPython(write, {dir.path()});
    if (status == 77)
        GTEST_SKIP() << "python3 is missing; install it with scripts/setup.sh";
    ASSERT_EQ(status, 0) << output.toStdString();

    // The XML verdicts: plistlib writes XML dates to the second.
    expectVerdictsAgreeWithPython(dir, compare, {
        {"whole seconds", true, true}, {"halves and quarters", true, true}, {"1900", false, false},
        {"2070", false, false},        {"4001", false, false},               {"microseconds", false, true},
        {"no dates", true, true},
    });
}

TEST(PropertyList, ReadsFractionsOfDatesBefore2001OnTheirSide)
{
    // 1.5 s before 2001 and one hour and a quarter second before it.
    for (const auto& [bits, msecs] : {std::pair{QByteArray::fromHex("BFF8000000000000"), qint64(-1500)},
                                      std::pair{QByteArray::fromHex("C0AC208000000000"), qint64(-3'600'250)}}) {
        const auto value = PropertyList::parse(binaryPlist({QByteArray("\xA1\x01", 2), QByteArray("\x33") + bits}));
        ASSERT_TRUE(value.has_value());
        const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        EXPECT_EQ(epoch.msecsTo(value->toList().value(0).toDateTime()), msecs);
    }
}

TEST(PropertyList, DatesWrittenOddlyAreNotTakenAsExact)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    const struct {
        const char* name;
        QByteArray file;
        bool exact;
    } cases[] = {
        {"xml date", head + "<array><date>2025-03-01T08:15:30Z</date></array></plist>", true},
        {"xml date in a comment only", head + "<array><!-- <date>1900-01-01T00:00:00Z</date> --><true/></array></plist>", true},
        {"xml date with a fraction", head + "<array><date>2025-03-01T08:15:30.5Z</date></array></plist>", false},
        {"xml date with a comment inside", head + "<array><date>2025-03-01T08:15:30Z<!-- x --></date></array></plist>", false},
        {"xml date without zone", head + "<array><date>2025-03-01T08:15:30</date></array></plist>", false},
        // A date held as a 32-bit real, which no writer makes.
        {"binary four-byte date", binaryPlist({QByteArray("\xA1\x01", 2), QByteArray("\x32\x3F\xC0\x00\x00", 5)}), false},
        {"binary date", binaryPlist({QByteArray("\xA1\x01", 2), QByteArray::fromHex("3341D9A4F2E0000000")}), true},
        {"binary NaN date", binaryPlist({QByteArray("\xA1\x01", 2), QByteArray::fromHex("337FF8000000000000")}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyList::rewritesExactly(c.file), c.exact);
    }
}

// Reals another program wrote: a list is taken as coming back exactly only when python3's
// plistlib reads the list written again with every real the same to the bit. The parser library
// writes an XML negative zero as "0.0", which plistlib (like any reader) takes for a positive
// zero, though it compares equal to the negative one.
TEST(PropertyList, TellsWhetherEveryRealOfAListComesBackExactly)
{
    static const char* write = R"(
import math, plistlib, struct, sys
folder = sys.argv[1]
bits = lambda h: struct.unpack(">d", bytes.fromhex(h))[0]
cases = {
    "plain": [0.1, 2.5, -1.5, 1e300, 5e-324, 1.7976931348623157e308, 123456789.125, 0.0],
    "negative zero": [1.0, -0.0],
    "infinities": [math.inf, -math.inf],
    "nan": [math.nan],
    "nan with a sign and a payload": [bits("fff8000000000123")],
}
for name, reals in cases.items():
    value = {"DownloadHistory": [{"DownloadEntryProgressFraction": r} for r in reals], "other": "kept"}
    for fmt, suffix in ((plistlib.FMT_BINARY, "binary"), (plistlib.FMT_XML, "xml")):
        with open(f"{folder}/{name}.{suffix}", "wb") as f:
            plistlib.dump(value, f, fmt=fmt)
)";
    // Reals by their bits: plistlib's own comparison takes -0.0 for 0.0 and no NaN for itself.
    static const char* compare = R"(
import plistlib, struct, sys
def key(v):
    if isinstance(v, float):
        return ("real", struct.pack(">d", v))
    if isinstance(v, dict):
        return ("dict", sorted((k, key(x)) for k, x in v.items()))
    if isinstance(v, list):
        return ("list", [key(x) for x in v])
    return ("other", repr(v))
for a, b in zip(sys.argv[1::2], sys.argv[2::2]):
    with open(a, "rb") as f, open(b, "rb") as g:
        print("same" if key(plistlib.load(f)) == key(plistlib.load(g)) else "changed")
)";
    QTemporaryDir dir;
    const auto [status, output] = runPython(write, {dir.path()});
    if (status == 77)
        GTEST_SKIP() << "python3 is missing; install it with scripts/setup.sh";
    ASSERT_EQ(status, 0) << output.toStdString();

    // The XML verdicts: plistlib writes every NaN "nan".
    expectVerdictsAgreeWithPython(dir, compare, {
        {"plain", true, true},
        {"negative zero", true, false},
        {"infinities", true, true},
        {"nan", true, true},
        {"nan with a sign and a payload", true, true},
    });
}

// Reals written in ways that do not come back to the bit, or that the check cannot vouch for,
// leave the list unwritten; those that do come back pass.
TEST(PropertyList, RealsThatCannotComeBackAreNotTakenAsExact)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    const auto xml = [&](const char* body) { return head + "<array>" + body + "</array></plist>"; };
    const auto binary = [](const char* hex) { return binaryPlist({QByteArray("\xA1\x01", 2), QByteArray::fromHex(hex)}); };
    const struct {
        const char* name;
        QByteArray file;
        bool exact;
    } cases[] = {
        {"xml reals", xml("<real>2.5</real><real>0.1</real><real>-7</real><real>1e300</real>"), true},
        {"xml infinities and nan", xml("<real>+infinity</real><real>-inf</real><real>nan</real>"), true},
        {"xml negative zero", xml("<real>1</real><real>-0.0</real>"), false},
        {"xml negative zero without a fraction", xml("<real>-0</real>"), false},
        {"xml negative nan", xml("<real>-nan</real>"), false},
        {"xml nan with a payload", xml("<real>nan(123)</real>"), false},
        {"xml real beyond every double", xml("<real>1e400</real>"), false},
        {"xml real that is no number", xml("<real>two</real>"), false},
        {"xml empty real", xml("<real/>"), false},
        {"xml real with a comment inside", xml("<real>2.5<!-- x --></real>"), false},
        {"xml negative zero in a comment only", xml("<!-- <real>-0.0</real> --><true/>"), true},
        {"binary negative zero", binary("238000000000000000"), true},
        {"binary four-byte negative zero", binary("2280000000"), true},
        {"binary four-byte real", binary("223FC00000"), true},
        {"binary nan with a sign and a payload", binary("23FFF8000000000123"), true},
        // The parser library widens a four-byte real through the processor, which quiets a
        // signalling NaN.
        {"binary four-byte signalling nan", binary("227F800001"), false},
        {"binary two-byte real", binary("213C00"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyList::rewritesExactly(c.file), c.exact);
    }
}

// The program runs with the user's locale (Qt sets it at start), whose numbers may put a comma
// before the decimals, and the parser library reads and writes an XML list's numbers with the
// C library's. In a German locale a real reads, and is written, as its text says, on the thread
// that set the locale and on a worker thread alike, and each thread keeps its own locale after.
TEST(PropertyList, XmlRealsAndDatesReadAsWrittenInACommaDecimalLocale)
{
    test::CommaDecimalLocale german;
    if (!german.active())
        GTEST_SKIP() << german.whyNot().toStdString();
    const struct {
        const char* text;
        double value;
    } reals[] = {
        {"2.5", 2.5}, {"-7.25", -7.25}, {"0.1", 0.1}, {"1e-3", 0.001}, {"1.5E+300", 1.5e300}, {"2", 2},
    };
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (std::size_t i = 0; i < std::size(reals); ++i)
        list += "<key>r" + QByteArray::number(qulonglong(i)) + "</key><real>" + reals[i].text + "</real>";
    list += "<key>when</key><date>2024-03-09T17:45:30Z</date></dict></plist>";

    const auto check = [&](const std::optional<QVariant>& read) {
        ASSERT_TRUE(read.has_value());
        const QVariantMap map = read->toMap();
        for (std::size_t i = 0; i < std::size(reals); ++i) {
            SCOPED_TRACE(reals[i].text);
            const QVariant value = map.value(QStringLiteral("r%1").arg(i));
            EXPECT_EQ(value.typeId(), QMetaType::Double);
            EXPECT_EQ(value.toDouble(), reals[i].value);
        }
        EXPECT_EQ(map.value(QStringLiteral("when")).toDateTime(), QDateTime(QDate(2024, 3, 9), QTime(17, 45, 30), Qt::UTC));
    };
    check(PropertyList::parse(list));
    EXPECT_TRUE(PropertyList::rewritesExactly(list));
    const QByteArray written = PropertyList::toXml(QVariantMap{{QStringLiteral("ratio"), 2.5},
                                                               {QStringLiteral("small"), -0.001},
                                                               {QStringLiteral("when"), QDateTime(QDate(2024, 3, 9), QTime(17, 45, 30), Qt::UTC)}});
    EXPECT_TRUE(written.contains("<real>2.5</real>")) << written.toStdString();
    EXPECT_TRUE(written.contains("<real>-0.001</real>")) << written.toStdString();
    EXPECT_TRUE(written.contains("<date>2024-03-09T17:45:30Z</date>")) << written.toStdString();
    // The calling thread's own numbers are left as they were.
    char after[16] = {};
    std::snprintf(after, sizeof after, "%.1f", 2.5);
    EXPECT_STREQ(after, "2,5");

    // A worker thread reading a list, here one that has chosen a locale of its own.
    std::optional<QVariant> onWorker;
    bool workerKeptItsLocale = false;
    std::thread worker([&] {
        const locale_t own = ::newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
        if (!own)
            return;
        const locale_t before = ::uselocale(own);
        onWorker = PropertyList::parse(list);
        workerKeptItsLocale = ::uselocale(static_cast<locale_t>(nullptr)) == own;
        ::uselocale(before);
        ::freelocale(own);
    });
    worker.join();
    check(onWorker);
    EXPECT_TRUE(workerKeptItsLocale);
}
