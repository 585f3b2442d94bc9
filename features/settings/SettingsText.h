// The texts the settings page composes from its facts: the version line, the rule library
// summary and notices, the access row's status, the device report, the support e-mail address
// and the proposed name of an exported diagnostic log. Pure: each takes what it shows.
#pragma once

#include "rules/RuleUpdateStatus.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>

namespace hl::SettingsText {

// "1.2.0 (45)": CFBundleShortVersionString and CFBundleVersion, "1.0" and "1" standing in for a
// missing value or one that is not text.
QString versionString(const QVariant& shortVersion, const QVariant& build);
// The version, then " → " and the known update's display version and build in parentheses.
QString currentVersionDisplay(const QString& version, const QString& updateDisplayVersion,
                              const QString& updateBuildVersion, bool updateKnown);

// The rule row's summary: "尚未检查" without records, "%lld 项检查失败" with failed records,
// "已是最新" otherwise (localized). Only the exact state "failed" counts as failed.
int failedRecordCount(const std::map<QString, RuleUpdateRecord>& records);
QString ruleSummary(const std::map<QString, RuleUpdateRecord>& records);
// One pack's record in the details: "尚未检查", "已更新", "已是最新", "检查失败，已保留当前版本"
// or "状态未知" (localized).
QString ruleRecordStatus(const std::optional<RuleUpdateRecord>& record);
// "更新于 %@" with the successful update's time, else "尚无更新时间" (localized).
QString ruleUpdateTime(const std::optional<RuleUpdateRecord>& record, const QString& languageCode);
// Year, abbreviated month, day, hour (the language's 12- or 24-hour clock) and minutes.
QString localizedDateTime(const QDateTime& date, const QString& languageCode);
// The notice after a manual run, from the versions before it and its outcome (localized).
QString ruleUpdateNotice(const RuleVersions& before, const RuleUpdateOutcome& outcome);

// The access row: "检测中…" while the first check runs, "n 项 · 建议检查" while items need
// attention, "尚未扫描" before any check, else "状态正常" (localized).
QString accessStatus(bool scanning, bool hasItems, int attentionCount, bool hasLastScan);

// One device fact: the label is a zh-Hans text localized when shown, the value is final.
struct DeviceInfoItem {
    QString label;
    QString value;
    bool operator==(const DeviceInfoItem&) const = default;
};
// "label: value" a line, the labels in the interface language, no line feed after the last.
QString deviceInformationReport(const QList<DeviceInfoItem>& items);
// The processor the program was built for: "Intel (x86_64)" on x86_64.
QString buildArchitecture();

// "mailto:" with the address and the subject and body as query items. Names and values are
// percent-encoded except for what a query may hold plainly, so "&", "=", "+" and "#" inside a
// value never end it early; the address's "?" and "#" are encoded too. Nothing when no URL forms.
std::optional<QUrl> supportMailto(const QString& address, const QString& subject, const QString& body);
// The same URL's text, for logs and tests.
QString supportMailtoText(const QString& address, const QString& subject, const QString& body);

// "Harrowlight-Diagnostics-yyyyMMdd-HHmmss.log": ASCII digits and a 24-hour clock whatever the
// system's locale, in local time.
QString proposedDiagnosticLogName(const QDateTime& now);

}  // namespace hl::SettingsText
