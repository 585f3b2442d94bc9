#include "LocalizationManager.h"

#include "Bundle.h"
#include "InterfaceNumbers.h"
#include "core/DiagnosticLog.h"
#include "TextFormat.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <unicode/upluralrules.h>

#include <algorithm>

namespace hl {
namespace {
const QString kLanguageKey = QStringLiteral("appLanguage");
const QString kSystem = QStringLiteral("system");
constexpr qint64 kMaxTableBytes = 16 * 1024 * 1024;

struct Identifier {
    QString language;
    QString script;
    QString region;
};

// "zh-Hans-HK", "pt_PT", "sr-Latn" → language, script, region. Parsed by hand so that the
// identifier is read as written, without a locale library's likely-subtag guesses.
Identifier parseIdentifier(const QString& identifier)
{
    Identifier id;
    QString cleaned = identifier;
    cleaned = cleaned.section(u'.', 0, 0).section(u'@', 0, 0);  // "de_DE.UTF-8@euro"
    const QStringList parts = cleaned.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return id;
    const QString first = parts.first();
    if (first.size() >= 2 && first.size() <= 3 && std::all_of(first.begin(), first.end(), [](QChar c) { return c.isLetter(); }))
        id.language = first.toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& p = parts.at(i);
        if (p.size() == 4 && id.script.isEmpty())
            id.script = p;
        else if ((p.size() == 2 || p.size() == 3) && id.region.isEmpty())
            id.region = p.toUpper();
    }
    return id;
}

// The plural forms a table may hold besides the plain entry ("other").
const QStringList& pluralForms()
{
    static const QStringList forms = {QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
                                      QStringLiteral("few"), QStringLiteral("many")};
    return forms;
}

// "<key>#few" → "<key>", or the key itself when it names no plural form.
QString baseKey(const QString& key)
{
    const qsizetype hash = key.lastIndexOf(u'#');
    return hash > 0 && pluralForms().contains(key.mid(hash + 1)) ? key.left(hash) : key;
}

void logIgnored(const QString& file, const QString& key, const QString& reason)
{
    DiagnosticMetadata metadata{{QStringLiteral("file"), file}, {QStringLiteral("reason"), reason}};
    if (!key.isEmpty())
        metadata.emplace(QStringLiteral("key"), key);
    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Lifecycle, QStringLiteral("string_table_entry_ignored"),
                          metadata);
}

// A language code of the supported table as ICU spells a locale: "pt-BR" → "pt_BR".
QByteArray icuLocale(const QString& code)
{
    return QString(code).replace(u'-', u'_').toLatin1();
}
}  // namespace

const QList<LocalizationManager::Language>& LocalizationManager::supported()
{
    static const QList<Language> table = {
        {QStringLiteral("system"), QStringLiteral("自动")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("zh-Hans"), QStringLiteral("简体中文")},
        {QStringLiteral("zh-Hant"), QStringLiteral("繁體中文")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("pt-BR"), QStringLiteral("Português (Brasil)")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("es"), QStringLiteral("Español")},
    };
    return table;
}

LocalizationManager& LocalizationManager::shared()
{
    static LocalizationManager* instance =
        new LocalizationManager(platform::UserDefaults::standard(), Bundle::resourcesDirectory());
    return *instance;
}

QStringList LocalizationManager::systemPreferredLanguages()
{
    // LANGUAGE is the desktop's ordered preference list; the locale's languages follow.
    QStringList list;
    const QByteArray language = qgetenv("LANGUAGE");
    for (const QByteArray& part : language.split(':'))
        if (!part.isEmpty())
            list << QString::fromLatin1(part);
    for (const QString& ui : QLocale::system().uiLanguages())
        if (!list.contains(ui))
            list << ui;
    return list;
}

LocalizationManager::LocalizationManager(platform::UserDefaults& defaults, const QString& resourcesDirectory,
                                         PreferredLanguages preferred, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_resourcesDirectory(resourcesDirectory)
    , m_preferred(std::move(preferred))
{
    m_code = m_defaults.stringValue(kLanguageKey, kSystem);
    if (m_code.isEmpty())
        m_code = kSystem;
}

void LocalizationManager::setCode(const QString& code)
{
    if (code == m_code)
        return;
    m_code = code;
    m_defaults.setValue(kLanguageKey, code);
    emit codeChanged();
}

QString LocalizationManager::effectiveCode() const
{
    return m_code != kSystem ? m_code : resolvedSystemCode();
}

QString LocalizationManager::resolvedSystemCode() const
{
    return resolvedSystemCode(m_preferred ? m_preferred() : QStringList());
}

QString LocalizationManager::resolvedSystemCode(const QStringList& preferredIdentifiers)
{
    QStringList candidates;
    for (qsizetype i = 1; i < supported().size(); ++i)
        candidates << supported().at(i).code;

    for (const QString& identifier : preferredIdentifiers) {
        if (candidates.contains(identifier))
            return identifier;
        const Identifier id = parseIdentifier(identifier);
        if (id.language == QLatin1String("zh")) {
            if (identifier.contains(QLatin1String("Hant")))
                return QStringLiteral("zh-Hant");
            static const QStringList traditionalRegions = {QStringLiteral("TW"), QStringLiteral("HK"),
                                                           QStringLiteral("MO")};
            return traditionalRegions.contains(id.region) ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
        }
        if (id.language == QLatin1String("pt"))
            return QStringLiteral("pt-BR");
        if (id.language.isEmpty())
            continue;
        for (const QString& candidate : candidates)
            if (candidate == id.language || candidate.startsWith(id.language + u'-'))
                return candidate;
    }
    return QStringLiteral("en");
}

QString LocalizationManager::stringsDirectory() const
{
    const QString lproj = m_resourcesDirectory + u'/' + effectiveCode() + QStringLiteral(".lproj");
    // Asked for every text drawn: the language folder is looked for once, as its table is read
    // once, not with a file-system call per row.
    QMutexLocker lock(&m_tablesMutex);
    auto it = m_directories.constFind(lproj);
    if (it == m_directories.constEnd())
        it = m_directories.insert(lproj, QFileInfo(lproj).isDir() ? lproj : m_resourcesDirectory);
    return *it;
}

const QHash<QString, QString>& LocalizationManager::table(const QString& directory) const
{
    QMutexLocker lock(&m_tablesMutex);
    auto it = m_tables.find(directory);
    if (it != m_tables.end())
        return *it;
    // A language's table is every JSON file of its folder, read in name order and merged, so
    // each part of the program keeps its own texts in a file of its own. A file that cannot be
    // read as a JSON object, and an entry that is not text or does not fill as its key does (a
    // placeholder lost, added or of another kind), is logged and left out: the text then falls
    // back to the plain entry or the Chinese, and never shows a bare "%@" or a wrong value.
    QHash<QString, QString> entries;
    const QFileInfoList files = QDir(directory).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTableBytes) {
            logIgnored(info.fileName(), QString(), QStringLiteral("unreadable"));
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            logIgnored(info.fileName(), QString(),
                       error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object"));
            continue;
        }
        const QJsonObject object = document.object();
        for (auto e = object.begin(); e != object.end(); ++e) {
            if (!e.value().isString()) {
                logIgnored(info.fileName(), e.key(), QStringLiteral("not text"));
                continue;
            }
            const QString value = e.value().toString();
            if (value.isEmpty()) {
                logIgnored(info.fileName(), e.key(), QStringLiteral("empty"));
                continue;
            }
            if (TextFormat::placeholderKinds(value) != TextFormat::placeholderKinds(baseKey(e.key()))) {
                logIgnored(info.fileName(), e.key(), QStringLiteral("placeholders differ from the key's"));
                continue;
            }
            entries.insert(e.key(), value);
        }
    }
    return *m_tables.insert(directory, std::move(entries));
}

QString LocalizationManager::pluralCategory(const QString& code, qint64 count)
{
    // Opened for each choice and closed at once: ICU keeps the rules' data in its own cache, and
    // no ICU object is held between calls or at exit.
    UErrorCode status = U_ZERO_ERROR;
    UPluralRules* rules = uplrules_open(icuLocale(code).constData(), &status);
    if (U_FAILURE(status) || !rules) {
        if (rules)
            uplrules_close(rules);
        return QStringLiteral("other");
    }
    UChar keyword[32];
    const int32_t length = uplrules_select(rules, static_cast<double>(count), keyword, 32, &status);
    uplrules_close(rules);
    if (U_FAILURE(status) || length <= 0 || length > 32)
        return QStringLiteral("other");
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(keyword), length);
}

QString LocalizationManager::localized(const QString& text) const
{
    const auto& entries = table(stringsDirectory());
    const auto it = entries.constFind(text);
    return it != entries.constEnd() ? *it : text;
}

QString LocalizationManager::format(const QString& key, const QStringList& values) const
{
    const int count = TextFormat::countIndex(key);
    const QString code = effectiveCode();
    if (count >= 0 && count < values.size() && code != QLatin1String("zh-Hans")) {
        // Counts come written as the language writes them ("1 001", "1.001"), or plain.
        bool ok = false;
        const qint64 number = InterfaceNumbers::readCount(values.at(count), code, &ok);
        const QString category = ok ? pluralCategory(code, number) : QString();
        if (ok && category != QLatin1String("other")) {
            const auto& entries = table(stringsDirectory());
            const auto it = entries.constFind(key + u'#' + category);
            if (it != entries.constEnd())
                return TextFormat::fill(*it, values);
        }
    }
    return TextFormat::fill(localized(key), values);
}

QString ui(const QString& text) { return LocalizationManager::shared().localized(text); }

QString uiFormat(const QString& key, const QStringList& values)
{
    return LocalizationManager::shared().format(key, values);
}

}  // namespace hl
