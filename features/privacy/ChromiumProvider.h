// Chrome, Edge and Brave: the profile folders of one browser, their history, downloads and
// cookies read through private copies and merged across profiles, and the deletion of chosen
// records from every profile's live files, verified by reading them again.
#pragma once

#include "PrivacyModel.h"
#include "PrivacyTempCopy.h"

#include <QStringList>

#include <optional>

namespace hl {

class ChromiumProvider : public BrowserPrivacyProvider {
public:
    // `home`: the home folder the profiles lie below, walked without links (empty:
    // UserPaths::home()); `copies`: where the scan's copies go.
    ChromiumProvider(Browser browser, QStringList profileDirs, QString home = {}, PrivacyTempCopy::Options copies = {});

    // The folders of `dataFolder` holding "History", "Network/Cookies" or "Cookies", by name
    // as the file manager orders them ("Profile 2" before "Profile 10"). None when the
    // folder cannot be listed or is reached through a link.
    static QStringList discoverProfileDirs(const QString& dataFolder, const QString& home = {});
    // One record per key, its count the sum over the profiles, the texts of the first; by title.
    static QList<PrivacyRecord> mergeRecords(const QList<PrivacyRecord>& records);

    Browser browser() const override { return m_browser; }
    const QStringList& profileDirs() const { return m_profileDirs; }
    Fallible<QList<PrivacyKindGroup>> scan() const override;
    PrivacyDeletionResult deleteRecords(const QList<PrivacyRecord>& records) const override;

    // How long a history deletion is left to settle before it is read again.
    static constexpr std::chrono::milliseconds historyVerificationDelay{150};

private:
    // What one profile holds, or why it could not be read.
    struct ProfileScan {
        QList<PrivacyRecord> history, downloads, cookies;
        std::optional<PrivacyError> error;
    };
    ProfileScan scanProfile(const QString& profile) const;

    bool exists(const QString& path) const;
    // "Network/Cookies" when it exists, else "Cookies" when it exists, else empty.
    QString cookieDatabase(const QString& profile) const;
    // The profile folder a download key belongs to, or empty.
    QString profileOfDownload(const QString& key) const;
    // The store's key of a download record of this provider in `profile`, or empty.
    QString downloadKeyIn(const QString& key, const QString& profile) const;

    Fallible<QSet<QString>> remainingHistoryKeys() const;
    Fallible<QSet<QString>> remainingDownloadKeys(const QList<PrivacyRecord>& records) const;
    Fallible<QSet<QString>> remainingCookieKeys() const;

    Browser m_browser;
    QStringList m_profileDirs;
    QString m_home;
    PrivacyTempCopy::Options m_copies;
};

}  // namespace hl
