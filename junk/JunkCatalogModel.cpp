// Derived properties of the junk catalog's values.
#include "JunkCatalogModel.h"

#include <QHash>

namespace hl {

// Supplies the behaviour behind the catalog's value types: category texts and their parsing,
// hashing and equality, and the decisions read from an entry's fields. Categories are converted
// both ways through one list and one switch, so parsing follows whatever rawValue returns.
// JunkEntry normalises its extensions when constructed, and its equality and hash cover the same
// fields so that it can serve as a key. JunkItem derives its cleanable entries and overall safety
// from its entries on each call and caches nothing.
const QList<JunkCategory>& JunkCategories::all()
{
    static const QList<JunkCategory> categories{JunkCategory::System, JunkCategory::App, JunkCategory::Web,
                                                JunkCategory::Downloads};
    return categories;
}

QString JunkCategories::rawValue(JunkCategory category)
{
    switch (category) {
    case JunkCategory::System: return QStringLiteral("系统垃圾");
    case JunkCategory::App: return QStringLiteral("应用缓存");
    case JunkCategory::Web: return QStringLiteral("上网垃圾");
    case JunkCategory::Downloads: return QStringLiteral("下载整理");
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new category lacks a case.
    return {};
}

// Tries the text of each category in all(), so a category missing from that list cannot be parsed.
// The match is exact, without trimming.
std::optional<JunkCategory> JunkCategories::fromRawValue(const QString& text)
{
    for (JunkCategory category : all()) {
        if (rawValue(category) == text)
            return category;
    }
    return std::nullopt;
}

size_t qHash(const ToolCleanup& tool, size_t seed)
{
    using namespace ToolCleanupKind;
    // The variant index goes in first, so two kinds of cleanup holding the same string still hash
    // differently. The :: is needed because the qHash overloads in hl hide Qt's own for integers.
    seed = ::qHash(tool.index(), seed);
    return std::visit(
        [seed](const auto& value) -> size_t {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, UnavailableSimulators>)
                return qHashMulti(seed, value.simctl, value.devicePaths);
            else if constexpr (std::is_same_v<T, SimulatorRuntime>)
                return qHashMulti(seed, value.simctl, value.identifier, qint64(value.sizeBytes));
            else if constexpr (std::is_same_v<T, Homebrew>)
                return qHashMulti(seed, value.brew);
            else
                return qHashMulti(seed, value.docker);
        },
        tool);
}

JunkEntry::JunkEntry(QString id_, QString url_, QString name_, Safety safety_, JunkCleanupPolicy cleanupPolicy_,
                     bool removeWholeItem_, std::optional<QString> note_, QStringList quitBundleIDs_,
                     std::optional<QSet<QString>> fileExtensions_, std::optional<ToolCleanup> tool_,
                     bool makesWritable_, std::int64_t sizeBytes_)
    : id(std::move(id_))
    , url(std::move(url_))
    , name(std::move(name_))
    , safety(safety_)
    , cleanupPolicy(cleanupPolicy_)
    , removeWholeItem(removeWholeItem_)
    , note(std::move(note_))
    , quitBundleIDs(std::move(quitBundleIDs_))
    , tool(std::move(tool_))
    , makesWritable(makesWritable_)
    , sizeBytes(sizeBytes_)
{
    // Extensions are stored in lower case, so {"DMG", "dmg"} becomes {"dmg"}. No set and an empty
    // set stay distinct: the field remains nullopt when no set was passed.
    if (fileExtensions_) {
        QSet<QString> lowered;
        for (const QString& extension : *fileExtensions_)
            lowered.insert(extension.toLower());
        fileExtensions = std::move(lowered);
    }
}

// Returns the part of the note meant for display, cut before the "依据：" marker, or nullopt if no
// text remains.
std::optional<QString> JunkEntry::displayNote() const
{
    if (!note)
        return std::nullopt;
    QString text = note->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype marker = text.indexOf(QStringLiteral("依据："));
    if (marker >= 0)
        text = text.left(marker).trimmed();
    // Checked again after the cut, because a note that starts with the marker has nothing in front
    // of it.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Matches an identifier itself and those nested beneath it. For "com.example.app", both
// "com.example.app" and "com.example.app.helper" match, but "com.example.apple" does not, as the
// next character must be a dot. The size test keeps at() within range.
bool JunkEntry::requiresQuitting(const QString& runningBundleID) const
{
    for (const QString& quit : quitBundleIDs) {
        if (runningBundleID == quit)
            return true;
        if (runningBundleID.size() > quit.size() && runningBundleID.startsWith(quit)
            && runningBundleID.at(quit.size()) == u'.')
            return true;
    }
    return false;
}

bool JunkEntry::isDefaultSelected() const
{
    return safety == Safety::Safe && cleanupPolicy == JunkCleanupPolicy::Permanent;
}

// A field added to JunkEntry belongs here first and then in qHash; a field hashed but not compared
// would let equal entries have different hashes.
bool JunkEntry::operator==(const JunkEntry& other) const
{
    return id == other.id && url == other.url && name == other.name && safety == other.safety
        && cleanupPolicy == other.cleanupPolicy && removeWholeItem == other.removeWholeItem && note == other.note
        && quitBundleIDs == other.quitBundleIDs && fileExtensions == other.fileExtensions && tool == other.tool
        && makesWritable == other.makesWritable && sizeBytes == other.sizeBytes;
}

size_t qHash(const JunkEntry& entry, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, entry.id);
    seed = combine(seed, entry.url);
    seed = combine(seed, entry.name);
    seed = combine(seed, int(entry.safety));
    seed = combine(seed, int(entry.cleanupPolicy));
    seed = combine(seed, entry.removeWholeItem);
    // Mixing in whether a value is present separates an absent note from an empty one; tool and
    // fileExtensions are handled the same way.
    seed = combine(seed, entry.note.has_value());
    if (entry.note)
        seed = combine(seed, *entry.note);
    seed = combine(seed, entry.quitBundleIDs.size());
    for (const QString& id : entry.quitBundleIDs)
        seed = combine(seed, id);
    seed = combine(seed, entry.fileExtensions.has_value());
    if (entry.fileExtensions) {
        // Set order is not stable, so the elements are folded order-independently.
        size_t folded = 0;
        for (const QString& extension : *entry.fileExtensions)
            folded ^= ::qHash(extension);
        seed = combine(seed, folded);
    }
    seed = combine(seed, entry.tool.has_value());
    if (entry.tool)
        seed = qHash(*entry.tool, seed);
    seed = combine(seed, entry.makesWritable);
    seed = combine(seed, qint64(entry.sizeBytes));
    return seed;
}

// Leaves out InspectOnly entries, which are there to be shown and not cleaned; the order of the
// rest is kept.
QList<JunkEntry> JunkItem::cleanableEntries() const
{
    QList<JunkEntry> result;
    for (const JunkEntry& entry : entries) {
        if (entry.cleanupPolicy != JunkCleanupPolicy::InspectOnly)
            result.append(entry);
    }
    return result;
}

// The worst entry decides: Risky returns at once, otherwise a single Caution makes the group
// Caution. Safe, Caution, Safe gives Caution, and a group without entries is Safe.
Safety JunkItem::groupSafety() const
{
    bool anyNotSafe = false;
    for (const JunkEntry& entry : entries) {
        if (entry.safety == Safety::Risky)
            return Safety::Risky;
        if (entry.safety != Safety::Safe)
            anyNotSafe = true;
    }
    return anyNotSafe ? Safety::Caution : Safety::Safe;
}

}  // namespace hl
