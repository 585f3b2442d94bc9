// Texts and figures of the overview and the activity log, computed here so the views only bind.
#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>

#include "core/DiskInfo.h"

#include <cstdint>

namespace hl::ShellFormat {

// The disk figures of the overview's disk map ({volumeName, totalBytes, availableBytes,
// usedBytes}); a map without "usedBytes" has no reserve, so total minus available is used.
DiskInfo diskOf(const QVariant& disk);
// The used figure of that map: the filled blocks, never below 0; 0 for unknown figures.
std::int64_t diskUsedBytes(const QVariant& disk);
// The share in use of that map, as DiskInfo counts it; 0 for unknown figures.
double diskUsedFraction(const QVariant& disk);
// "75%" (halves away from zero), or "—" while the figures are unknown.
QString percentText(double fraction, bool ready);
// "0 KB" below one byte; else decimal units KB…TB without padded fraction digits, in the
// number style of `localeCode`.
QString byteText(std::int64_t bytes, const QString& localeCode);
// "—" for an unknown count, else the plain decimal number.
QString countText(const QVariant& count);

// The disk card's lines from the overview's disk map ({volumeName, totalBytes, availableBytes,
// usedBytes}) or null.
QString volumeLine(const QVariant& disk);
QString usedLine(const QVariant& disk);

// The growth card from the summary map ({totalDeltaBytes, baselineDay, leadingCategoryTitle,
// usesCustomBaseline}) or null.
QString growthSubtitle(const QVariant& summary, const QString& localeCode);
QString growthValue(const QVariant& summary, const QString& localeCode);
QColor growthColor(const QVariant& summary);
// The abbreviated date without time, in the locale of `localeCode`.
QString trendDate(const QDate& day, const QString& localeCode);

// `text` wrapped to `width` in `font` as a Text item lays it out, cut to `lines` lines with "…"
// at the end of the last one when it runs longer; the lines are joined by line separators so
// that the view breaks them where they were measured. Unchanged when it fits.
QString elidedLines(const QString& text, const QFont& font, qreal width, int lines);

// An activity record's time: "今天 09:30", "昨天 23:59", else month, day and 24-hour time in the
// order of the locale.
QString activityTime(const QDateTime& when, const QDateTime& now, const QString& localeCode);

}  // namespace hl::ShellFormat

namespace hl {

// "ShellText" in QML: the functions above with the interface language in force.
class ShellText : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ShellText)
    QML_SINGLETON
public:
    explicit ShellText(QObject* parent = nullptr);

    Q_INVOKABLE double usedFraction(const QVariant& disk) const;
    Q_INVOKABLE QString percentText(const QVariant& disk) const;
    Q_INVOKABLE QString volumeLine(const QVariant& disk) const;
    Q_INVOKABLE QString usedLine(const QVariant& disk) const;
    Q_INVOKABLE QString junkText(const QVariant& junkBytes) const;
    Q_INVOKABLE QString countText(const QVariant& count) const;
    Q_INVOKABLE QString growthSubtitle(const QVariant& summary) const;
    Q_INVOKABLE QString growthValue(const QVariant& summary) const;
    Q_INVOKABLE QColor growthColor(const QVariant& summary) const;
    Q_INVOKABLE QString elidedLines(const QString& text, const QFont& font, qreal width, int lines) const;

    // Tile colours of a screen id (the overview's for an unknown id).
    Q_INVOKABLE QColor accentGlyph(const QString& screen) const;
    Q_INVOKABLE QColor accentTint(const QString& screen) const;
    // Whether the program carries the view at `url` (a qrc: URL of the QML module).
    Q_INVOKABLE bool hasView(const QString& url) const;
    // The sidebar row of `row` is highlighted while `current` is shown.
    Q_INVOKABLE bool navRowSelected(const QString& row, const QString& current) const;
};

}  // namespace hl
