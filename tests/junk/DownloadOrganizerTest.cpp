// Classifying download folder items by name, at the top level only.
#include "junk/DownloadOrganizer.h"

#include "TestHome.h"

#include <gtest/gtest.h>

using namespace hl;
using Kind = DownloadCandidateKind;

// Checks name classification on plain strings first, then a scan over folders built in a temporary
// home, where the same naming rules meet real directory entries and several roots.
TEST(DownloadOrganizer, ClassifiesByName)
{
    struct Case {
        const char* name;
        std::optional<Kind> kind;
    };
    // Case is ignored, as "Setup.DMG" shows. A screenshot needs both a known opening and an image
    // extension: "holiday.png" lacks the first and "screenshot notes.pdf" the second. The bare
    // name "dmg" has no extension, so it gets no kind.
    const Case cases[] = {
        {"Setup.DMG", Kind::Installer},
        {"tool.pkg", Kind::Installer},
        {"xcode.xip", Kind::Installer},
        {"debian.iso", Kind::Installer},
        {"source.tar.gz", Kind::Archive},
        {"bundle.7z", Kind::Archive},
        {"a.tar", Kind::Archive},
        {"x.bz2", Kind::Archive},
        {"Screenshot 2024-01-01 at 10.00.00.png", Kind::Screenshot},
        {"SCREEN SHOT 1.JPG", Kind::Screenshot},
        {"截屏2024-01-01 10.00.00.png", Kind::Screenshot},
        {"屏幕快照 1.heic", Kind::Screenshot},
        {"螢幕截圖 1.webp", Kind::Screenshot},
        {"holiday.png", std::nullopt},
        {"screenshot notes.pdf", std::nullopt},
        {"README", std::nullopt},
        {"dmg", std::nullopt},
        {"notes.txt", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadOrganizer::classify(QString::fromUtf8(c.name)), c.kind) << c.name;
}

TEST(DownloadOrganizer, ScansTopLevelOnlySkippingHiddenItems)
{
    test::TestHome home;
    home.write(QStringLiteral("Downloads/app.dmg"));
    home.write(QStringLiteral("Downloads/.hidden.zip"));
    home.write(QStringLiteral("Downloads/sub/inner.zip"));
    // A folder is judged by its name like a file, so this one is expected among the results.
    home.mkdir(QStringLiteral("Downloads/folder.zip"));
    home.write(QStringLiteral("Downloads/line\nbreak.zip"));
    home.write(QStringLiteral("Desktop/Screenshot 1.png"));
    // The absent root sits between two real ones, so the scan has to pass over it and still reach
    // Desktop.
    const QList<DownloadCandidate> found = DownloadOrganizer::scan(
        {home.file(QStringLiteral("Downloads")), home.file(QStringLiteral("Missing")), home.file(QStringLiteral("Desktop"))});

    QStringList names;
    // Cuts the home path and its slash, leaving names such as "Downloads/app.dmg" that don't
    // depend on where the temporary home lies.
    for (const DownloadCandidate& c : found)
        names << c.url.mid(home.path().size() + 1);
    names.sort();  // listing order is the file system's
    EXPECT_EQ(names, (QStringList{QStringLiteral("Desktop/Screenshot 1.png"), QStringLiteral("Downloads/app.dmg"),
                                  QStringLiteral("Downloads/folder.zip"), QStringLiteral("Downloads/line\nbreak.zip")}));
    // Root order is kept: every Downloads candidate precedes the Desktop one.
    EXPECT_TRUE(found.last().url.endsWith(QStringLiteral("Screenshot 1.png")));
}
