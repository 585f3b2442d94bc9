/*
 * Keeps settings in a map in memory and mirrors it to a property list file. The constructor clears
 * leftover copies and loads the file; reads take values from the map, while setValue() and
 * remove() change it and rewrite the whole file. One mutex covers the map and these writes, and
 * changed is emitted only after it is released. A failed write is logged, and the new value stays
 * in memory.
 */
#include "UserDefaults.h"

#include "core/DiagnosticLog.h"
#include "core/PropertyList.h"
#include "core/UserPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace hl::platform {

UserDefaults& UserDefaults::standard()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static UserDefaults* instance = new UserDefaults(standardFilePath());
    return *instance;
}

QString UserDefaults::standardFilePath()
{
    return UserPaths::home() + u'/' + UserPaths::settingsFileInHome();
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
{
    // No lock is taken here: no other thread can know the object yet.
    removeStaleCopies();
    load();
}

// A write goes to "<file>.XXXXXX" first and is renamed over the file; a process killed in
// between leaves that copy behind, and nobody else ever looks at it. Copies that nobody wrote
// to for a while are such leftovers (a live write takes milliseconds).
void UserDefaults::removeStaleCopies()
{
    const QFileInfo file(m_filePath);
    const QString prefix = file.fileName() + u'.';
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-staleCopySeconds);
    const QFileInfoList candidates = QDir(file.absolutePath()).entryInfoList(
        {prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& copy : candidates) {
        // The wildcard also matches digits: for "a.plist", "a.plist.abc123" gets this far and is
        // kept by the letter test. Files set aside by load() have longer suffixes and never match.
        const QString suffix = copy.fileName().mid(prefix.size());
        // The writer names its copies with six random ASCII letters.
        const bool generated = std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        });
        // With the 60 second limit, a copy last written 61 seconds ago goes and one written 59
        // seconds ago stays.
        if (!generated || copy.isSymLink() || copy.lastModified() >= staleBefore)
            continue;
        if (QFile::remove(copy.absoluteFilePath()))
            DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Storage,
                                  QStringLiteral("user_defaults_stale_copy_removed"),
                                  {{QStringLiteral("path"), copy.absoluteFilePath()}});
    }
}

void UserDefaults::reload()
{
    QMutexLocker lock(&m_mutex);
    load();
}

// Apart from the constructor, callers must hold m_mutex. The map is emptied first, so a missing or
// unreadable file leaves no old values behind. No changed signal is sent.
void UserDefaults::load()
{
    m_values.clear();
    if (!QFileInfo::exists(m_filePath))
        return;
    QString error;
    const auto parsed = PropertyList::readFile(m_filePath, &error);
    if (parsed && parsed->typeId() == QMetaType::QVariantMap) {
        m_values = parsed->toMap();
        return;
    }
    // A damaged file is set aside, never overwritten, so it can still be looked at.
    const QString aside = m_filePath + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    // QFile::rename() refuses an existing target, so a file already set aside in the same second
    // is kept and the log says "false".
    const bool moved = QFile::rename(m_filePath, aside);
    DiagnosticMetadata metadata{{QStringLiteral("path"), m_filePath},
                                {QStringLiteral("moved_aside"), moved ? QStringLiteral("true") : QStringLiteral("false")}};
    // An empty error means the file parsed, but its root is not a dictionary.
    addErrorMetadata(metadata, QStringLiteral("PropertyList"), 1,
                     error.isEmpty() ? QStringLiteral("not a dictionary") : error);
    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Storage, QStringLiteral("user_defaults_unreadable"),
                          metadata);
}

// Callers hold m_mutex. QSaveFile replaces the old file only in commit(), so a short or failed
// write leaves the previous settings in place.
bool UserDefaults::save(const QVariantMap& values)
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    const QByteArray xml = PropertyList::toXml(values);
    if (file.open(QIODevice::WriteOnly) && file.write(xml) == xml.size() && file.commit())
        return true;
    DiagnosticMetadata metadata{{QStringLiteral("path"), m_filePath}};
    addErrorMetadata(metadata, QStringLiteral("QSaveFile"), file.error(), file.errorString());
    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Storage, QStringLiteral("user_defaults_write_failed"),
                          metadata);
    return false;
}

bool UserDefaults::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QVariant UserDefaults::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    // The stored type must match, with no conversion: the string "true" yields the fallback.
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

qint64 UserDefaults::integerValue(const QString& key, qint64 fallback) const
{
    const QVariant v = value(key);
    // A stored 2.0 is a double and yields the fallback, whereas doubleValue() does accept
    // integers.
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ? v.toLongLong() : fallback;
}

double UserDefaults::doubleValue(const QString& key, double fallback) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toDouble();
    default:
        return fallback;
    }
}

QString UserDefaults::stringValue(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

QByteArray UserDefaults::dataValue(const QString& key) const
{
    const QVariant v = value(key);
    // An absent key, another type and stored empty data all read as empty.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_values.insert(key, value);
        // Saving under the lock keeps the writes of two threads in the same order as their changes
        // to the map.
        save(m_values);
    }
    // The mutex is not recursive: emitted under the lock, a directly connected slot that calls
    // value() would deadlock.
    emit changed(key);
}

void UserDefaults::remove(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        // Removing an absent key neither writes the file nor emits changed.
        if (!m_values.contains(key))
            return;
        m_values.remove(key);
        save(m_values);
    }
    emit changed(key);
}

}  // namespace hl::platform
