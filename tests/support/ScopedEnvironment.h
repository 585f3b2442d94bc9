// Environment variables changed for one scope and put back as they were (set, empty or unset)
// when it ends, also when a failed assertion ends the test early, so no test leaves its
// environment to the next one in the same process.
#pragma once

#include <QByteArray>

#include <cstdlib>
#include <optional>
#include <vector>

namespace hl::test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    // One variable set to `value`, or unset when there is none.
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
    {
        if (value)
            set(name, *value);
        else
            unset(name);
    }
    ~ScopedEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->value)
                ::setenv(it->name.constData(), it->value->constData(), 1);
            else
                ::unsetenv(it->name.constData());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    ScopedEnv& set(const char* name, const QByteArray& value)
    {
        save(name);
        ::setenv(name, value.constData(), 1);
        return *this;
    }
    ScopedEnv& unset(const char* name)
    {
        save(name);
        ::unsetenv(name);
        return *this;
    }

private:
    struct Saved {
        QByteArray name;
        std::optional<QByteArray> value;
    };
    // Only the value from before the first change of a name is kept.
    void save(const char* name)
    {
        for (const Saved& s : m_saved)
            if (s.name == name)
                return;
        const char* current = std::getenv(name);
        m_saved.push_back({QByteArray(name), current ? std::optional<QByteArray>(QByteArray(current)) : std::nullopt});
    }

    std::vector<Saved> m_saved;
};

}  // namespace hl::test
