// Browsers, kinds, records and the verified deletion.
#include "PrivacyModel.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cstring>
#include <vector>
#include <thread>

namespace hl {

// Supplies the fixed texts of browsers and kinds, the ids, hashes and sums of records and groups,
// the sorting by title, and the deletion that is believed only after a second reading. Raw values
// are the base of the ids: a record's id is built from them and its key, so changing one changes
// every id made from it. A deletion runs through attempt() in a fixed order: delete, wait, read
// the remaining keys, then file each record by whether its key is still there.
const QList<Browser>& Browsers::all()
{
    static const QList<Browser> list{Browser::chrome, Browser::edge, Browser::brave, Browser::safari};
    return list;
}

const QList<Browser>& Browsers::allChromium()
{
    static const QList<Browser> list{Browser::chrome, Browser::edge, Browser::brave};
    return list;
}

QString Browsers::rawValue(Browser browser)
{
    switch (browser) {
    case Browser::chrome: return QStringLiteral("chrome");
    case Browser::edge: return QStringLiteral("edge");
    case Browser::brave: return QStringLiteral("brave");
    case Browser::safari: return QStringLiteral("safari");
    }
    return {};
}

std::optional<Browser> Browsers::fromRawValue(const QString& raw)
{
    // The way back goes through rawValue(), so each text is written in one place and the two
    // directions cannot drift apart.
    for (Browser browser : all())
        if (rawValue(browser) == raw)
            return browser;
    return std::nullopt;
}

QString Browsers::displayName(Browser browser)
{
    switch (browser) {
    case Browser::chrome: return QStringLiteral("Chrome");
    case Browser::edge: return QStringLiteral("Edge");
    case Browser::brave: return QStringLiteral("Brave");
    case Browser::safari: return QStringLiteral("Safari");
    }
    return {};
}

QString Browsers::bundleIdentifier(Browser browser)
{
    switch (browser) {
    case Browser::chrome: return QStringLiteral("com.google.Chrome");
    case Browser::edge: return QStringLiteral("com.microsoft.edgemac");
    case Browser::brave: return QStringLiteral("com.brave.Browser");
    case Browser::safari: return QStringLiteral("com.apple.Safari");
    }
    return {};
}

QString PrivacyKinds::rawValue(PrivacyKind kind)
{
    switch (kind) {
    case PrivacyKind::cookies: return QStringLiteral("cookies");
    case PrivacyKind::history: return QStringLiteral("history");
    case PrivacyKind::downloads: return QStringLiteral("downloads");
    }
    return {};
}

std::optional<PrivacyKind> PrivacyKinds::fromRawValue(const QString& raw)
{
    for (PrivacyKind kind : {PrivacyKind::cookies, PrivacyKind::history, PrivacyKind::downloads})
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QString PrivacyKinds::label(PrivacyKind kind)
{
    switch (kind) {
    case PrivacyKind::cookies: return QStringLiteral("Cookie");
    case PrivacyKind::history: return QStringLiteral("浏览历史");
    case PrivacyKind::downloads: return QStringLiteral("下载历史");
    }
    return {};
}

QString PrivacyRecord::id() const
{
    // The key stands last because it may hold a '|' itself; the raw values hold none, so the first
    // two bars still mark the parts, as in "chrome|history|example.com".
    return Browsers::rawValue(browser) + u'|' + PrivacyKinds::rawValue(kind) + u'|' + key;
}

size_t qHash(const PrivacyRecord& record, size_t seed)
{
    // The presence of a subtitle is hashed apart from its text, as equality tells them apart.
    return qHashMulti(seed, Browsers::rawValue(record.browser), PrivacyKinds::rawValue(record.kind), record.key,
                      record.title, record.subtitle.has_value(), record.subtitle.value_or(QString()),
                      qint64(record.relatedCount));
}

void PrivacyRecords::sortByTitle(QList<PrivacyRecord>& records)
{
    // The "C" locale compares code points whatever the case setting: a process started without
    // a language still sorts as people read.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator{locale};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A key per title, made once: comparing keys is a byte comparison, where comparing titles
    // would run the collation again for every pair.
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(size_t(records.size()));
    // Each key carries the position its record had, so the sort moves only these pairs and the
    // records stay put until the order is known.
    for (qsizetype i = 0; i < records.size(); ++i)
        keys.emplace_back(collator.sortKey(records[i].title), i);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    QList<PrivacyRecord> sorted;
    sorted.reserve(records.size());
    // Every position occurs once among the keys, so each record is moved out exactly once; the
    // emptied list is then replaced as a whole.
    for (const auto& key : keys)
        sorted << std::move(records[key.second]);
    records = std::move(sorted);
}

QString PrivacyKindGroup::id() const { return Browsers::rawValue(browser) + u'|' + PrivacyKinds::rawValue(kind); }

std::int64_t PrivacyKindGroup::totalCount() const
{
    // Summed afresh on each call, so a group narrowed to fewer records gives the smaller sum
    // without any stored total to update.
    std::int64_t sum = 0;
    for (const PrivacyRecord& record : records)
        sum += record.relatedCount;
    return sum;
}

std::int64_t PrivacyBrowserGroup::totalCount() const
{
    std::int64_t sum = 0;
    for (const PrivacyKindGroup& group : kinds)
        sum += group.totalCount();
    return sum;
}

PrivacyError PrivacyError::posix(int errorNumber, const QString& what)
{
    // The text is copied at once, since strerror() may reuse its buffer on the next call. With
    // `what` set to "open" and error 2 the message reads "open: No such file or directory".
    const QString text = QString::fromLocal8Bit(std::strerror(errorNumber));
    return {QStringLiteral("NSPOSIXErrorDomain"), errorNumber, what.isEmpty() ? text : what + QStringLiteral(": ") + text};
}

// Appends to both lists and clears neither, so several attempts, one per kind, can gather in the
// same result. The remaining keys carry no kind, which is why a call must hold records of a single
// kind and a reader for that same kind.
void PrivacyDeletionResult::attempt(const QList<PrivacyRecord>& records, std::chrono::milliseconds verificationDelay,
                                    const Operation& operation, const RemainingKeys& remainingKeys)
{
    if (records.isEmpty())
        return;
    // A returned error is what makes this true. The files are then not read again, and all records
    // count as failed, even if part of the deletion took effect.
    if (operation()) {
        failed.append(records);
        return;
    }
    // Blocks the calling thread for the whole delay.
    if (verificationDelay.count() > 0)
        std::this_thread::sleep_for(verificationDelay);
    const Fallible<QSet<QString>> remaining = remainingKeys();
    // Without the second reading nothing shows that a record is gone, so all count as failed
    // although the deletion itself reported no error.
    if (!remaining.ok()) {
        failed.append(records);
        return;
    }
    // For records a, b, c and remaining keys b, x, deleted gets a and c, failed gets b, and x is
    // ignored. Only absence is tested, so a record that was already gone before the deletion
    // counts as deleted too.
    for (const PrivacyRecord& record : records)
        if (!remaining.value().contains(record.key))
            deleted.append(record);
    for (const PrivacyRecord& record : records)
        if (remaining.value().contains(record.key))
            failed.append(record);
}

}  // namespace hl
