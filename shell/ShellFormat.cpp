// Overview and activity-log texts: byte counts, percentages, growth and record times.
#include "ShellFormat.h"

#include "DesignTokens.h"
#include "ScreenAccent.h"
#include "core/ByteFormat.h"
#include "services/LocalizationManager.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace hl::ShellFormat {
namespace {
// A code that QLocale does not recognise gives the "C" locale, so formatting still works, with
// English names.
QLocale localeFor(const QString& code) { return QLocale(code); }

// "1.50" → "1.5", "2.00" → "2", in the locale's own decimal point.
QString trimmedNumber(double value, int decimals, const QLocale& locale)
{
    QString text = locale.toString(value, 'f', decimals);
    const QString point = locale.decimalPoint();
    // Zeros are cut only behind a decimal point; without this check "100" would shrink to "1".
    if (decimals > 0 && text.contains(point)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

std::int64_t mapInt(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toLongLong(); }

// A date is taken as it is and a date-time is first moved to local time, as its day may differ
// there. Anything else is read as text by its first ten characters: "2024-05-01T23:00:00Z" gives 1
// May, with no time zone applied. Unreadable text gives an invalid date.
QDate dayOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toLocalTime().date();
    const QString text = value.toString();
    QDate day = QDate::fromString(text.left(10), Qt::ISODate);
    return day;
}
}  // namespace

DiskInfo diskOf(const QVariant& disk)
{
    DiskInfo info;
    if (!disk.isValid() || disk.isNull())
        return info;
    const QVariantMap map = disk.toMap();
    info.volumeName = map.value(QStringLiteral("volumeName")).toString();
    info.totalBytes = mapInt(map, "totalBytes");
    info.availableBytes = mapInt(map, "availableBytes");
    const auto used = map.constFind(QStringLiteral("usedBytes"));
    // Whatever is neither available nor used is booked as reserved: total 500, available 200 and
    // used 250 leave 50. A negative used count is taken as 0, and without the key the field keeps
    // its default.
    if (used != map.constEnd())
        info.reservedBytes = info.totalBytes - info.availableBytes - std::max<std::int64_t>(0, used->toLongLong());
    return info;
}

std::int64_t diskUsedBytes(const QVariant& disk) { return diskOf(disk).usedBytes(); }

double diskUsedFraction(const QVariant& disk) { return diskOf(disk).usedFraction(); }

QString percentText(double fraction, bool ready)
{
    // The flag tells an unknown figure from a real 0%.
    if (!ready)
        return QStringLiteral("—");
    return QString::number(std::llround(fraction * 100)) + u'%';
}

// Uses decimal units with 0, 1, 2 and 2 decimals for KB, MB, GB and TB: 1,500,000 bytes become
// 1500 KB, then 1.5 MB.
QString byteText(std::int64_t bytes, const QString& localeCode)
{
    if (bytes < 1)
        return QStringLiteral("0 KB");
    static const char* units[] = {"KB", "MB", "GB", "TB"};
    static const int decimals[] = {0, 1, 2, 2};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // TB is the last unit, so larger values stay in it and simply grow past 1000.
    while (unit < 3 && value >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    // Rounding may reach the next unit (999,999 bytes is "1 MB", not "1000 KB").
    const double scale = std::pow(10.0, decimals[unit]);
    double rounded = std::round(value * scale) / scale;
    // The step up starts again from the unrounded value: 999,960,000 bytes are 999.96 MB, which
    // rounds to 1000.0, so 0.99996 GB is rounded to two decimals and shown as "1 GB".
    if (rounded >= 1000.0 && unit < 3) {
        ++unit;
        rounded = std::round(value / 1000.0 * std::pow(10.0, decimals[unit])) / std::pow(10.0, decimals[unit]);
    }
    // 400 bytes would round to 0 KB; anything above zero shows at least "1 KB", which keeps it
    // apart from nothing at all.
    if (unit == 0)
        rounded = std::max(1.0, rounded);
    return trimmedNumber(rounded, decimals[unit], localeFor(localeCode)) + u' ' + QLatin1String(units[unit]);
}

QString countText(const QVariant& count)
{
    if (!count.isValid() || count.isNull())
        return QStringLiteral("—");
    return QString::number(count.toLongLong());
}

QString volumeLine(const QVariant& disk)
{
    if (!disk.isValid() || disk.isNull())
        return ui(QStringLiteral("启动卷"));
    return disk.toMap().value(QStringLiteral("volumeName")).toString();
}

QString usedLine(const QVariant& disk)
{
    if (!disk.isValid() || disk.isNull())
        return ui(QStringLiteral("读取磁盘用量…"));
    const QVariantMap map = disk.toMap();
    const std::int64_t total = mapInt(map, "totalBytes");
    // Derived through diskOf() like the fraction, so this line and the percentage rest on the same
    // figures.
    const std::int64_t used = diskUsedBytes(disk);
    return uiFormat(QStringLiteral("已用 %@ / %@"), {ByteFormat::gb(used), ByteFormat::gb(total)});
}

QString trendDate(const QDate& day, const QString& localeCode)
{
    const QLocale locale = localeFor(localeCode);
    // The long format without the weekday and with short month names stands in for the
    // abbreviated date style.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes the "dddd" weekday together with its comma and spaces. "dddd, MMMM d, yyyy" becomes
    // "MMMM d, yyyy" and ends as "MMM d, yyyy". The single space put in its place keeps neighbours
    // apart when the weekday stands in the middle; trimming removes it at the ends.
    static const QRegularExpression weekday(QStringLiteral("\\s*,?\\s*d{4}\\s*,?\\s*"));
    format.replace(weekday, QStringLiteral(" "));
    format = format.trimmed();
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(day, format);
}

QString growthSubtitle(const QVariant& summary, const QString& localeCode)
{
    if (!summary.isValid() || summary.isNull())
        return ui(QStringLiteral("已记录今日基准，明天可查看变化"));
    const QVariantMap map = summary.toMap();
    // The baseline day is read and formatted only when the baseline is not a custom one.
    const QString lead = map.value(QStringLiteral("usesCustomBaseline")).toBool()
        ? ui(QStringLiteral("自设定基准以来"))
        : uiFormat(QStringLiteral("与 %@ 相比"), {trendDate(dayOf(map.value(QStringLiteral("baselineDay"))), localeCode)});
    const QString category = map.value(QStringLiteral("leadingCategoryTitle")).toString();
    // The category title is itself a text to be localized, so it goes through ui() before it fills
    // the placeholder.
    const QString conclusion =
        category.isEmpty() ? ui(QStringLiteral("基本稳定")) : uiFormat(QStringLiteral("主要变化：%@"), {ui(category)});
    return lead + QStringLiteral(" · ") + conclusion;
}

QString growthValue(const QVariant& summary, const QString& localeCode)
{
    if (!summary.isValid() || summary.isNull())
        return ui(QStringLiteral("已记录"));
    const std::int64_t delta = mapInt(summary.toMap(), "totalDeltaBytes");
    if (delta == 0)
        return ui(QStringLiteral("稳定"));
    // byteText() gives "0 KB" for negative numbers, so it gets the magnitude and the sign is put
    // in front: -1,500,000 becomes "−1.5 MB", with a true minus sign.
    if (delta < 0)
        return QString(QChar(0x2212)) + byteText(-delta, localeCode);
    return u'+' + byteText(delta, localeCode);
}

QColor growthColor(const QVariant& summary)
{
    if (!summary.isValid() || summary.isNull())
        return DS::Colors::textMuted();
    const std::int64_t delta = mapInt(summary.toMap(), "totalDeltaBytes");
    // No change and shrinkage share one colour; only growth is set off.
    return delta > 0 ? DS::Colors::ember() : colorFromHex(QStringLiteral("#1F8A5B"));
}

// Breaks the text as the view would, keeps the first lines - 1 lines and shortens the remainder
// until it fits on the last one with a "…". Text that fits, and a call with no usable width or
// line count, comes back unchanged.
QString elidedLines(const QString& text, const QFont& font, qreal width, int lines)
{
    if (lines < 1 || width <= 0 || text.isEmpty())
        return text;
    // A Text item draws with the font's design metrics unless it asks for native rendering.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    QStringList kept;
    qsizetype lastStart = -1;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With three lines allowed, two are kept and the third is looked at here. If it reaches
        // the end of the text nothing needs cutting; otherwise its start marks where the shortened
        // rest begins.
        if (kept.size() == lines - 1) {
            if (line.textStart() + line.textLength() >= text.size())
                return text;  // the last line takes the rest
            lastStart = line.textStart();
            break;
        }
        kept << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (lastStart < 0)
        return text;  // fewer lines than allowed
    const QString rest = text.mid(lastStart);
    const QString ellipsis(QChar(0x2026));
    // Measured as the view measures: the "…" must fit on the line itself, or the view would
    // wrap the last word with it onto a line that is never shown.
    auto fits = [&](const QString& candidate) {
        QTextLayout measure(candidate, font);
        QTextOption single = option;
        single.setWrapMode(QTextOption::NoWrap);
        measure.setTextOption(single);
        measure.beginLayout();
        QTextLine line = measure.createLine();
        // Wide enough that the width limit does not interfere; the natural width is what gets
        // compared.
        line.setLineWidth(1e6);
        measure.endLayout();
        return line.naturalTextWidth() <= width;
    };
    // The longest start of the rest that fits with the "…", found by halving.
    qsizetype low = 0;
    qsizetype high = rest.size();
    while (low < high) {
        // Rounding up is what ends the loop: with low 4 and high 5, mid is 5, whereas rounding
        // down would give 4 again and again. If not even one character fits, low stays 0 and the
        // last line is just "…".
        const qsizetype mid = (low + high + 1) / 2;
        if (fits(rest.left(mid).trimmed() + ellipsis))
            low = mid;
        else
            high = mid - 1;
    }
    // A cut inside a surrogate pair would leave half a character, so its first half is dropped
    // too.
    if (low > 0 && rest.at(low - 1).isHighSurrogate())
        --low;
    for (QString& line : kept)
        line = line.trimmed();
    kept << rest.left(low).trimmed() + ellipsis;
    // The line separator forces a break within the same paragraph, so the view keeps the lines
    // chosen here.
    return kept.join(QChar(QChar::LineSeparator));
}

// Days are compared by the local calendar, not by elapsed hours: at 00:10 a record from 23:50
// already belongs to yesterday.
QString activityTime(const QDateTime& when, const QDateTime& now, const QString& localeCode)
{
    const QLocale locale = localeFor(localeCode);
    const QDateTime local = when.toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return ui(QStringLiteral("今天 ")) + locale.toString(local, QStringLiteral("HH:mm"));
    if (local.date() == today.addDays(-1))
        return ui(QStringLiteral("昨天 ")) + locale.toString(local, QStringLiteral("HH:mm"));
    // Month, day and a 24-hour time, arranged as each language writes a short date.
    QString format;
    switch (locale.language()) {
    case QLocale::Chinese:
    case QLocale::Japanese:
        // A date pattern, not an interface text: month and day marks of the two scripts.
        format = QStringLiteral("M\u6708d\u65e5 HH:mm");
        break;
    case QLocale::Korean:
        format = QStringLiteral("M월 d일 HH:mm");
        break;
    case QLocale::English:
        format = QStringLiteral("MMM d, HH:mm");
        break;
    case QLocale::German:
        format = QStringLiteral("d. MMM, HH:mm");
        break;
    case QLocale::Portuguese:
        // The quotes keep "de" as literal text; a bare "d" would be replaced by the day number.
        format = QStringLiteral("d 'de' MMM, HH:mm");
        break;
    default:
        format = QStringLiteral("d MMM, HH:mm");
        break;
    }
    return locale.toString(local, format);
}

}  // namespace hl::ShellFormat

namespace hl {
namespace {
// Asked for on each call, so a text built after a language change uses the new language.
QString languageCode() { return LocalizationManager::shared().effectiveCode(); }

// Covers an unset variant as well as one that holds null. A figure of 0 counts as known.
bool known(const QVariant& disk) { return disk.isValid() && !disk.isNull(); }
}  // namespace

ShellText::ShellText(QObject* parent)
    : QObject(parent)
{
}

double ShellText::usedFraction(const QVariant& disk) const
{
    return ShellFormat::diskUsedFraction(disk);
}

QString ShellText::percentText(const QVariant& disk) const
{
    return ShellFormat::percentText(usedFraction(disk), known(disk));
}

QString ShellText::volumeLine(const QVariant& disk) const { return ShellFormat::volumeLine(disk); }

QString ShellText::usedLine(const QVariant& disk) const { return ShellFormat::usedLine(disk); }

QString ShellText::junkText(const QVariant& junkBytes) const
{
    // Tells an outstanding estimate from a finished one that found nothing, which shows "0 KB".
    if (!known(junkBytes))
        return ui(QStringLiteral("估算中…"));
    return ShellFormat::byteText(junkBytes.toLongLong(), languageCode());
}

QString ShellText::countText(const QVariant& count) const { return ShellFormat::countText(count); }

QString ShellText::growthSubtitle(const QVariant& summary) const
{
    return ShellFormat::growthSubtitle(summary, languageCode());
}

QString ShellText::growthValue(const QVariant& summary) const
{
    return ShellFormat::growthValue(summary, languageCode());
}

QColor ShellText::growthColor(const QVariant& summary) const { return ShellFormat::growthColor(summary); }

QString ShellText::elidedLines(const QString& text, const QFont& font, qreal width, int lines) const
{
    return ShellFormat::elidedLines(text, font, width, lines);
}

QColor ShellText::accentGlyph(const QString& screen) const
{
    // An id that matches no screen gets the overview's colours.
    return ScreenAccent::glyph(Screens::fromRawValue(screen).value_or(Screen::overview));
}

QColor ShellText::accentTint(const QString& screen) const
{
    return ScreenAccent::tint(Screens::fromRawValue(screen).value_or(Screen::overview));
}

bool ShellText::hasView(const QString& url) const
{
    if (!url.startsWith(QLatin1String("qrc:/")))
        return false;
    // Dropping "qrc" leaves the form QFile understands for resources: "qrc:/a/B.qml" becomes
    // ":/a/B.qml". Other URL schemes are refused above.
    return QFile::exists(url.mid(3));
}

bool ShellText::navRowSelected(const QString& row, const QString& current) const
{
    // Compared as text first, so a row matches itself even if its id names no known screen.
    if (row == current)
        return true;
    const auto shown = Screens::fromRawValue(current);
    if (!shown)
        return false;
    // Some screens light another screen's row: accessDiagnostics lights settings, and the advanced
    // family lights the hub.
    if (row == QLatin1String("settings"))
        return *shown == Screen::accessDiagnostics;
    if (row == QLatin1String("advanced"))
        return Screens::isAdvanced(*shown);
    return false;
}

}  // namespace hl
