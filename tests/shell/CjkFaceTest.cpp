// The shapes of Han characters in monospaced texts (paths, values), in texts that name the
// interface family (a path in an English text) and in tooltips follow the interface language,
// not the process locale: the font fallback of the system picks its CJK face by LANG and draws
// Chinese in Japanese shapes outside a Chinese locale. Drawn by a child (cjk_face_driver) that
// starts with the locale under test.
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// "<code> <subject>" → differing pixels per thousand, by face.
using Differences = QMap<QString, QMap<QString, int>>;

Differences drawUnder(const QString& lang, const QStringList& codes, QString* failure)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE", "FC_LANG"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANG"), lang);
    QProcess driver;
    driver.setProcessEnvironment(environment);
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start(QStringLiteral(HL_CJK_FACE_DRIVER), QStringList{QStringLiteral(HL_SCREENSHOT_DIR)} + codes);
    // The limit only ends a driver that hangs.
    if (!driver.waitForFinished(120000)) {
        driver.kill();
        driver.waitForFinished();
        *failure = QStringLiteral("the driver did not finish");
        return {};
    }
    const QString output = QString::fromUtf8(driver.readAllStandardOutput());
    if (driver.exitCode() != 0 || !output.contains(QStringLiteral("\ndone"))) {
        *failure = QStringLiteral("the driver failed (%1): %2").arg(driver.exitCode()).arg(output);
        return {};
    }
    Differences differences;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(u' ');
        if (words.size() < 4 || words.first() != QLatin1String("face"))
            continue;
        for (const QString& pair : words.mid(3))
            differences[words.at(1) + u' ' + words.at(2)][pair.section(u'=', 0, 0)] = pair.section(u'=', 1).toInt();
    }
    return differences;
}

// The Japanese and Korean faces draw the two characters drawn alike; every other two faces
// differ in them.
bool alike(const QString& face, const QString& other)
{
    static const QStringList japaneseKorean = {QStringLiteral("JP"), QStringLiteral("KR")};
    return face == other || (japaneseKorean.contains(face) && japaneseKorean.contains(other));
}

}  // namespace

TEST(CjkFaces, MonospacedTextsAndTooltipsDrawHanInTheInterfaceLanguagesFace)
{
    struct Case {
        const char* code;
        const char* face;
    } cases[] = {
        // Japanese first: Chinese chosen after it must not keep its faces.
        {"ja", "JP"}, {"zh-Hans", "SC"}, {"zh-Hant", "TC"}, {"en", "SC"},
    };
    QStringList codes;
    for (const Case& c : cases)
        codes << QString::fromLatin1(c.code);
    for (const char* lang : {"C.UTF-8", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(lang);
        QString failure;
        const Differences differences = drawUnder(QString::fromLatin1(lang), codes, &failure);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        for (const Case& c : cases)
            for (const char* subject : {"monospace", "interface", "tooltip"}) {
                const QString key = QString::fromLatin1(c.code) + u' ' + QLatin1String(subject);
                ASSERT_TRUE(differences.contains(key)) << key.toStdString();
                const QMap<QString, int>& byFace = differences.value(key);
                const int own = byFace.value(QString::fromLatin1(c.face), 1000);
                std::string all;
                for (auto it = byFace.begin(); it != byFace.end(); ++it)
                    all += ' ' + it.key().toStdString() + '=' + std::to_string(it.value());
                // Drawn as the face itself draws, and unlike any other face.
                EXPECT_LE(own, 20) << key.toStdString() << " is not drawn in Noto Sans CJK " << c.face << ":" << all;
                for (auto it = byFace.begin(); it != byFace.end(); ++it) {
                    if (!alike(it.key(), QString::fromLatin1(c.face))) {
                        EXPECT_GT(it.value(), own + 40) << key.toStdString() << ":" << all;
                    }
                }
            }
    }
}
