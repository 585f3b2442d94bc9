// The settings page's composed texts.
#include "SettingsText.h"

#include "services/InterfaceNumbers.h"
#include "services/LocalizationManager.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QStringList>

#include <algorithm>

namespace hl::SettingsText {
namespace {

// Takes text only: a build number stored as an integer gives the fallback too, while an empty
// string is text and stays empty.
QString textOr(const QVariant& value, const QString& fallback)
{
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

QString number(qint64 value) { return QString::number(value); }

}  // namespace

QString versionString(const QVariant& shortVersion, const QVariant& build)
{
    return textOr(shortVersion, QStringLiteral("1.0")) + QStringLiteral(" (") + textOr(build, QStringLiteral("1"))
        + u')';
}

QString currentVersionDisplay(const QString& version, const QString& updateDisplayVersion,
                              const QString& updateBuildVersion, bool updateKnown)
{
    if (!updateKnown)
        return version;
    return version + QStringLiteral(" \u2192 ") + updateDisplayVersion + QStringLiteral(" (") + updateBuildVersion + u')';
}

int failedRecordCount(const std::map<QString, RuleUpdateRecord>& records)
{
    return int(std::count_if(records.begin(), records.end(),
                             [](const auto& entry) { return entry.second.state == QLatin1String("failed"); }));
}

QString ruleSummary(const std::map<QString, RuleUpdateRecord>& records)
{
    if (records.empty())
        return ui(QStringLiteral("尚未检查"));
    // One failure outweighs the rest: three records with one failed give the text for 1 failed
    // check. Other states, unknown ones included, count as up to date here.
    if (const int failed = failedRecordCount(records); failed > 0)
        return uiFormat(QStringLiteral("%lld 项检查失败"), {number(failed)});
    return ui(QStringLiteral("已是最新"));
}

QString ruleRecordStatus(const std::optional<RuleUpdateRecord>& record)
{
    if (!record)
        return ui(QStringLiteral("尚未检查"));
    if (record->state == QLatin1String("updated"))
        return ui(QStringLiteral("已更新"));
    if (record->state == QLatin1String("upToDate"))
        return ui(QStringLiteral("已是最新"));
    if (record->state == QLatin1String("failed"))
        return ui(QStringLiteral("检查失败，已保留当前版本"));
    return ui(QStringLiteral("状态未知"));
}

QString ruleUpdateTime(const std::optional<RuleUpdateRecord>& record, const QString& languageCode)
{
    // The time hangs on successfulAt alone, not on the state, so a failed record that still holds
    // an earlier success shows that time.
    if (record && record->successfulAt)
        return uiFormat(QStringLiteral("更新于 %@"), {localizedDateTime(*record->successfulAt, languageCode)});
    return ui(QStringLiteral("尚无更新时间"));
}

QString localizedDateTime(const QDateTime& date, const QString& languageCode)
{
    // The locale's own pattern is cut down instead of one being written per language, which keeps
    // its order of day, month and year. The English "dddd, MMMM d, yyyy" becomes ", MMM d, yyyy"
    // and, once trimmed, "MMM d, yyyy".
    const QLocale locale(QString(languageCode).replace(u'-', u'_'));
    // The language's long date without the weekday, its month abbreviated, then its short time.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Only a run of four goes, so the day of the month, "d" or "dd", stays.
    static const QRegularExpression weekday(QStringLiteral("d{4}"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // Whatever stood beside the weekday alone ("dddd, " or a trailing ", ").
    static const QRegularExpression edges(QStringLiteral("^[\\s,]+|[\\s,]+$"));
    format.remove(edges);
    return locale.toString(date.toLocalTime(), format + u' ' + InterfaceNumbers::shortTimeFormat(languageCode));
}

QString ruleUpdateNotice(const RuleVersions& before, const RuleUpdateOutcome& outcome)
{
    const auto failed = std::count_if(outcome.results.begin(), outcome.results.end(), [](const RuleUpdateResult& r) {
        return r.state == RuleUpdateResult::State::Failed;
    });
    // A failure hides the versions: even if the other packs moved on, the notice gives only the
    // number of failed ones.
    if (failed > 0)
        return uiFormat(QStringLiteral("%lld 个规则库更新失败，已保留当前安全版本。"), {number(failed)});
    const RuleVersions& v = outcome.versions;
    // Both texts below name the packs in this order, so the list must keep it.
    const QStringList values{number(v.junk), number(v.threat), number(v.vendor)};
    if (v == before)
        return uiFormat(QStringLiteral("已是最新规则（清理 v%lld · 威胁 v%lld · 卸载 v%lld）。"), values);
    return uiFormat(QStringLiteral("规则已更新到：清理 v%lld · 威胁 v%lld · 卸载 v%lld。"), values);
}

QString accessStatus(bool scanning, bool hasItems, int attentionCount, bool hasLastScan)
{
    // Only a scan with nothing to show yet says it is checking; during a later one the items
    // already there still decide the text.
    if (scanning && !hasItems)
        return ui(QStringLiteral("检测中…"));
    if (attentionCount > 0)
        // The count and its counter word as one counted text, so English says "1 item" and
        // "2 items"; Chinese reads the same either way.
        return uiFormat(QStringLiteral("%lld 项"), {number(attentionCount)}) + QStringLiteral(" · ")
            + ui(QStringLiteral("建议检查"));
    if (!hasLastScan)
        return ui(QStringLiteral("尚未扫描"));
    return ui(QStringLiteral("状态正常"));
}

QString deviceInformationReport(const QList<DeviceInfoItem>& items)
{
    QStringList lines;
    for (const DeviceInfoItem& item : items)
        lines << ui(item.label) + QStringLiteral(": ") + item.value;
    return lines.join(u'\n');
}

// Settled when compiling: an x86_64 build running translated on an ARM Mac still says Intel.
QString buildArchitecture()
{
#if defined(__x86_64__)
    return QStringLiteral("Intel (x86_64)");
#elif defined(__aarch64__)
    return QStringLiteral("ARM (arm64)");
#else
    return QSysInfo::buildCpuArchitecture();
#endif
}

namespace {

// What may stand plainly in a query value besides the unreserved characters: the query's own
// characters less its delimiters ("&", "=") and "+", which some readers take for a blank.
const QByteArray kQueryPlain = QByteArrayLiteral("!$'()*,;:@/?");
// And in the address (the URL's path): anything but what would end the path or the URL.
const QByteArray kAddressPlain = QByteArrayLiteral("!$&'()*+,;=:@");

// The texts are percent-encoded from their UTF-8 bytes, so the result is plain ASCII. A body
// "a&b=c" becomes "a%26b%3Dc", a line feed "%0A" and a "%" becomes "%25", while the "@" of the
// address stays.
QByteArray encodedMailto(const QString& address, const QString& subject, const QString& body)
{
    return QByteArrayLiteral("mailto:") + QUrl::toPercentEncoding(address, kAddressPlain)
        + QByteArrayLiteral("?subject=") + QUrl::toPercentEncoding(subject, kQueryPlain)
        + QByteArrayLiteral("&body=") + QUrl::toPercentEncoding(body, kQueryPlain);
}

}  // namespace

std::optional<QUrl> supportMailto(const QString& address, const QString& subject, const QString& body)
{
    // The text is encoded already, so it is parsed strictly, without the repairs a tolerant parse
    // would make.
    const QUrl url = QUrl::fromEncoded(encodedMailto(address, subject, body), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString supportMailtoText(const QString& address, const QString& subject, const QString& body)
{
    // Nothing is lost by reading it as Latin-1, since percent-encoding leaves only ASCII.
    return QString::fromLatin1(encodedMailto(address, subject, body));
}

QString proposedDiagnosticLogName(const QDateTime& now)
{
    // Seconds are the finest part, so two exports within one second are offered the same name;
    // 9:05:07 in the morning gives "090507".
    return QStringLiteral("Harrowlight-Diagnostics-") + QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss"))
        + QStringLiteral(".log");
}

}  // namespace hl::SettingsText
