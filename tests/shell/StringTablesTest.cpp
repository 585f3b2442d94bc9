// The wording rules of the string tables that a program can check (resources/strings/GLOSSARY.md):
// one word per language for a counted item, and no name of another desktop's parts in a text a
// Linux build shows.
#include "StringTableFiles.h"
#include "shell/ShellFormat.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// The noun of "%lld 项": its last word, cut to a stem that its inflections share.
QString itemStem(const QString& counted)
{
    QString noun = counted;
    noun.remove(QStringLiteral("%lld"));
    noun = noun.trimmed().section(u' ', -1).toLower();
    noun = noun.section(u'\u2019', -1).section(u'\'', -1);  // French "d’éléments"
    return noun.left(3);  // "item" and "itens", "Element" and "Elemente", "объект" and "объектов"
}

}  // namespace

// "%lld 项" once read "Punkte" (points) in German and "voci" in Italian while every other
// text of those languages counts "Elemente" and "elementi": the counted word and the column
// title "项目数" share one word in each language.
TEST(StringTables, OneWordForACountedItemInEachLanguage)
{
    const QMap<QString, QJsonObject> tables = hl::test::stringTables();
    ASSERT_GE(tables.size(), 10);
    for (auto t = tables.begin(); t != tables.end(); ++t) {
        // Simplified Chinese's own table holds only the texts it does not show as written.
        if (t.key() == QLatin1String("zh-Hans"))
            continue;
        const QString counted = t->value(QStringLiteral("%lld 项")).toString();
        const QString title = t->value(QStringLiteral("项目数")).toString().toLower();
        ASSERT_FALSE(counted.isEmpty()) << t.key().toStdString();
        ASSERT_FALSE(title.isEmpty()) << t.key().toStdString();
        const QString stem = itemStem(counted);
        EXPECT_TRUE(title.contains(stem)) << t.key().toStdString() << ": \"" << counted.toStdString() << "\" but \""
                                          << title.toStdString() << "\"";
        for (const char* form : {"#one", "#few", "#many"}) {
            const QString plural = t->value(QStringLiteral("%lld 项") + QLatin1String(form)).toString();
            if (!plural.isEmpty()) {
                EXPECT_EQ(itemStem(plural), stem) << t.key().toStdString() << form << ": " << plural.toStdString();
            }
        }
    }
}

// A Linux build does not speak of the other platform's disk, system or tools unless the
// Chinese text does.
TEST(StringTables, NoOtherPlatformNameTheChineseTextDoesNotHold)
{
    const QStringList names{QStringLiteral("Macintosh HD"), QStringLiteral("macOS"), QStringLiteral("Mac"),
                            QStringLiteral("Finder"), QStringLiteral("Launchpad"), QStringLiteral("Spotlight"),
                            QStringLiteral("Dock")};
    // Whole names only: "Docker" is a program, "Mach" a German verb.
    QList<QRegularExpression> words;
    for (const QString& name : names)
        words << QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(name) +
                                    QStringLiteral("(?![\\p{L}\\p{N}])"));
    const QMap<QString, QJsonObject> tables = hl::test::stringTables();
    QStringList found;
    for (auto t = tables.begin(); t != tables.end(); ++t)
        for (auto e = t->begin(); e != t->end(); ++e)
            for (const QRegularExpression& word : words)
                if (e.value().toString().contains(word) && !e.key().contains(word))
                    found << t.key() + QStringLiteral(": ") + e.value().toString().left(80);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// German addresses the user as "Sie" throughout: a "du", "dein" or a du-imperative ("Prüfe …
// und versuche es erneut") in one message reads as a lapse beside every other text.
TEST(StringTables, GermanAddressesTheUserAsSie)
{
    const QRegularExpression du(
        QStringLiteral("(?<![\\p{L}\\p{N}])(du|dich|dir|dein|deine|deinen|deinem|deiner|deines|hast|kannst|musst|"
                       "willst|bist|versuche|prüfe|wähle|klicke|öffne|starte|lösche|schließe|aktiviere|erlaube|gib|"
                       "installiere|verschiebe|entferne|warte)(?![\\p{L}\\p{N}])"),
        QRegularExpression::CaseInsensitiveOption);
    const QJsonObject german = hl::test::stringTables().value(QStringLiteral("de"));
    ASSERT_FALSE(german.isEmpty());
    QStringList found;
    for (auto e = german.begin(); e != german.end(); ++e)
        if (const QRegularExpressionMatch m = du.match(e.value().toString()); m.hasMatch())
            found << QStringLiteral("\"%1\" in: %2").arg(m.captured(), e.value().toString().left(90));
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

namespace {

// What a language shows for a key: Simplified Chinese the text as written unless its own table
// says otherwise, every other language its table's entry.
QString shownFor(const QMap<QString, QJsonObject>& tables, const QString& code, const QString& key)
{
    const QJsonObject table = tables.value(code);
    if (code == QLatin1String("zh-Hans"))
        return table.contains(key) ? table.value(key).toString() : key;
    return table.value(key).toString();
}

// "运行状态#running" → "running"; nothing for a plain key or one of a plural form.
QString contextOf(const QString& key)
{
    static const QRegularExpression context(QStringLiteral("#([a-z]+)$"));
    const QRegularExpressionMatch m = context.match(key);
    if (!m.hasMatch())
        return {};
    static const QStringList forms{QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
                                   QStringLiteral("few"), QStringLiteral("many")};
    return forms.contains(m.captured(1)) ? QString() : m.captured(1);
}

}  // namespace

// The Chinese texts a Linux build shows say what Linux has: the file manager, not 访达; the
// system, not macOS; the computer, not the Mac; the taskbar, not the Dock; a launch label and a
// launch item file, not a "Launchd Label" and a "plist"; in Simplified Chinese (through its own
// table, the keys staying as the program writes them) as in Traditional. The texts that speak of
// the other desktop's files as what they are stay, and so does the file kind 文稿 (documents and
// presentations). In every language the content folders go by the names the desktop gives them
// (xdg-user-dirs): 文档 and 视频 in Simplified Chinese, not 文稿 and 影片; 下載 in Traditional, not
// 下載項目; Videos in English, not Movies; ビデオ and 画像 in Japanese, not ムービー and ピクチャ;
// 바탕화면 in Korean, not 데스크탑; Músicas in Brazilian Portuguese.
TEST(StringTables, ChineseTextsShownOnLinuxNameWhatLinuxHas)
{
    // Latin names whole ("Docker" is a program); the Chinese names anywhere. The other
    // platform's launch daemon and its property lists are no words of a Linux desktop either:
    // an autostart entry is a ".desktop" file with an id, not a plist with a launchd label.
    const QRegularExpression names(QStringLiteral(
        "(?<![\\p{Latin}\\p{N}])(Macintosh HD|macOS|Mac|Finder|Launchpad|Spotlight|Dock|(?i:launchd|plist))(?![\\p{Latin}\\p{N}])|"
        "访达|訪達|程序坞|程式塢|启动台|啟動台"));
    // The junk group that finds the other desktop's installers is named after what it cleans.
    const QSet<QString> aboutTheOtherDesktopsFiles{
        QStringLiteral("macOS 安装器"),
        QStringLiteral("升级 macOS 用的安装程序，升级完成后就用不上了。需要时可从 App Store 重新下载；如果打算制作 U "
                       "盘启动盘，请先保留。"),
    };
    const QMap<QString, QJsonObject> tables = hl::test::stringTables();
    // Every text of the program has an English entry (the services' table test holds to it).
    const QJsonObject english = tables.value(QStringLiteral("en"));
    ASSERT_GT(english.size(), 100);
    for (const QString& key : aboutTheOtherDesktopsFiles)
        EXPECT_TRUE(english.contains(key)) << "no longer a text of the program: " << key.toStdString();
    // The content folders (Desktop, Documents, Downloads, Videos, Music, Pictures) as
    // xdg-user-dirs names them in each language, and names the desktop does not give them (the
    // other platform's, mostly). A folder is told by the list it stands in ("桌面、下载和文稿",
    // "Desktop, Documents … and Pictures"): alone, 文稿 is the file kind, and "Movies" or 書類
    // may be what they say. The texts that name the Downloads folder alone are told by their key.
    const struct {
        QString code;
        QStringList desktops;
        QStringList others;
    } folderNames[] = {
        {QStringLiteral("zh-Hans"), {QStringLiteral("桌面"), QStringLiteral("文档"), QStringLiteral("下载"), QStringLiteral("视频"), QStringLiteral("音乐"), QStringLiteral("图片")}, {QStringLiteral("文稿"), QStringLiteral("影片")}},
        {QStringLiteral("zh-Hant"), {QStringLiteral("桌面"), QStringLiteral("文件"), QStringLiteral("下載"), QStringLiteral("影片"), QStringLiteral("音樂"), QStringLiteral("圖片")}, {QStringLiteral("下載項目")}},
        {QStringLiteral("en"), {QStringLiteral("Desktop"), QStringLiteral("Documents"), QStringLiteral("Downloads"), QStringLiteral("Videos"), QStringLiteral("Music"), QStringLiteral("Pictures")}, {QStringLiteral("Movies")}},
        {QStringLiteral("de"), {QStringLiteral("Schreibtisch"), QStringLiteral("Dokumente"), QStringLiteral("Downloads"), QStringLiteral("Videos"), QStringLiteral("Musik"), QStringLiteral("Bilder")},
         {QStringLiteral("Filme"), QStringLiteral("Download")}},
        {QStringLiteral("es"), {QStringLiteral("Escritorio"), QStringLiteral("Documentos"), QStringLiteral("Descargas"), QStringLiteral("Vídeos"), QStringLiteral("Música"), QStringLiteral("Imágenes")},
         {QStringLiteral("Películas")}},
        {QStringLiteral("fr"), {QStringLiteral("Bureau"), QStringLiteral("Documents"), QStringLiteral("Téléchargements"), QStringLiteral("Vidéos"), QStringLiteral("Musique"), QStringLiteral("Images")},
         {QStringLiteral("Films")}},
        {QStringLiteral("it"), {QStringLiteral("Scrivania"), QStringLiteral("Documenti"), QStringLiteral("Scaricati"), QStringLiteral("Video"), QStringLiteral("Musica"), QStringLiteral("Immagini")},
         {QStringLiteral("Filmati"), QStringLiteral("Download")}},
        {QStringLiteral("ja"), {QStringLiteral("デスクトップ"), QStringLiteral("ドキュメント"), QStringLiteral("ダウンロード"), QStringLiteral("ビデオ"), QStringLiteral("音楽"), QStringLiteral("画像")},
         {QStringLiteral("書類"), QStringLiteral("ムービー"), QStringLiteral("ミュージック"), QStringLiteral("ピクチャ")}},
        {QStringLiteral("ko"), {QStringLiteral("바탕화면"), QStringLiteral("문서"), QStringLiteral("다운로드"), QStringLiteral("비디오"), QStringLiteral("음악"), QStringLiteral("사진")}, {QStringLiteral("데스크탑"), QStringLiteral("동영상")}},
        {QStringLiteral("pt-BR"), {QStringLiteral("Área de trabalho"), QStringLiteral("Documentos"), QStringLiteral("Downloads"), QStringLiteral("Vídeos"), QStringLiteral("Músicas"), QStringLiteral("Imagens")},
         {QStringLiteral("Mesa"), QStringLiteral("Filmes"), QStringLiteral("Música")}},
        {QStringLiteral("ru"), {QStringLiteral("Рабочий стол"), QStringLiteral("Документы"), QStringLiteral("Загрузки"), QStringLiteral("Видео"), QStringLiteral("Музыка"), QStringLiteral("Изображения")},
         {QStringLiteral("Фильмы")}},
    };
    const QStringList downloadsFolderAlone{QStringLiteral("正在从下载目录运行"), QStringLiteral("下载整理")};
    // One folder name of a row: a Latin or Cyrillic one whole ("Música" is not "Músicas"), a
    // Chinese, Japanese or Korean one anywhere (a Korean particle follows it: 문서를).
    const auto folderName = [](const QStringList& desktops, const QStringList& others) {
        QStringList all = desktops + others;
        // The longest first: "下載項目" is read whole, not as "下載" and the rest.
        std::sort(all.begin(), all.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (QString& name : all)
            name = QRegularExpression::escape(name);
        return QStringLiteral("(?<![\\p{Latin}\\p{Cyrillic}])(?:") + all.join(u'|')
            + QStringLiteral(")(?![\\p{Latin}\\p{Cyrillic}])");
    };
    QStringList found;
    for (const auto& folders : folderNames) {
        const QString& code = folders.code;
        ASSERT_TRUE(tables.contains(code)) << code.toStdString();
        const bool chinese = code.startsWith(QLatin1String("zh"));
        const QRegularExpression name(folderName(folders.desktops, folders.others));
        const QRegularExpression list(name.pattern() + QStringLiteral("(?:(?:\\s*[、,，]\\s*|\\s+(?:and|und|et|y|e|и)\\s+|和)")
                                      + name.pattern() + QStringLiteral(")+"));
        for (auto e = english.begin(); e != english.end(); ++e) {
            if (aboutTheOtherDesktopsFiles.contains(e.key()))
                continue;
            const QString shown = shownFor(tables, code, e.key());
            if (const QRegularExpressionMatch m = names.match(shown); chinese && m.hasMatch())
                found << QStringLiteral("%1 \"%2\": %3").arg(code, m.captured(), shown.left(80));
            QStringList folderNamesShown;
            for (auto lists = list.globalMatch(shown); lists.hasNext();)
                for (auto each = name.globalMatch(lists.next().captured()); each.hasNext();)
                    folderNamesShown << each.next().captured();
            if (downloadsFolderAlone.contains(e.key()))
                for (auto each = name.globalMatch(shown); each.hasNext();)
                    folderNamesShown << each.next().captured();
            for (const QString& folder : std::as_const(folderNamesShown))
                if (folders.others.contains(folder))
                    found << QStringLiteral("%1 folder \"%2\": %3").arg(code, folder, shown.left(100));
        }
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    // The file kind of documents and presentations keeps its name.
    EXPECT_EQ(shownFor(tables, QStringLiteral("zh-Hans"), QStringLiteral("文稿")), QStringLiteral("文稿"));
}

// Simplified Chinese's table holds texts of the program only, each shown as another Chinese
// text, and gives every key that carries a meaning after "#" the Chinese text it stands for:
// without it the key would be shown bare.
TEST(StringTables, SimplifiedChineseTableHoldsTextsOfTheProgram)
{
    const QMap<QString, QJsonObject> tables = hl::test::stringTables();
    const QJsonObject chinese = tables.value(QStringLiteral("zh-Hans"));
    const QJsonObject english = tables.value(QStringLiteral("en"));
    ASSERT_FALSE(chinese.isEmpty());
    for (auto e = chinese.begin(); e != chinese.end(); ++e) {
        EXPECT_TRUE(english.contains(e.key())) << "not a text of the program: " << e.key().toStdString();
        EXPECT_NE(e.value().toString(), e.key()) << "shown as written anyway: " << e.key().toStdString();
    }
    int contexts = 0;
    for (auto e = english.begin(); e != english.end(); ++e) {
        const QString context = contextOf(e.key());
        if (context.isEmpty())
            continue;
        ++contexts;
        EXPECT_EQ(chinese.value(e.key()).toString(), e.key().chopped(context.size() + 1)) << e.key().toStdString();
    }
    EXPECT_GT(contexts, 0);
}

// "运行状态" is two things: the uninstaller's kind of leftover for an app's saved state, and
// the services tab's column for whether a service runs ("运行状态#running"). Each reads as
// what it is in every language; in Chinese both stay "运行状态".
TEST(StringTables, RunningStateAndSavedStateEachReadAsWhatTheyAre)
{
    const QString savedState = QStringLiteral("运行状态");
    const QString running = QStringLiteral("运行状态#running");
    // A word of each meaning, as each language says it.
    const struct {
        const char* code;
        const char* saved;
        const char* running;
    } cases[] = {
        {"en", "Saved", "Running"},        {"de", "Sitzung", "Lauf"},          {"fr", "enregistré", "exécution"},
        {"es", "guardado", "ejecución"},   {"pt-BR", "salvo", "execução"},     {"it", "salvato", "esecuzione"},
        {"ja", "保存", "実行"},            {"ko", "저장", "작동"},             {"ru", "Сохран", "Состояние"},
        {"zh-Hant", "儲存", "執行"},
    };
    const QMap<QString, QJsonObject> tables = hl::test::stringTables();
    for (const auto& c : cases) {
        const QString code = QLatin1String(c.code);
        SCOPED_TRACE(c.code);
        const QString kind = shownFor(tables, code, savedState);
        const QString column = shownFor(tables, code, running);
        EXPECT_TRUE(kind.contains(QString::fromUtf8(c.saved))) << kind.toStdString();
        EXPECT_TRUE(column.contains(QString::fromUtf8(c.running))) << column.toStdString();
        EXPECT_FALSE(column.contains(QString::fromUtf8(c.saved))) << column.toStdString();
    }
    EXPECT_EQ(shownFor(tables, QStringLiteral("zh-Hans"), savedState), savedState);
    EXPECT_EQ(shownFor(tables, QStringLiteral("zh-Hans"), running), savedState);
}

// The residuals tab of the startup screen names its one action, cleaning up, with one verb:
// the clean-all button in the column header, each row's button and the confirmation.
TEST(StringTables, JapaneseResidualsTabCleansWithOneVerb)
{
    const QJsonObject japanese = hl::test::stringTables().value(QStringLiteral("ja"));
    ASSERT_FALSE(japanese.isEmpty());
    const QStringList verbs{QStringLiteral("クリーンアップ"), QStringLiteral("削除"), QStringLiteral("消去"),
                            QStringLiteral("除去"), QStringLiteral("整理")};
    QSet<QString> used;
    QStringList texts;
    for (const char* key : {"清理全部", "清理", "清理残留项目？"}) {
        const QString text = japanese.value(QString::fromUtf8(key)).toString();
        texts << text;
        for (const QString& verb : verbs)
            if (text.contains(verb))
                used.insert(verb);
    }
    EXPECT_EQ(used.size(), 1) << texts.join(QStringLiteral(" | ")).toStdString();
}

// An activity row counts the paths it lists with the word that counts items everywhere else in
// the language ("3 Elemente · 2 GB freigegeben" beside "3 Elemente zeigen").
TEST(StringTables, ActivityRowCountsItsPathsAsItems)
{
    const QMap<QString, QJsonObject> tables = hl::test::stringTables();
    for (auto t = tables.begin(); t != tables.end(); ++t) {
        if (t.key() == QLatin1String("zh-Hans"))
            continue;
        const QString stem = itemStem(t->value(QStringLiteral("%lld 项")).toString());
        ASSERT_FALSE(stem.isEmpty()) << t.key().toStdString();
        for (const char* form : {"", "#one", "#few", "#many"}) {
            const QString key = QStringLiteral("查看 %lld 项") + QLatin1String(form);
            if (!t->contains(key))
                continue;
            const QString shown = t->value(key).toString();
            EXPECT_TRUE(shown.toLower().contains(stem)) << t.key().toStdString() << form << ": " << shown.toStdString();
        }
    }
}

// A size written in a text uses the unit words that the shared size formatter writes for the
// language, so a sentence never puts the language's own "МБ" or "Mo" beside a figure in "GB"
// ("больше 50 МБ… всего 1,2 GB").
TEST(StringTables, SizesInTextsUseTheUnitsOfTheSizeFormatter)
{
    // A number, then a unit of any language's vocabulary (Korean writes "50MB보다").
    const QRegularExpression size(QStringLiteral(
        "\\d\\s?([KkMGT][Bo]|[КкМмГгТт][Бб])(?![\\p{Latin}\\p{Cyrillic}])"));
    const QMap<QString, QJsonObject> tables = hl::test::stringTables();
    QStringList found;
    int sizes = 0;
    for (auto t = tables.begin(); t != tables.end(); ++t) {
        QSet<QString> units;
        for (const std::int64_t bytes : {std::int64_t(5'000), std::int64_t(5'000'000), std::int64_t(5'000'000'000),
                                         std::int64_t(5'000'000'000'000)})
            units.insert(hl::ShellFormat::byteText(bytes, t.key()).section(u' ', -1));
        for (auto e = t->begin(); e != t->end(); ++e) {
            const QString shown = e.value().toString();
            for (auto m = size.globalMatch(shown); m.hasNext();) {
                const QString unit = m.next().captured(1);
                ++sizes;
                if (!units.contains(unit))
                    found << QStringLiteral("%1 \"%2\": %3").arg(t.key(), unit, shown.left(80));
            }
        }
    }
    EXPECT_GT(sizes, 10) << "no size found in the texts";
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}
