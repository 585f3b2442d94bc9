// The scan exclusion rules and their stored form.
#include "ScanRules.h"

#include "ScanRootRouting.h"
#include "core/OutermostPaths.h"
#include "core/UserPaths.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace hl {

namespace {

// Keeps the user's exclusion record as JSON in the settings store and derives from it, per scan
// kind, where to start and what to leave out. load passes the stored bytes through decode and
// falls back to the defaults as a whole; save writes what encode gives. The record shapes
// duplicate scans only: for large-file scans the names come from a fixed set and there are no
// excluded prefixes. These three keys are shared by decode and encode, so changing one makes
// records already stored undecodable.
const QString dirNamesKey = QStringLiteral("customExcludeDirNames");
const QString pathsKey = QStringLiteral("customExcludePaths");
const QString builtinKey = QStringLiteral("useBuiltinDevDirs");

// Takes the array whole or not at all: one element that is not a string yields nothing, while an
// empty array is a valid empty list.
std::optional<QStringList> stringArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        out << element.toString();
    }
    return out;
}

QJsonArray toArray(const QStringList& list)
{
    QJsonArray array;
    for (const QString& s : list)
        array.append(s);
    return array;
}

}  // namespace

std::optional<ScanRules> ScanRules::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<QStringList> names = stringArray(object.value(dirNamesKey));
    const std::optional<QStringList> paths = stringArray(object.value(pathsKey));
    const QJsonValue builtin = object.value(builtinKey);
    // An absent member reads as an undefined value, which is neither array nor bool, so a missing
    // key fails here just like one of the wrong type.
    if (!names || !paths || !builtin.isBool())
        return std::nullopt;
    ScanRules rules;
    rules.customExcludeDirNames = *names;
    rules.customExcludePaths = *paths;
    rules.useBuiltinDevDirs = builtin.toBool();
    return rules;
}

QByteArray ScanRules::encode() const
{
    QJsonObject object;
    object.insert(dirNamesKey, toArray(customExcludeDirNames));
    object.insert(pathsKey, toArray(customExcludePaths));
    object.insert(builtinKey, useBuiltinDevDirs);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ScanRules ScanRules::load()
{
    return load(platform::UserDefaults::standard());
}

ScanRules ScanRules::load(const platform::UserDefaults& store)
{
    // A damaged value is not merged, not rewritten and not logged: the defaults stand in whole.
    const QVariant stored = store.value(defaultsKey);
    // Only a byte array, the type save writes, is decoded; a missing value or JSON held as a
    // string gives the defaults.
    if (stored.typeId() != QMetaType::QByteArray)
        return ScanRules::defaults();
    return decode(stored.toByteArray()).value_or(ScanRules::defaults());
}

void ScanRules::save() const
{
    save(platform::UserDefaults::standard());
}

void ScanRules::save(platform::UserDefaults& store) const
{
    const QByteArray json = encode();
    if (json.isEmpty())
        return;
    store.setValue(defaultsKey, json);
}

const QSet<QString>& ScanRules::builtinDupDevDirs()
{
    // Built once on first use and shared by later callers, which is why a reference can be
    // returned.
    static const QSet<QString> names{
        QStringLiteral("node_modules"), QStringLiteral("bower_components"), QStringLiteral(".git"),
        QStringLiteral(".svn"),         QStringLiteral(".hg"),              QStringLiteral("Pods"),
        QStringLiteral("Carthage"),     QStringLiteral(".build"),           QStringLiteral("DerivedData"),
        QStringLiteral("build"),        QStringLiteral("dist"),             QStringLiteral("out"),
        QStringLiteral("target"),       QStringLiteral(".gradle"),          QStringLiteral(".next"),
        QStringLiteral(".nuxt"),        QStringLiteral("__pycache__"),      QStringLiteral(".venv"),
        QStringLiteral("venv"),         QStringLiteral("vendor"),           QStringLiteral(".cache"),
        QStringLiteral(".terraform"),   QStringLiteral(".pytest_cache"),    QStringLiteral(".mypy_cache"),
    };
    return names;
}

const QSet<QString>& ScanRules::builtinLargeNoiseDirs()
{
    static const QSet<QString> names{
        QStringLiteral("node_modules"), QStringLiteral("bower_components"), QStringLiteral(".git"),
        QStringLiteral(".svn"),         QStringLiteral(".hg"),              QStringLiteral("Pods"),
        QStringLiteral("Carthage"),     QStringLiteral(".Trash"),
    };
    return names;
}

QStringList ScanRules::contentDirectories()
{
    return ScanRootRouting::existingContentFolders(UserPaths::home());
}

QString ScanRules::iCloudDriveFolder()
{
    return UserPaths::home() + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
}

QStringList ScanRules::roots(ScanFeature feature, const std::optional<QStringList>& authorizedRoots) const
{
    const QString home = UserPaths::home();
    // Once a folder is granted, the result comes from the grants alone: if "/Applications" is the
    // only one, the list is empty and does not fall back to home.
    if (authorizedRoots && !authorizedRoots->isEmpty()) {
        if (feature == ScanFeature::duplicates)
            return ScanRootRouting::duplicateScanRoots(*authorizedRoots, home);
        return OutermostPaths::outermost(ScanRootRouting::nonManagedRoots(*authorizedRoots, home));
    }
    if (feature == ScanFeature::duplicates)
        return contentDirectories();
    QStringList out{home};
    const QString iCloud = iCloudDriveFolder();
    // This folder lies under home, so ScanWalk::realRoots drops it as nested unless its real place
    // is outside home, as when it is a link.
    if (QFileInfo::exists(iCloud))
        out << iCloud;
    return out;
}

QStringList ScanRules::excludedPathPrefixes(ScanFeature feature) const
{
    if (feature == ScanFeature::largeFiles)
        return {};
    const QString home = UserPaths::home();
    QStringList out;
    for (const QString& entry : customExcludePaths) {
        // With home "/home/u", "~/Work" becomes "/home/u/Work": mid(1) drops the "~" and keeps the
        // slash. Other forms, such as "~name", pass through unchanged.
        if (entry == QLatin1String("~"))
            out << home;
        else if (entry.startsWith(QLatin1String("~/")))
            out << home + entry.mid(1);
        else
            out << entry;
    }
    // Added whatever the custom list holds, even when it is empty.
    out << home + QStringLiteral("/Library");
    return out;
}

QSet<QString> ScanRules::excludedDirNames(ScanFeature feature) const
{
    if (feature == ScanFeature::largeFiles)
        return builtinLargeNoiseDirs();
    // The switch governs only the built-in names; custom names are added in both cases. This is a
    // local copy, so the inserts leave the shared static set alone.
    QSet<QString> names = useBuiltinDevDirs ? builtinDupDevDirs() : QSet<QString>{QStringLiteral(".Trash")};
    for (const QString& name : customExcludeDirNames)
        names.insert(name);
    return names;
}

}  // namespace hl
