// Whether the tests' temporary folder can hold a program named for a later start (a login entry's
// agent, the main program the login agent starts). Such a program passes only where no folder
// above it is open to others, sticky or not: a temporary folder below /tmp cannot hold one, and
// the tests that place such programs there would fail for that alone. They say so first.
#pragma once

#include "TempTree.h"
#include "core/TrustedProgram.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace hl::test {

inline ::testing::AssertionResult temporaryFolderHoldsProgramsForLater()
{
    TempDir dir;
    const QString probe = dir.filePath(QStringLiteral("program"));
    QFile file(probe);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
        return ::testing::AssertionFailure() << "cannot write in " << qPrintable(QDir::tempPath());
    file.close();
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(probe).constData(), 0755);
    const QString reason = TrustedProgram::refusalForLater(probe, ::geteuid());
    if (reason.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "the temporary folder " << qPrintable(QDir::tempPath()) << " cannot hold a program named for a later start ("
        << qPrintable(reason) << "): run the tests with TMPDIR set to a folder of your own outside /tmp, as "
        << "scripts/test.sh does";
}

}  // namespace hl::test
