// A German locale, whose numbers put a comma before the decimals, made for one scope with
// localedef in a temporary folder and set for the whole process the way the program's start sets
// the user's locale (Qt calls setlocale(LC_ALL, "")). The process locale and LOCPATH are put back
// when the scope ends, also when a failed assertion ends the test early.
//
//     test::CommaDecimalLocale german;
//     if (!german.active())
//         GTEST_SKIP() << german.whyNot();
#pragma once

#include "ScopedEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>

namespace hl::test {

class CommaDecimalLocale {
public:
    CommaDecimalLocale()
    {
        const char* current = std::setlocale(LC_ALL, nullptr);
        m_saved = QByteArray(current ? current : "C");
        const QString german = m_folder.path() + QStringLiteral("/de_DE.UTF-8");
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                                      QStringLiteral("UTF-8"), german});
        if (!localedef.waitForStarted(30000)) {
            m_whyNot = QStringLiteral("localedef is missing");
            return;
        }
        if (!localedef.waitForFinished(120000)) {
            localedef.kill();
            localedef.waitForFinished();
            m_whyNot = QStringLiteral("localedef did not finish");
            return;
        }
        // localedef answers 1 for warnings too: the locale it made is what counts.
        if (!QFileInfo::exists(german + QStringLiteral("/LC_NUMERIC"))) {
            m_whyNot = QStringLiteral("no German locale source to build from (Debian package locales)");
            return;
        }
        m_path.emplace("LOCPATH", QFile::encodeName(m_folder.path()));
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            m_path.reset();
            m_whyNot = QStringLiteral("the German locale built does not load");
            return;
        }
        m_active = true;
        // What the rest of the scope relies on: this process writes a comma before decimals.
        char written[16] = {};
        std::snprintf(written, sizeof written, "%.1f", 2.5);
        if (QByteArray(written) != "2,5")
            m_whyNot = QStringLiteral("the German locale writes 2.5 as ") + QString::fromLatin1(written);
    }
    ~CommaDecimalLocale()
    {
        if (m_active)
            std::setlocale(LC_ALL, m_saved.constData());
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // Whether the whole process now reads and writes numbers with a decimal comma.
    bool active() const { return m_active && m_whyNot.isEmpty(); }
    QString whyNot() const { return m_whyNot; }

private:
    QTemporaryDir m_folder;
    QByteArray m_saved;
    std::optional<ScopedEnv> m_path;
    bool m_active = false;
    QString m_whyNot;
};

}  // namespace hl::test
