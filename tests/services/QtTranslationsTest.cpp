// Qt's own texts in the interface language, whatever catalogs of other languages are installed
// beside them (the QML engine installs those of the process locale as it starts).
#include "services/LocalizationManager.h"
#include "services/QtTranslations.h"
#include "platform/UserDefaults.h"

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace hl;

namespace {

QString cancelText() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

// Qt's Japanese catalogs, installed for as long as the value lives.
struct JapaneseCatalogs {
    QTranslator translator;
    JapaneseCatalogs()
    {
        EXPECT_TRUE(translator.load(QLocale(QLocale::Japanese), QStringLiteral("qt"), QStringLiteral("_"),
                                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            << "qt6-translations-l10n is missing";
        QCoreApplication::installTranslator(&translator);
    }
    ~JapaneseCatalogs() { QCoreApplication::removeTranslator(&translator); }
};

}  // namespace

TEST(QtTranslations, NoCatalogOfAnotherLanguageSpeaksForTheInterfaceLanguage)
{
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.path() + QStringLiteral("/defaults.plist"));
    LocalizationManager manager(defaults, dir.path(), [] { return QStringList{QStringLiteral("en-US")}; });
    const JapaneseCatalogs behind;
    ASSERT_EQ(cancelText(), QStringLiteral("キャンセル"));
    {
        QtTranslations qtTexts(manager);
        // English has next to nothing in its catalogs: Qt's own words, not the Japanese behind.
        struct Case {
            const char* code;
            const char* cancel;
        } cases[] = {{"en", "Cancel"}, {"de", "Abbrechen"}, {"zh-Hans", "取消"}, {"zh-Hant", "取消"}, {"en", "Cancel"}};
        for (const Case& c : cases) {
            manager.setCode(QString::fromLatin1(c.code));
            EXPECT_EQ(cancelText(), QString::fromUtf8(c.cancel)) << c.code;
        }

        // Catalogs installed later answer first, until the interface language's are put back in
        // front of them.
        const JapaneseCatalogs inFront;
        EXPECT_EQ(cancelText(), QStringLiteral("キャンセル"));
        qtTexts.bringToFront();
        EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    }
    // Gone with its owner.
    EXPECT_EQ(cancelText(), QStringLiteral("キャンセル"));

    // A folder without any catalogs keeps every language in Qt's English.
    QtTranslations none(manager, dir.path());
    for (const char* code : {"de", "zh-Hans"}) {
        manager.setCode(QString::fromLatin1(code));
        EXPECT_EQ(cancelText(), QStringLiteral("Cancel")) << code;
        EXPECT_TRUE(none.catalogFile().isEmpty()) << code;
    }
}
