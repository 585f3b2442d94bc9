// A temporary home folder for a test, with helpers to build fixture trees in it.
#pragma once

#include "TempTree.h"

#include <QByteArray>
#include <QString>

namespace hl::test {

class TestHome {
public:
    // Points UserPaths::home() at a fresh temporary folder until destroyed, then removes the
    // folder with whatever the test left in it.
    TestHome();
    ~TestHome();

    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return m_dir.path() + u'/' + relative; }
    // Writes a file (creating its folders) and returns its absolute path.
    QString write(const QString& relative, const QByteArray& contents = {}) const;
    QString mkdir(const QString& relative) const;

private:
    TempDir m_dir;
    QString m_previous;
};

// The home set for the whole test run by the shared main.
QString runHome();

}  // namespace hl::test
