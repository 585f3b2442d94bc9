// Fixtures shared by the junk engine tests: files with set times, fake tools, unprivileged
// children and a rule pack written inline.
#pragma once

#include "rules/JunkRules.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hl::test {

inline QString writeFile(const QString& path, const QByteArray& contents = QByteArray(5000, 'x'))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(contents);
    return path;
}

// A small shell script at `path`, executable.
inline QString writeScript(const QString& path, const QByteArray& body)
{
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

inline bool pathExists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

inline JunkRules rulesFromJson(const QByteArray& json)
{
    auto rules = JunkRules::decode(json);
    return rules ? *rules : JunkRules::empty();
}

// Runs `body` in a child that dropped to the unprivileged user nobody; answers its exit code,
// or -1 when not root (the caller skips then).
inline int runAsNobody(const std::function<int()>& body)
{
    if (::geteuid() != 0)
        return -1;
    const pid_t child = ::fork();
    if (child < 0)
        return -2;
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

inline void chownTree(const QString& path, uid_t uid, gid_t gid)
{
    ::lchown(QFile::encodeName(path).constData(), uid, gid);
    QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            chownTree(path + u'/' + name, uid, gid);
    }
}

}  // namespace hl::test
