// Safari: its history through a private copy of "History.db" and its download list read in
// place; the deletion of chosen sites and downloads, verified by reading the files again.
// Cookies are not Safari's to give here: none are listed, and cookie records are ignored.
#pragma once

#include "PrivacyModel.h"
#include "PrivacyTempCopy.h"

namespace hl {

class SafariProvider : public BrowserPrivacyProvider {
public:
    // `safariDir` empty: Library/Safari in the home folder.
    explicit SafariProvider(QString safariDir = {}, QString home = {}, PrivacyTempCopy::Options copies = {});

    Browser browser() const override { return Browser::safari; }
    const QString& safariDir() const { return m_safariDir; }
    Fallible<QList<PrivacyKindGroup>> scan() const override;
    PrivacyDeletionResult deleteRecords(const QList<PrivacyRecord>& records) const override;

    static constexpr std::chrono::milliseconds historyVerificationDelay{400};

private:
    QString historyPath() const { return m_safariDir + QStringLiteral("/History.db"); }
    QString downloadsPath() const { return m_safariDir + QStringLiteral("/Downloads.plist"); }
    bool exists(const QString& path) const;

    QString m_safariDir;
    QString m_home;
    PrivacyTempCopy::Options m_copies;
};

}  // namespace hl
