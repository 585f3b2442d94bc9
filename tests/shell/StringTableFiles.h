// The string tables as the program reads them: every table of every language under
// resources/strings, merged per language ("de", "zh-Hant", …). "zh-Hans" is Simplified
// Chinese's own small table: only the texts it does not show as written.
#pragma once

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace hl::test {

inline QMap<QString, QJsonObject> stringTables()
{
    QMap<QString, QJsonObject> out;
    QDirIterator it(QStringLiteral(HL_SOURCE_DIR "/resources/strings"), {QStringLiteral("*.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QJsonObject& merged = out[path.section(u'/', -2, -2).section(u'.', 0, 0)];
        const QJsonObject table = QJsonDocument::fromJson(f.readAll()).object();
        for (auto e = table.begin(); e != table.end(); ++e)
            merged.insert(e.key(), e.value());
    }
    return out;
}

}  // namespace hl::test
