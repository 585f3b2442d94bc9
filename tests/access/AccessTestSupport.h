// A temporary home with its own user defaults for the granted-folder list, a view on the
// diagnostic lines written meanwhile, and a scripted folder panel.
#pragma once

#include "access/AuthorizedScanFolders.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "core/DiagnosticLog.h"
#include "platform/UserDefaults.h"

#include "TestHome.h"

#include <QFile>
#include <QStringList>

#include <deque>
#include <memory>

namespace hl::test {

struct AccessHome {
    TestHome home;
    platform::UserDefaults defaults{home.file(QStringLiteral("Library/Preferences/access-test.plist"))};

    AccessHome() { AuthorizedScanFolders::setUserDefaultsForTesting(&defaults); }
    ~AccessHome() { AuthorizedScanFolders::setUserDefaultsForTesting(nullptr); }

    QByteArray storedData() const { return defaults.dataValue(QString::fromLatin1(AuthorizedScanFolders::storageKey)); }
    void setStoredData(const QByteArray& data)
    {
        defaults.setValue(QString::fromLatin1(AuthorizedScanFolders::storageKey), data);
    }
    QStringList storedPaths() const
    {
        QStringList paths;
        for (const auto& entry : AuthorizedScanFolders::loadStored())
            paths.append(entry.path);
        return paths;
    }
};

// Lines the process-wide log gained since construction (construct it after the home).
struct LogTail {
    QString file = DiagnosticLog::store().currentFilePath();
    qint64 start = size(file);

    static qint64 size(const QString& path)
    {
        DiagnosticLog::store().flush();
        return QFile(path).size();
    }
    QStringList lines() const
    {
        DiagnosticLog::store().flush();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        f.seek(start);
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Lines of `event`, each with every one of `parts` in it.
    int count(const QString& event, const QStringList& parts = {}) const
    {
        int n = 0;
        for (const QString& line : lines()) {
            if (!line.contains(QStringLiteral("] ") + event + u' ') && !line.endsWith(QStringLiteral("] ") + event))
                continue;
            bool all = true;
            for (const QString& part : parts)
                all = all && line.contains(part);
            n += all ? 1 : 0;
        }
        return n;
    }
};

// Answers the panel with scripted results, remembering every request.
class FakePicker : public FolderPicker {
public:
    struct Shared {
        std::deque<Result> answers;
        QList<Request> requests;
    };
    explicit FakePicker(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    Result pick(const Request& request) override
    {
        m_shared->requests.append(request);
        if (m_shared->answers.empty())
            return {};
        Result answer = m_shared->answers.front();
        m_shared->answers.pop_front();
        return answer;
    }

private:
    std::shared_ptr<Shared> m_shared;
};

inline FolderPicker::Result chosen(const QStringList& folders) { return {true, folders}; }
inline FolderPicker::Result cancelled() { return {false, {}}; }

}  // namespace hl::test
