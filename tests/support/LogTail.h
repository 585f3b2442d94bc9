// What a test added to the diagnostic log: note its size, act, then read what follows.
#pragma once

#include "core/DiagnosticLog.h"

#include <QFile>
#include <QString>

namespace hl::test {

inline qint64 logSize()
{
    DiagnosticLog::store().flush();
    return QFile(DiagnosticLog::store().currentFilePath()).size();
}

inline QString logSince(qint64 start)
{
    DiagnosticLog::store().flush();
    QFile f(DiagnosticLog::store().currentFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.seek(start);
    return QString::fromUtf8(f.readAll());
}

}  // namespace hl::test
