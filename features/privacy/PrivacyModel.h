// The vocabulary of browser privacy cleaning: the browsers, the kinds of data, the record that
// stands for one deletable item, the groupings the screen shows, the provider interface through
// which one browser is scanned and cleaned, and a deletion's verified outcome.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace hl {

enum class Browser { chrome, edge, brave, safari };
inline size_t qHash(Browser browser, size_t seed = 0) { return ::qHash(int(browser), seed); }

namespace Browsers {
// chrome, edge, brave, safari: the order every list of browsers keeps.
const QList<Browser>& all();
// chrome, edge, brave.
const QList<Browser>& allChromium();
QString rawValue(Browser browser);
// Exactly the four raw values, case-sensitive.
std::optional<Browser> fromRawValue(const QString& raw);
QString displayName(Browser browser);
QString bundleIdentifier(Browser browser);
}  // namespace Browsers

enum class PrivacyKind { cookies, history, downloads };

namespace PrivacyKinds {
QString rawValue(PrivacyKind kind);
std::optional<PrivacyKind> fromRawValue(const QString& raw);
// "Cookie", "浏览历史", "下载历史": the rows' labels.
QString label(PrivacyKind kind);
}  // namespace PrivacyKinds

// One deletable item: a visited site, a cookie host or a download entry.
struct PrivacyRecord {
    Browser browser = Browser::chrome;
    PrivacyKind kind = PrivacyKind::history;
    // What the deletion acts on, unique within the browser and kind.
    QString key;
    QString title;
    std::optional<QString> subtitle;  // absent for hosts
    // How many rows or entries of the browser's files the record stands for.
    std::int64_t relatedCount = 0;

    // "<browser>|<kind>|<key>": how the selection and the rows keep a record.
    QString id() const;
    bool operator==(const PrivacyRecord&) const = default;
};
size_t qHash(const PrivacyRecord& record, size_t seed = 0);

namespace PrivacyRecords {
// By title in the user's language, ignoring case; equal titles in no particular order.
void sortByTitle(QList<PrivacyRecord>& records);
}  // namespace PrivacyRecords

struct PrivacyKindGroup {
    Browser browser = Browser::chrome;
    PrivacyKind kind = PrivacyKind::history;
    QList<PrivacyRecord> records;  // in display order

    QString id() const;  // "<browser>|<kind>"
    std::int64_t totalCount() const;
};

struct PrivacyBrowserGroup {
    Browser browser = Browser::chrome;
    QList<PrivacyKindGroup> kinds;

    QString id() const { return Browsers::rawValue(browser); }
    // The related counts of every record of every kind (a site of 12 visits adds 12).
    std::int64_t totalCount() const;
};

// Why a read or a deletion failed, as the diagnostic log records it.
struct PrivacyError {
    QString domain;
    qint64 code = 0;
    QString message;

    static PrivacyError posix(int errorNumber, const QString& what = {});
};

// A value or the error that kept it from being made.
template <class T>
class Fallible {
public:
    Fallible(T value) : m_value(std::move(value)) {}
    Fallible(PrivacyError error) : m_error(std::move(error)) {}

    bool ok() const { return m_value.has_value(); }
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const PrivacyError& error() const { return m_error; }

private:
    std::optional<T> m_value;
    PrivacyError m_error;
};

// What one provider's deletion did, record by record.
struct PrivacyDeletionResult {
    // Gone from the browser's files when they were read again afterwards.
    QList<PrivacyRecord> deleted;
    // The deletion or the reading again failed, or the record is still there.
    QList<PrivacyRecord> failed;

    // A failure of the deletion; nothing when it went through.
    using Operation = std::function<std::optional<PrivacyError>()>;
    // The keys the files still hold, read after the deletion.
    using RemainingKeys = std::function<Fallible<QSet<QString>>()>;

    // Runs one deletion of `records` (one kind) and its verification, then files every record
    // under deleted or failed, in the given order. Nothing is run for no records. The errors
    // only turn the attempt's records into failed ones.
    void attempt(const QList<PrivacyRecord>& records, std::chrono::milliseconds verificationDelay,
                 const Operation& operation, const RemainingKeys& remainingKeys);
};

// One browser's data as the view model scans and cleans it.
class BrowserPrivacyProvider {
public:
    virtual ~BrowserPrivacyProvider() = default;
    virtual Browser browser() const = 0;
    // One group per kind with at least one record; the first failing read fails the whole.
    virtual Fallible<QList<PrivacyKindGroup>> scan() const = 0;
    // Deletes the records from the browser's own files and tells which are gone. Records of a
    // kind the provider does not handle appear in neither list.
    virtual PrivacyDeletionResult deleteRecords(const QList<PrivacyRecord>& records) const = 0;
};

}  // namespace hl
