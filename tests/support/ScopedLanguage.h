// The interface language set for one scope and put back when it ends, so a test that reads
// texts in one language never leaves it to the next test in the same process.
#pragma once

#include "services/LocalizationManager.h"

#include <QString>

namespace hl::test {

class ScopedLanguage {
public:
    explicit ScopedLanguage(const QString& code)
        : m_saved(LocalizationManager::shared().code())
    {
        LocalizationManager::shared().setCode(code);
    }
    ~ScopedLanguage() { LocalizationManager::shared().setCode(m_saved); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

    // Another language within the same scope; the one from before the scope still comes back.
    void set(const QString& code) const { LocalizationManager::shared().setCode(code); }

private:
    QString m_saved;
};

}  // namespace hl::test
