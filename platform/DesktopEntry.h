// The one reader of freedesktop.org desktop entries (installed applications, autostart
// entries): groups, keys with their locale variants, value types and the Exec command line.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace hl::platform {

class DesktopEntry {
public:
    static constexpr const char* mainGroup = "Desktop Entry";
    // No real entry comes near this; a bigger file is not read as one.
    static constexpr qint64 maxFileBytes = 1 << 20;

    // A desktop entry, or nothing when the text is none: its first group must be
    // "[Desktop Entry]" (comments and blank lines may come first). Lines that are neither a
    // group, a key nor a comment are skipped; a repeated key replaces the earlier value and a
    // repeated group goes on where the earlier one stopped.
    static std::optional<DesktopEntry> parse(const QByteArray& bytes);
    // The same from a file: a regular file of at most maxFileBytes, opened without blocking.
    static std::optional<DesktopEntry> readFile(const QString& path);

    // Group names in file order, each once.
    QStringList groups() const;
    bool hasGroup(const QString& group) const;
    // Key names of a group in file order, locale variants ("Name[de]") included.
    QStringList keys(const QString& group = QLatin1String(mainGroup)) const;

    // The value as written, escapes untouched.
    std::optional<QString> rawValue(const QString& key, const QString& group = QLatin1String(mainGroup)) const;
    // A "string" value: the escapes \s \n \t \r \\ resolved.
    std::optional<QString> string(const QString& key, const QString& group = QLatin1String(mainGroup)) const;
    // A "localestring" value for a locale written lang_COUNTRY.ENCODING@MODIFIER (as
    // QLocale::name() or $LANG give it): Key[lang_COUNTRY@MODIFIER], Key[lang_COUNTRY],
    // Key[lang@MODIFIER], Key[lang], then Key, the first that exists.
    std::optional<QString> localeString(const QString& key, const QString& locale,
                                        const QString& group = QLatin1String(mainGroup)) const;
    // "true" or "false"; anything else is none.
    std::optional<bool> boolean(const QString& key, const QString& group = QLatin1String(mainGroup)) const;
    // A list of strings separated by ";" ("\;" stays a semicolon), without empty items.
    QStringList stringList(const QString& key, const QString& group = QLatin1String(mainGroup)) const;

    // Keys of the main group most readers want.
    QString type() const { return string(QStringLiteral("Type")).value_or(QString()); }
    std::optional<QString> name(const QString& locale) const { return localeString(QStringLiteral("Name"), locale); }
    std::optional<QString> icon() const { return string(QStringLiteral("Icon")); }
    std::optional<QString> exec() const { return string(QStringLiteral("Exec")); }
    bool noDisplay() const { return boolean(QStringLiteral("NoDisplay")).value_or(false); }
    bool hidden() const { return boolean(QStringLiteral("Hidden")).value_or(false); }

    // The Exec value (already read as a string) split into its arguments: fields are separated
    // by blanks; a field in double quotes keeps its blanks, and inside it a backslash escapes
    // ", `, $ and \. Field codes ("%f", "--file=%u") stay as they are written. Nothing when a
    // quote is left open, a quoted field has a stray escape, or there is no field at all.
    static std::optional<QStringList> splitExec(const QString& exec);
    // Arguments from splitExec with the field codes filled for a launch without files: %f %F
    // %u %U go, %i becomes "--icon" and the icon (none without one), %c the name, %k the
    // entry's location, %% a percent sign; deprecated codes (%d %D %n %N %v %m) go. A code
    // inside a longer field (--file=%f) is filled in place.
    static QStringList expandFieldCodes(const QStringList& arguments, const std::optional<QString>& icon,
                                        const QString& name, const QString& location);

    // The desktop file id of a file below an "applications" folder: its path relative to that
    // folder with "/" turned into "-" ("kde4/foo.desktop" is "kde4-foo.desktop").
    static QString fileId(const QString& applicationsFolder, const QString& filePath);

private:
    struct Group {
        QString name;
        QList<std::pair<QString, QString>> entries;  // key, raw value; file order
    };
    const Group* group(const QString& name) const;
    QList<Group> m_groups;
};

}  // namespace hl::platform
