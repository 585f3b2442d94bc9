// The program's small persistent settings, kept with their types (a stored Bool comes back a
// Bool) as an XML property list, written atomically on every change.
#pragma once

#include <QMutex>
#include <QObject>
#include <QVariant>
#include <QVariantMap>

namespace hl::platform {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // ~/Library/Preferences/app.qtz.Harrowlight.plist, created on first use.
    static UserDefaults& standard();
    // A temporary copy of the file untouched this long is a write that never finished; the
    // store removes such copies when it opens.
    static constexpr int staleCopySeconds = 60;
    static QString standardFilePath();

    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);

    QString filePath() const { return m_filePath; }

    bool contains(const QString& key) const;
    // An invalid QVariant when the key holds nothing.
    QVariant value(const QString& key) const;
    // Typed reads: the fallback when the key is absent or holds another type.
    bool boolValue(const QString& key, bool fallback = false) const;
    qint64 integerValue(const QString& key, qint64 fallback = 0) const;
    double doubleValue(const QString& key, double fallback = 0) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    QByteArray dataValue(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Reads the file again (tests, or after another writer).
    void reload();

signals:
    void changed(const QString& key);

private:
    void removeStaleCopies();
    void load();
    bool save(const QVariantMap& values);

    QString m_filePath;
    mutable QMutex m_mutex;
    QVariantMap m_values;
};

}  // namespace hl::platform
