// The interface language: the user's choice ("system" or a code), the language in force and
// its string table. Interface texts are Simplified Chinese and are their own lookup keys.
#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>

namespace hl {
namespace platform {
class UserDefaults;
}

class LocalizationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString effectiveCode READ effectiveCode NOTIFY codeChanged)
public:
    struct Language {
        QString code;
        QString displayName;
    };
    using PreferredLanguages = std::function<QStringList()>;

    static const QList<Language>& supported();
    static LocalizationManager& shared();
    static QStringList systemPreferredLanguages();

    LocalizationManager(platform::UserDefaults& defaults, const QString& resourcesDirectory,
                        PreferredLanguages preferred = systemPreferredLanguages, QObject* parent = nullptr);

    QString code() const { return m_code; }
    void setCode(const QString& code);
    QString effectiveCode() const;
    // Folder of the string table in force: "<code>.lproj" in the resources, or the resources
    // folder itself when that language has none.
    QString stringsDirectory() const;

    // Steps 1-2 of the interface-text rule: the table's entry, or the text itself. Simplified
    // Chinese shows a text as written unless its own small table has an entry for it: the few
    // texts that name a part of another desktop say what this one has, and a key that one
    // Chinese text shares in two meanings ("运行状态#running") shows that text.
    Q_INVOKABLE QString localized(const QString& text) const;
    // Localized, then filled (TextFormat). A counted text (TextFormat::countIndex: a "%lld", or
    // a "%@" a counter word follows) takes the table's entry "<key>#<category>" for its count's
    // plural category in the language in force ("one", "few", "many" …: "1 файл", "3 файла",
    // "5 файлов"); the plain entry is "other" and stands in for a form the table lacks.
    QString format(const QString& key, const QStringList& values) const;

    // The CLDR plural category ("zero", "one", "two", "few", "many", "other") of a whole number
    // in a language of the supported table, by ICU's rules.
    static QString pluralCategory(const QString& code, qint64 count);

    static QString resolvedSystemCode(const QStringList& preferredIdentifiers);
    QString resolvedSystemCode() const;

signals:
    void codeChanged();

private:
    const QHash<QString, QString>& table(const QString& directory) const;

    platform::UserDefaults& m_defaults;
    QString m_resourcesDirectory;
    PreferredLanguages m_preferred;
    QString m_code;
    mutable QMutex m_tablesMutex;
    mutable QHash<QString, QHash<QString, QString>> m_tables;
    mutable QHash<QString, QString> m_directories;
};

// Shorthands for C++ views and view models: the shared manager's rule.
QString ui(const QString& text);
QString uiFormat(const QString& key, const QStringList& values);

}  // namespace hl
