// Pictures of the uninstaller screen (build/screenshots/uninstaller-*.png), at the size the
// shell gives a screen: the first load, a reload, the leftover banner, an empty list, a detail
// loading and loaded, both decision sheets, the vendor sheet, three result alerts, the
// clean-up question, and the edition that only manages applications.
#include "UninstallerWindow.h"

#include "ClickProbe.h"
#include "DrawnPixels.h"
#include "core/UserPaths.h"
#include "QtPrinters.h"
#include "TextLayout.h"
#include "ShellViewFixture.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QtEndian>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

using namespace hl;
using hl::test::FakeUninstallEngine;
using hl::test::UninstallerWindow;

namespace {

// Shadows and the symbol font need a real scene graph: on a display, draw on it.
const bool g_onDisplay = [] {
    // This runs while the namespace's variables are initialised, ahead of main(), so the platform
    // is chosen before an application object built in main() reads the variable. Without DISPLAY
    // the platform is left as it was.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The value means nothing. The variable exists so that its initialiser runs.
    return true;
}();

// A tile of the colour with a letter on it, as an icon of its own.
QByteArray iconPng(QColor colour, QChar letter, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the margin round the tile has to be cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, side, side);
    fill.setColorAt(0, colour.lighter(130));
    fill.setColorAt(1, colour);
    p.setBrush(fill);
    p.setPen(Qt::NoPen);
    // The tile leaves a tenth of the side free all round: at 128 pixels it runs from 12.8 to
    // 115.2, with corners of radius 23.04.
    p.drawRoundedRect(QRectF(side * 0.1, side * 0.1, side * 0.8, side * 0.8), side * 0.18, side * 0.18);
    QFont font;
    font.setPixelSize(side / 2);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QString(letter));
    // The painter has to finish before the image is saved below.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds an icns container: the magic word, the total length, then for each entry its four-letter
// type, its length and its data. Both lengths are big-endian and count their own 8-byte header. An
// entry with 100 bytes of data therefore says 108, and a file holding just that entry says 116.
QByteArray icnsOf(const QList<std::pair<const char*, QByteArray>>& entries)
{
    QByteArray body;
    for (const auto& [type, data] : entries) {
        char length[4];
        qToBigEndian<quint32>(quint32(data.size() + 8), length);
        // The length bytes usually contain zeros and have no terminator, so the size is passed
        // explicitly. Without it the array would end at the first zero byte.
        body += QByteArray(type, 4) + QByteArray(length, 4) + data;
    }
    char total[4];
    qToBigEndian<quint32>(quint32(body.size() + 8), total);
    return QByteArray("icns") + QByteArray(total, 4) + body;
}

// A bundle in the run's home: an icns icon, a png one named by CFBundleIconName, or none.
InstalledAppInfo bundle(const QString& relative, const QString& bundleID, const char* icon, QColor colour)
{
    const QString path = UserPaths::home() + u'/' + relative;
    // Creating Resources creates Contents too, where Info.plist is written below.
    QDir().mkpath(path + QStringLiteral("/Contents/Resources"));
    // "Pixel Studio.app" gives "Pixel Studio", whose first letter goes on the icon's tile. The
    // name must not be empty, as at(0) is read from it.
    const QString name = QFileInfo(path).completeBaseName();
    QString keys;
    // Any other word, such as "none", leaves `keys` empty. The plist then names no icon, and no
    // icon file is written.
    if (qstrcmp(icon, "icns") == 0) {
        keys = QStringLiteral("<key>CFBundleIconFile</key><string>AppIcon</string>");
        QFile f(path + QStringLiteral("/Contents/Resources/AppIcon.icns"));
        f.open(QIODevice::WriteOnly);
        // The same tile at two sizes, 32 and 128 pixels, so the icon file offers more than one
        // picture.
        f.write(icnsOf({{"icp5", iconPng(colour, name.at(0), 32)}, {"ic07", iconPng(colour, name.at(0), 128)}}));
    } else if (qstrcmp(icon, "png") == 0) {
        keys = QStringLiteral("<key>CFBundleIconName</key><string>Icon</string>");
        QFile f(path + QStringLiteral("/Contents/Resources/Icon.png"));
        f.open(QIODevice::WriteOnly);
        f.write(iconPng(colour, name.at(0), 128));
    }
    QFile plist(path + QStringLiteral("/Contents/Info.plist"));
    plist.open(QIODevice::WriteOnly);
    // Both values go in with one arg() call, so a percent sign inside the identifier would not be
    // taken for a placeholder.
    plist.write((QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                "<key>CFBundleIdentifier</key><string>%1</string>%2</dict></plist>\n")
                     .arg(bundleID, keys))
                    .toUtf8());
    return test::appAt(path, bundleID);
}

// Building a Gallery already writes its bundles to disk, because the member initialisers call
// bundle(). Those initialisers run in the order of declaration, so `tool` has to stand before
// `apps`, which copies it.
struct Gallery {
    FakeUninstallEngine engine;
    std::unique_ptr<UninstallerViewModel> vm;
    UninstallerWindow w;
    QString home = UserPaths::home();

    // The held work goes first, then the views, then the view model under them. The engine
    // outlives all three steps as the first member.
    ~Gallery()
    {
        engine.releaseAll();
        w.root.reset();
        vm.reset();
    }
    // The application the tests select, inspect and remove.
    InstalledAppInfo tool = bundle(QStringLiteral("Applications/Pixel Studio.app"), QStringLiteral("com.example.pixelstudio"), "png",
                                   QColor(0x8b, 0x5c, 0xf6));
    QList<InstalledAppInfo> apps{
        bundle(QStringLiteral("Applications/Atlas Notes.app"), QStringLiteral("com.example.atlas"), "icns", QColor(0x0f, 0x9e, 0x82)),
        tool,
        bundle(QStringLiteral("Applications/Quill.app"), QStringLiteral("com.example.quill"), "none", {}),
        bundle(QStringLiteral("Applications/Utilities/Tempo.app"), QStringLiteral("com.example.tempo"), "icns", QColor(0xe0, 0x65, 0x3a)),
    };

    // Every application icon on screen drew a picture across most of its square.
    void expectIconsDrawn()
    {
        // Without an icon the loops below would pass without checking anything, hence the check
        // that the list is not empty.
        QList<QQuickItem*> icons;
        for (QObject* o : w.findAll(QStringLiteral("appIcon")))
            icons << qobject_cast<QQuickItem*>(o);
        ASSERT_FALSE(icons.isEmpty());
        // The pictures may still be loading after the views have settled, so readiness is polled
        // for up to five seconds. One icon that is not ready keeps the wait going.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QQuickItem* icon : icons)
                if (icon->property("status").toInt() != 1)  // Image.Ready
                    return false;
            return true;
        }, 5000));
        w.settle(100);
        const QImage picture = w.grab();
        // The grabbed picture is in device pixels and the items are in logical ones, so the ratio
        // is needed to find an icon in the picture.
        const qreal dpr = w.window->devicePixelRatio();
        // The colour beside each icon serves as its background, so an icon counts as drawn where
        // it differs from what surrounds it.
        for (QQuickItem* icon : icons)
            EXPECT_TRUE(test::drawsFullSize(picture, icon, dpr, test::colourBeside(picture, icon, dpr)))
                << icon->property("path").toString().toStdString();
    }

    // One application's files with each kind of disposition. The last entry is `keep`, and the one
    // to ask about is there only when `userData` is set.
    QList<AssociatedFile> files(bool userData) const
    {
        QList<AssociatedFile> out{
            test::bundleOf(tool, 412'300'000),
            test::fileOf(home + QStringLiteral("/Library/Caches/com.example.pixelstudio"), QStringLiteral("缓存文件"), 86'400'000,
                         ResidualRemovalDisposition::automatic),
            test::fileOf(home + QStringLiteral("/Library/Logs/Pixel Studio"), QStringLiteral("日志"), 2'100'000,
                         ResidualRemovalDisposition::automatic),
            test::fileOf(home + QStringLiteral("/Library/Preferences/com.example.pixelstudio.plist"), QStringLiteral("偏好设置"), 12'000,
                         ResidualRemovalDisposition::automatic),
            test::fileOf(home + QStringLiteral("/Library/Group Containers/group.com.example"), QStringLiteral("共享数据"), 640'000,
                         ResidualRemovalDisposition::keep),
        };
        // Index 2 puts the user data after the bundle and the cache and ahead of the kept entry.
        // The badge order that DetailAndSheets expects comes from this: automatic, ask, keep.
        if (userData)
            out.insert(2, test::fileOf(home + QStringLiteral("/Library/Application Support/Pixel Studio"), QStringLiteral("用户数据"),
                                       1'280'000'000, ResidualRemovalDisposition::askForUserData));
        return out;
    }

    // Fills the engine and creates no view model, so a test can still add holds, a vendor or other
    // capabilities between this and show().
    void prepare(bool userData = true)
    {
        engine.setApps(apps);
        for (const InstalledAppInfo& app : apps)
            engine.setFiles(app.url, {test::bundleOf(app, 180'000'000)});
        // Has to follow the loop, which gave the selected application a lone bundle like the
        // others.
        engine.setFiles(tool.url, files(userData));
        AppInspection inspection;
        inspection.bundleURL = tool.url;
        inspection.executableURL = tool.url + QStringLiteral("/Contents/MacOS/Pixel Studio");
        inspection.bundleIdentifier = tool.bundleID;
        inspection.version = QStringLiteral("4.2.1");
        // Two entries, which the identity card is expected to join as "Apple Silicon + Intel".
        inspection.architectures = {QStringLiteral("Apple Silicon"), QStringLiteral("Intel")};
        inspection.signingStatus = AppSigningStatus::Valid;
        inspection.teamIdentifier = QStringLiteral("7Q2XK4M9PL");
        inspection.signer = QStringLiteral("Developer ID Application: Example Ltd");
        engine.setInspection(tool.url, inspection);
    }
    // Does not wait for the list, unlike the loads in the other helpers, so that a held first load
    // can be pictured. Callers wait with settled() when they need the rows.
    void show()
    {
        vm = std::make_unique<UninstallerViewModel>(engine.services());
        ASSERT_TRUE(w.load(vm.get()));
    }
    // Selecting starts a load of the detail, so the views are given time only once that load is
    // done. Not for use while details are held, since it waits for them.
    void selectTool()
    {
        vm->select(tool);
        ASSERT_TRUE(test::settled(*vm));
        w.settle(300);
    }
};

// The gallery's services behind a main window; the engine lets go of its views before the
// window's QML engine and the app state go.
struct GalleryWindow {
    // Declared before the shell so that the engine and the bundles' data outlive the window and
    // the app state, whose view model uses them.
    Gallery g;
    test::ShellWindow shell;
    // A borrowed pointer: the object comes from the factory handed to the shell, and the
    // destructor here does not delete it.
    UninstallerViewModel* vm = nullptr;
    ~GalleryWindow()
    {
        g.engine.releaseAll();
        shell.engine.reset();
        shell.app.reset();
    }
};

}  // namespace

TEST(UninstallerScreenshots, ListStates)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    Gallery g;
    g.prepare();
    // The first load begins with the view model, so the hold has to be in place before show().
    g.engine.holdList();
    g.show();
    g.w.settle(300);
    EXPECT_EQ(g.w.text(QStringLiteral("noSelectionText")), QStringLiteral("正在读取已安装应用…"));
    EXPECT_EQ(g.w.text(QStringLiteral("rescanTitle")), QStringLiteral("扫描中…"));
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-first-load"), {QStringLiteral("noSelectionText"), QStringLiteral("rescanTitle")}));

    // Ends the hold that kept the first load pending. The reload below needs a hold of its own.
    g.engine.releaseList();
    ASSERT_TRUE(test::settled(*g.vm));
    g.w.settle(300);
    // A reload keeps the rows above the spinner.
    g.engine.holdList();
    // Started under the new hold, so the four old rows and the spinner can be seen together.
    g.vm->loadList();
    g.w.settle(300);
    EXPECT_EQ(g.w.findAll(QStringLiteral("appRow")).size(), 4);
    ASSERT_EQ(g.w.findAll(QStringLiteral("listSpinner")).size(), 1);
    {
        // Finding the spinner item proves only that it exists. The grabbed picture shows that it
        // is drawn across its whole size.
        const QImage picture = g.w.grab();
        QQuickItem* spinner = g.w.find(QStringLiteral("listSpinner"));
        const qreal dpr = g.w.window->devicePixelRatio();
        EXPECT_TRUE(test::drawsFullSize(picture, spinner, dpr, test::colourBeside(picture, spinner, dpr)));
    }
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-reload"), {QStringLiteral("appRow"), QStringLiteral("listSpinner")}));
    g.expectIconsDrawn();
    g.engine.releaseList();
    ASSERT_TRUE(test::settled(*g.vm));

    // Leftovers of one app removed elsewhere and of one installed again.
    UninstallResidualCandidate gone;
    // This application is not among the gallery's four, so its leftovers can be offered for
    // cleaning. The two files make 48'208'000 bytes, shown as 48.2 MB.
    gone.app = test::appAt(QStringLiteral("/Applications/Orbit Mail.app"), QStringLiteral("com.example.orbit"));
    gone.files = {test::fileOf(g.home + QStringLiteral("/Library/Caches/com.example.orbit"), QStringLiteral("缓存文件"), 48'200'000,
                               ResidualRemovalDisposition::automatic),
                  test::fileOf(g.home + QStringLiteral("/Library/Preferences/com.example.orbit.plist"), QStringLiteral("偏好设置"), 8'000,
                               ResidualRemovalDisposition::automatic)};
    UninstallResidualCandidate back;
    // The path differs from the installed Quill's but the bundle identifier is the same. That is
    // why its line says the application is installed again and offers no cleaning.
    back.app = test::appAt(QStringLiteral("/Users/u/Downloads/Quill.app"), QStringLiteral("com.example.quill"));
    back.files = {test::fileOf(g.home + QStringLiteral("/Library/Application Support/Quill"), QStringLiteral("用户数据"), 3'400'000,
                               ResidualRemovalDisposition::askForUserData)};
    back.origin = UninstallResidualOrigin::retainedUserData;
    g.engine.candidates = {gone, back};
    // The candidates were assigned straight to a field of the engine, so the view model has to be
    // told of the change by hand.
    g.vm->residualCandidatesChanged();
    g.w.settle(300);
    EXPECT_EQ(g.w.texts(QStringLiteral("residualEntryLine")),
              (QStringList{QStringLiteral("2 项 · 48.2 MB · 点击清理"), QStringLiteral("应用已重新安装，暂不清理")}));
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-banner"), {QStringLiteral("residualBanner"), QStringLiteral("residualEntryLine")}));

    // The clean-up question of the offerable entry.
    g.w.click(qobject_cast<QQuickItem*>(g.w.findAll(QStringLiteral("residualEntry")).first()));
    // The first entry is the removed application's, the one of the two whose line invites a click.
    g.w.settle(300);
    ASSERT_TRUE(g.w.screenModel()->hasResidualCandidate());
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-cleanup-dialog"), {QStringLiteral("residualDialogTitle"), QStringLiteral("residualDialogMessage")}));
    // Closes the question through the model, so that it does not cover the empty list pictured
    // next.
    g.w.screenModel()->residualCancel();

    // Nothing installed.
    g.engine.candidates.clear();
    // The engine's new list reaches the screen only with the loadList() that follows.
    g.engine.setApps({});
    g.vm->loadList();
    ASSERT_TRUE(test::settled(*g.vm));
    g.w.settle(300);
    // The same item said that applications were being read during the first load. With the load
    // over and no rows, its text has to change.
    EXPECT_EQ(g.w.text(QStringLiteral("noSelectionText")), QStringLiteral("未找到可卸载的应用"));
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-empty"), {QStringLiteral("noSelectionText")}));
}

TEST(UninstallerScreenshots, DetailAndSheets)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    Gallery g;
    g.prepare();
    g.show();
    // The first load ends before the details are held, so what stays pending below is the load
    // that selecting the tool starts.
    ASSERT_TRUE(test::settled(*g.vm));

    g.engine.holdDetails();
    g.vm->select(g.tool);
    g.w.settle(300);
    EXPECT_TRUE(g.w.find(QStringLiteral("identityPlaceholder")) != nullptr);
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-detail-loading"), {QStringLiteral("identityPlaceholder")}));
    // Both loading spinners show, each across its whole size.
    {
        const QImage picture = g.w.grab();
        const qreal dpr = g.w.window->devicePixelRatio();
        // Each spinner is checked by itself, and the name in the message tells which one failed.
        for (const char* name : {"identitySpinner", "detailSpinner"}) {
            QQuickItem* spinner = g.w.find(QString::fromLatin1(name));
            ASSERT_NE(spinner, nullptr) << name;
            EXPECT_TRUE(test::drawsFullSize(picture, spinner, dpr, test::colourBeside(picture, spinner, dpr))) << name;
        }
    }
    g.engine.releaseAll();
    ASSERT_TRUE(test::settled(*g.vm));
    g.w.settle(300);
    // Version, architectures and signature, in the order the card shows them.
    EXPECT_EQ(g.w.texts(QStringLiteral("identityValue")),
              (QStringList{QStringLiteral("4.2.1"), QStringLiteral("Apple Silicon + Intel"), QStringLiteral("签名有效")}));
    EXPECT_EQ(g.w.findAll(QStringLiteral("compositionChip")).size(), 3);
    QStringList badges = g.w.texts(QStringLiteral("associatedBadge"));
    // Several files share a badge. removeDuplicates() keeps the first of each, so the comparison
    // covers both the set of badges and the order in which they first appear.
    badges.removeDuplicates();
    EXPECT_EQ(badges, (QStringList{QStringLiteral("随应用清理"), QStringLiteral("卸载时询问"), QStringLiteral("保留")}));
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-detail"), {QStringLiteral("identityValue"), QStringLiteral("compositionChip"), QStringLiteral("associatedBadge"), QStringLiteral("uninstallButton")}));
    {
        const QStringList faults = hl::test::picturesInLanguages(
            [&g]() -> QQuickWindow* {
                // The screen alone does not rebuild itself for a new language: load it again
                // over the same view model, which keeps the selection.
                g.w.root.reset();
                // A null window tells the caller that the screen could not be loaded for this
                // language.
                return g.w.load(g.vm.get()) ? g.w.window : nullptr;
            },
            QStringLiteral("uninstaller-detail"));
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
    {
        // The uninstall button's red runs from its top-left corner to its bottom-right one.
        const test::Corners corners = test::cornerColours(g.w.grab(), g.w.find(QStringLiteral("uninstallButton")), g.w.window->devicePixelRatio());
        EXPECT_TRUE(test::runsCornerToCorner(corners, 30))
            << corners.topLeft.name().toStdString() << " " << corners.topRight.name().toStdString() << " "
            << corners.bottomLeft.name().toStdString() << " " << corners.bottomRight.name().toStdString();
    }
    g.expectIconsDrawn();

    g.w.click(g.w.find(QStringLiteral("uninstallButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return g.w.screenModel()->confirming(); }));
    g.w.settle(400);
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-decision-user-data"), {QStringLiteral("decisionTitle"), QStringLiteral("decisionDefault")}));
    g.expectIconsDrawn();
    {
        // Every label of the sheet whole in every reviewed language, the German "Daten behalten
        // und deinstallieren" too: its buttons grow or go one under the other.
        const QStringList faults = hl::test::picturesInLanguages(
            [&g]() -> QQuickWindow* {
                // Loading the screen again makes new views with no sheet up, so each language has
                // to raise the sheet by a click of its own. Each step that fails gives a null
                // window, and the later steps are not tried.
                g.w.root.reset();
                if (!g.w.load(g.vm.get()))
                    return nullptr;
                g.w.settle(300);
                QQuickItem* uninstall = g.w.find(QStringLiteral("uninstallButton"));
                if (!uninstall)
                    return nullptr;
                g.w.click(uninstall);
                // The screen model is tested for null first because the views have just been
                // rebuilt.
                if (!QTest::qWaitFor([&g] { return g.w.screenModel() && g.w.screenModel()->confirming(); }))
                    return nullptr;
                g.w.settle(300);
                return g.w.window;
            },
            QStringLiteral("uninstaller-decision-user-data"), hl::test::reviewedLanguages());
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
    // A click on the backdrop over the application list selects no other application, and the
    // sheet's close button's click reaches nothing beneath it.
    {
        // The probe counts the taps that get through to what lies under the sheet. One probe
        // covers both clicks, so the zero below holds for the backdrop and for the close button.
        test::ClickProbe probe(g.w.window);
        ASSERT_TRUE(probe.ready());
        probe.clickAt(QPoint(120, 250));
        EXPECT_TRUE(g.w.screenModel()->confirming()) << "a click beside the sheet closed it";
        probe.click(g.w.find(QStringLiteral("decisionClose")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !g.w.screenModel()->confirming(); }));
        g.w.settle(200);
        EXPECT_EQ(probe.taps(), 0);
        // The selection is optional, so it has to be known to exist before its address is read.
        ASSERT_TRUE(g.vm->selected());
        EXPECT_EQ(g.vm->selected()->url, g.tool.url);
    }

    // The same application without user data.
    g.engine.setFiles(g.tool.url, g.files(false));
    // Neither the list nor the detail is loaded again after the files were replaced. The plain
    // title expected below relies on the files being read anew when the sheet is raised.
    g.w.click(g.w.find(QStringLiteral("uninstallButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return g.w.screenModel()->confirming(); }));
    g.w.settle(400);
    EXPECT_EQ(g.w.text(QStringLiteral("decisionDefaultTitle")), QStringLiteral("确认卸载"));
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-decision-plain"), {QStringLiteral("decisionTitle"), QStringLiteral("decisionDefaultTitle")}));
    {
        // A fresh probe starts from zero taps for this sheet.
        test::ClickProbe probe(g.w.window);
        probe.click(g.w.find(QStringLiteral("decisionCancelButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !g.w.screenModel()->confirming(); }));
        EXPECT_EQ(probe.taps(), 0);
    }
}

TEST(UninstallerScreenshots, VendorSheetAndAlerts)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    Gallery g;
    g.prepare();
    VendorOfficialRemovalInfo info;
    info.ruleID = QStringLiteral("example.suite");
    info.applicationURL = QStringLiteral("/Applications/Example Hub.app");
    info.applicationName = QStringLiteral("Example Hub");
    info.menuPath = {QStringLiteral("Apps"), QStringLiteral("Pixel Studio"), QStringLiteral("Uninstall")};
    info.sourceURL = QUrl(QStringLiteral("https://support.example.com/uninstall"));
    // Given to the engine before show(), so that the detail loaded for the selection already knows
    // the vendor's way.
    g.engine.vendor = info;
    g.show();
    ASSERT_TRUE(test::settled(*g.vm));
    g.selectTool();
    g.w.click(g.w.find(QStringLiteral("vendorRemovalButton")));
    g.w.settle(400);
    ASSERT_TRUE(g.w.screenModel()->showingVendorOfficialRemoval());
    // The first step names the application to open, and the second joins the menu path with
    // arrows, in the order of `menuPath`.
    EXPECT_EQ(g.w.texts(QStringLiteral("vendorStep")),
              (QStringList{QStringLiteral("打开“Example Hub”"), QStringLiteral("依次选择：Apps → Pixel Studio → Uninstall")}));
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-vendor-sheet"), {QStringLiteral("vendorStep")}));
    g.expectIconsDrawn();
    {
        test::ClickProbe probe(g.w.window);
        ASSERT_TRUE(probe.ready());
        probe.clickAt(QPoint(120, 250));
        EXPECT_TRUE(g.w.screenModel()->showingVendorOfficialRemoval()) << "a click beside the sheet closed it";
        probe.click(g.w.find(QStringLiteral("vendorCancelButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !g.w.screenModel()->showingVendorOfficialRemoval(); }));
        EXPECT_EQ(probe.taps(), 0);
        // The click at the backdrop lay over the application list, so an unchanged selection shows
        // that it did not reach a row.
        EXPECT_EQ(g.vm->selected()->url, g.tool.url);
    }

    // One row for each outcome of a removal: the picture's name, what the engine will report,
    // whether the bundle survives, and the alert's title. The results start empty and are filled
    // field by field below.
    struct Alert {
        const char* picture;
        AppUninstallResult result;
        bool bundleStays;
        const char* title;
    } alerts[] = {
        {"uninstaller-alert-success", {}, false, "卸载完成"},
        {"uninstaller-alert-steps", {}, true, "卸载未完全完成"},
        {"uninstaller-alert-approval", {}, true, "卸载未完全完成"},
    };
    // The one result without a failure. The other two report failures and keep the bundle, so both
    // expect the title for an incomplete removal.
    alerts[0].result.freed = 500'812'000;
    alerts[1].result.freed = 88'512'000;
    alerts[1].result.failed = 1;
    alerts[1].result.requiresAdminApp = true;
    alerts[1].result.appRemovalFailed = true;
    alerts[2].result.failed = 4;
    alerts[2].result.appRemovalFailed = true;
    alerts[2].result.helperIssue = PrivilegedHelperIssue::approvalRequired;
    for (const Alert& a : alerts) {
        SCOPED_TRACE(a.picture);
        g.engine.removeResult = a.result;
        // The table says whether the bundle stays and the engine asks whether it is deleted, hence
        // the negation.
        g.engine.removeDeletesBundles = !a.bundleStays;
        // The first round starts with the tool selected. A successful removal takes its bundle
        // away, so the next round has to put it back. After a round whose bundle stayed, this is
        // skipped if the tool is still selected.
        if (!g.vm->selected() || g.vm->selected()->url != g.tool.url) {
            g.engine.setApps(g.apps);
            // Undoes the deletion before the list is read again. The application must be present
            // and listed before it can be selected.
            g.engine.setPresent(g.tool.url, true);
            g.vm->loadList();
            ASSERT_TRUE(test::settled(*g.vm));
            g.selectTool();
        }
        g.w.click(g.w.find(QStringLiteral("uninstallButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return g.w.screenModel()->confirming(); }));
        g.w.settle(200);
        // Calls the model directly instead of pressing a button, since the alert is what is being
        // tested here.
        g.w.screenModel()->decisionUninstall(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return g.w.screenModel()->hasAlert(); }));
        g.w.settle(400);
        EXPECT_EQ(g.w.text(QStringLiteral("alertTitle")), QString::fromUtf8(a.title));
        EXPECT_TRUE(g.w.save(QString::fromLatin1(a.picture)));
        {
            test::ClickProbe probe(g.w.window);
            // The alert has to be closed before the next round, which needs to reach the uninstall
            // button beneath it.
            probe.click(g.w.find(QStringLiteral("alertCloseButton")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !g.w.screenModel()->hasAlert(); }));
            EXPECT_EQ(probe.taps(), 0);
        }
        g.w.settle(100);
    }
    // Counted over the whole loop: the three outcomes together left exactly one call in the
    // engine's queue of delayed ones.
    EXPECT_EQ(g.engine.delayed.size(), 1u);
}

// A vendor's own uninstaller found beside the application: its button, and the question
// before it opens; "取消" closes the question without launching anything or reaching the list.
TEST(UninstallerScreenshots, OfficialUninstallerQuestion)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    Gallery g;
    g.prepare();
    // Placed in the same Applications folder as the tool, and set before show() so that the detail
    // finds it.
    g.engine.official = OfficialUninstallerInfo{UserPaths::home() + QStringLiteral("/Applications/Pixel Studio Uninstaller.app"),
                                                QStringLiteral("Pixel Studio Uninstaller")};
    g.show();
    ASSERT_TRUE(test::settled(*g.vm));
    g.selectTool();
    QQuickItem* official = g.w.find(QStringLiteral("officialUninstallerButton"));
    ASSERT_NE(official, nullptr);
    // The same title item serves the vendor's instructions and the vendor's own uninstaller. The
    // text tells which of the two is offered.
    EXPECT_EQ(g.w.text(QStringLiteral("vendorButtonTitle")), QStringLiteral("使用官方卸载器"));
    g.w.click(official);
    ASSERT_TRUE(QTest::qWaitFor([&] { return g.w.screenModel()->confirmingOfficialUninstaller(); }));
    g.w.settle(400);
    EXPECT_EQ(g.w.text(QStringLiteral("officialDialogTitle")), QStringLiteral("使用官方卸载器？"));
    EXPECT_EQ(g.w.text(QStringLiteral("officialDialogActionTitle")), QStringLiteral("打开官方卸载器"));
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-official-question")));

    // Created once the question is up, so the click that opened it is not among the taps counted.
    test::ClickProbe probe(g.w.window);
    ASSERT_TRUE(probe.ready());
    probe.clickAt(QPoint(120, 250));
    EXPECT_TRUE(g.w.screenModel()->confirmingOfficialUninstaller()) << "a click beside the question closed it";
    probe.click(g.w.find(QStringLiteral("officialDialogCancel")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g.w.screenModel()->confirmingOfficialUninstaller(); }));
    EXPECT_EQ(probe.taps(), 0);
    EXPECT_EQ(g.vm->selected()->url, g.tool.url);
    // Cancelling must leave the launch count at zero, as the question comes before the uninstaller
    // is opened.
    EXPECT_EQ(g.engine.launches, 0);
}

TEST(UninstallerScreenshots, ApplicationManagementEdition)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    Gallery g;
    // The capabilities have to be set before show() creates the view model. prepare() does not
    // touch them.
    g.engine.caps = DistributionCapabilities::nothing();
    g.prepare();
    g.show();
    ASSERT_TRUE(test::settled(*g.vm));
    g.selectTool();
    EXPECT_EQ(g.w.text(QStringLiteral("uninstallerTitle")), QStringLiteral("应用管理"));
    // The removal button must be absent, not merely disabled, with the reveal button there in its
    // place.
    EXPECT_EQ(g.w.find(QStringLiteral("uninstallButton")), nullptr);
    EXPECT_NE(g.w.find(QStringLiteral("revealButton")), nullptr);
    EXPECT_TRUE(g.w.save(QStringLiteral("uninstaller-app-management"), {QStringLiteral("uninstallerTitle"), QStringLiteral("revealButton")}));
    {
        // "在 Finder 中显示": the blue from its top-left corner to its bottom-right one.
        const test::Corners corners = test::cornerColours(g.w.grab(), g.w.find(QStringLiteral("revealButton")), g.w.window->devicePixelRatio());
        EXPECT_TRUE(test::runsCornerToCorner(corners, 30))
            << corners.topLeft.name().toStdString() << " " << corners.topRight.name().toStdString() << " "
            << corners.bottomLeft.name().toStdString() << " " << corners.bottomRight.name().toStdString();
    }
}

// The screen in the real window, where a new language builds the views anew over the same view
// model: the list with an application selected, its identity, composition and leftovers with
// their badges, and the banner of leftovers of removed applications. After a switch to German
// nothing drawn stays Chinese, the same applications, files and leftovers are drawn, and the
// selection and detail were not loaded again.
TEST(UninstallerScreenshots, ALanguageSwitchRedrawsTheListAndTheDetail)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    GalleryWindow w;
    w.g.prepare();
    UninstallResidualCandidate gone;
    gone.app = test::appAt(QStringLiteral("/Applications/Orbit Mail.app"), QStringLiteral("com.example.orbit"));
    gone.files = {test::fileOf(w.g.home + QStringLiteral("/Library/Caches/com.example.orbit"), QStringLiteral("缓存文件"), 48'200'000,
                               ResidualRemovalDisposition::automatic)};
    UninstallResidualCandidate back;
    back.app = test::appAt(QStringLiteral("/Users/u/Downloads/Quill.app"), QStringLiteral("com.example.quill"));
    back.files = {test::fileOf(w.g.home + QStringLiteral("/Library/Application Support/Quill"), QStringLiteral("用户数据"), 3'400'000,
                               ResidualRemovalDisposition::askForUserData)};
    back.origin = UninstallResidualOrigin::retainedUserData;
    w.g.engine.candidates = {gone, back};
    AppStateServices services = test::screenServices();
    // Matches the gallery's four applications, so that the overview and the uninstaller speak of
    // the same number.
    services.overview.countInstalledApps = [] { return 4; };
    w.vm = w.shell.remake<UninstallerViewModel>(
        ViewModelSlot::uninstaller, [&w]() -> QObject* { return new UninstallerViewModel(w.g.engine.services()); },
        std::move(services));
    ASSERT_NE(w.vm, nullptr);
    ASSERT_TRUE(w.shell.open(1040, 720, 0));
    w.shell.app->go(QStringLiteral("uninstall"));
    // Going to the screen starts the list, so the rows are awaited before anything is selected.
    // The longer limit allows for the whole shell loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.shell.findAll(QStringLiteral("appRow")).size() == 4; }, 10000));
    ASSERT_TRUE(test::settled(*w.vm));
    w.vm->select(w.g.tool);
    ASSERT_TRUE(test::settled(*w.vm));
    w.shell.settle(300);
    // These checks make sure there is something to compare. If the banner, badges or identity were
    // missing already, the comparisons after the switch could pass on empty lists.
    ASSERT_EQ(w.shell.findAll(QStringLiteral("residualEntryLine")).size(), 2);
    ASSERT_FALSE(w.shell.findAll(QStringLiteral("associatedBadge")).isEmpty());
    ASSERT_FALSE(w.shell.findAll(QStringLiteral("identityValue")).isEmpty());
    // Both counters are read before the switch, so an increase afterwards can come only from
    // loading again.
    const int detailRuns = w.g.engine.detailRuns();
    const int listRuns = w.g.engine.listRuns;
    EXPECT_FALSE(test::chineseTexts(w.shell.window->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
    QQuickItem* root = w.shell.window->contentItem();
    // Taken from top to bottom, so the comparison after the switch also notices rows that changed
    // places.
    const QStringList apps = test::textsTopDown(root, QStringLiteral("appRowName"));
    const QStringList paths = test::textsTopDown(root, QStringLiteral("associatedPath"));
    const QStringList leftovers = test::textsTopDown(root, QStringLiteral("residualEntryName"));
    const QStringList identity = test::textsTopDown(root, QStringLiteral("identityValue"));
    ASSERT_EQ(apps.size(), 4);
    ASSERT_FALSE(paths.isEmpty());

    w.shell.language.set(QStringLiteral("de"));
    w.shell.settle(300);
    const QStringList stale = test::chineseTextsLeft(w.shell.window->contentItem());
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
    // Read again, because the views under the window were rebuilt by the switch.
    root = w.shell.window->contentItem();
    // Names and paths are data and must read the same in German. The identity values include a
    // signature status that is translated, so for those the expected texts are converted to the
    // current language first.
    EXPECT_EQ(test::textsAfterSwitch(root, QStringLiteral("appRowName"), apps), apps);
    EXPECT_EQ(test::textsAfterSwitch(root, QStringLiteral("associatedPath"), paths), paths);
    EXPECT_EQ(test::textsAfterSwitch(root, QStringLiteral("residualEntryName"), leftovers), leftovers);
    EXPECT_EQ(test::textsAfterSwitch(root, QStringLiteral("identityValue"), identity), test::inLanguageNow(identity));
    EXPECT_EQ(w.shell.findAll(QStringLiteral("residualEntryLine")).size(), 2);
    const QStringList untranslated = test::translationsNotShown(root, {QStringLiteral("应用卸载")});
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'|').toStdString();
    // The view model was kept while the views were rebuilt, so its selection must still be there.
    ASSERT_TRUE(w.vm->selected().has_value());
    EXPECT_EQ(w.vm->selected()->url, w.g.tool.url);
    EXPECT_FALSE(w.shell.findAll(QStringLiteral("associatedBadge")).isEmpty());
    EXPECT_EQ(w.g.engine.detailRuns(), detailRuns) << "the texts came from loading the detail again";
    EXPECT_EQ(int(w.g.engine.listRuns), listRuns) << "the texts came from reading the list again";
}

namespace {

// Whether the letters drawn at one end of `text` (the last ones, or with `atStart` the first)
// are an ellipsis: within most of the width of a "…", every pixel inked there lies on the
// baseline, none at a letter's height. A text cut in its middle keeps its own letters at both
// ends.
bool endDrawnAsEllipsis(const QImage& image, qreal dpr, const QQuickItem* text, bool atStart)
{
    const QFontMetricsF metrics(text->property("font").value<QFont>());
    // The item's box is mapped to the scene, scaled to device pixels and clamped to the picture,
    // so a text partly outside the window is not read beyond the image.
    const QRectF box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
    const int top = std::max(0, int(box.top() * dpr)), bottom = std::min(image.height() - 1, int(box.bottom() * dpr));
    const int left = std::max(0, int(box.left() * dpr)), right = std::min(image.width() - 1, int(box.right() * dpr));
    // The corner of the box stands for the background, which relies on no letter being drawn in
    // that very pixel.
    const QColor paper = image.pixelColor(left, top);
    auto inked = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        // The differences of the three channels are added up. On white paper a grey of 230 gives
        // 75 and is ignored as a faint edge, while a grey of 200 gives 165 and counts as ink.
        return std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) + std::abs(c.blue() - paper.blue()) > 150;
    };
    auto columnInked = [&](int x) {
        for (int y = top; y <= bottom; ++y)
            if (inked(x, y))
                return true;
        return false;
    };
    // Walks inwards from the chosen end to the first column with ink, so empty space in a box
    // wider than its text is passed over. A box without ink gives false.
    int edge = atStart ? left : right;
    while (edge >= left && edge <= right && !columnInked(edge))
        edge += atStart ? 1 : -1;
    if (edge < left || edge > right)
        return false;  // nothing drawn
    // Stays below the full width of the "…" so that the letter beside it is not looked at. A
    // 12-pixel ellipsis at a ratio of 2 gives int(16.8), that is 16 columns.
    const int span = int(0.7 * metrics.horizontalAdvance(QChar(0x2026)) * dpr);
    const qreal baseline = text->mapToScene(QPointF(0, text->baselineOffset())).y() * dpr;
    // Half the height of an "x" above the baseline separates dots from letters. With the baseline
    // at 40, an x-height of 7 and a ratio of 2 the limit is 33, and ink above that row belongs to
    // a letter.
    const qreal letterTop = baseline - 0.5 * metrics.xHeight() * dpr;
    for (int i = 0; i < span; ++i) {
        const int x = atStart ? edge + i : edge - i;
        for (int y = top; y <= bottom; ++y)
            if (inked(x, y) && y < letterTop)
                return false;
    }
    return true;
}

}  // namespace

// The detail of an application with long leftover paths, a long version and a signature that
// cannot be confirmed, in every language in one window at its smallest size: every text fits
// or, cut, shows whole on hover (a path cut in its middle too). The identity card's values and
// lines that do not fit are cut in their middle, drawn with their own first and last letters,
// the whole in their tool tip; a line stays within the card. In Brazilian Portuguese and
// Russian a hover over a cut path, identity value and identity line really shows it, and in
// Russian a copy of the cut executable line, selected end to end, gives the whole path.
TEST(UninstallerScreenshots, TheDetailReadsWholeOnHoverInEveryLanguage)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    GalleryWindow w;
    w.g.prepare();
    const QString& home = w.g.home;
    // Replaces the files that prepare() set with ones whose paths are too long for the card.
    w.g.engine.setFiles(
        w.g.tool.url,
        {test::bundleOf(w.g.tool, 412'300'000),
         test::fileOf(home + QStringLiteral("/Library/Application Support/Pixel Studio/Projects/Autosave/Recovered Sessions"),
                      QStringLiteral("用户数据"), 1'280'000'000, ResidualRemovalDisposition::askForUserData),
         test::fileOf(home + QStringLiteral("/Library/Caches/com.example.pixelstudio.render-cache.shaders"), QStringLiteral("缓存文件"),
                      86'400'000, ResidualRemovalDisposition::automatic),
         test::fileOf(home + QStringLiteral("/Library/Preferences/com.example.pixelstudio.plist"), QStringLiteral("偏好设置"), 12'000,
                      ResidualRemovalDisposition::automatic),
         test::fileOf(home + QStringLiteral("/Library/Saved Application State/com.example.pixelstudio.savedState"),
                      QStringLiteral("运行状态"), 4'000, ResidualRemovalDisposition::automatic)});
    // Starts from an empty inspection, so the architectures, team and signer that prepare() gave
    // are gone.
    AppInspection inspection;
    inspection.bundleURL = w.g.tool.url;
    inspection.executableURL = w.g.tool.url + QStringLiteral("/Contents/MacOS/Pixel Studio");
    inspection.bundleIdentifier = w.g.tool.bundleID;
    inspection.version = QStringLiteral("2024.3.1 (build 20241217-nightly)");
    inspection.signingStatus = AppSigningStatus::Unavailable;
    w.g.engine.setInspection(w.g.tool.url, inspection);
    w.vm = w.shell.remake<UninstallerViewModel>(
        ViewModelSlot::uninstaller, [&w]() -> QObject* { return new UninstallerViewModel(w.g.engine.services()); });
    ASSERT_NE(w.vm, nullptr);
    ASSERT_TRUE(w.shell.open(1040, 708, 0));
    w.shell.app->go(QStringLiteral("uninstall"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.shell.findAll(QStringLiteral("appRow")).size() == 4; }, 10000));
    ASSERT_TRUE(test::settled(*w.vm));
    w.vm->select(w.g.tool);
    ASSERT_TRUE(test::settled(*w.vm));
    w.shell.settle(300);
    // value() gives an empty string when there are fewer than three values, so a missing signature
    // fails the comparison instead of stopping the run.
    EXPECT_EQ(w.shell.texts(QStringLiteral("identityValue")).value(2), QStringLiteral("无法确认"));
    // The card's line is compared with the abbreviated path, so the expected text goes through the
    // same shortening.
    const QString executable = UserPaths::abbreviated(*inspection.executableURL);

    // Findings are gathered over all languages and judged after the loop. The lambda returns a
    // window, so a fatal assertion, which returns nothing, cannot be used inside it.
    QStringList notShown, hovered, notInTheMiddle, cutSeen;
    QString copied;
    const QStringList faults = test::picturesInLanguages(
        [&]() -> QQuickWindow* {
            // The picture and the items' properties are compared below, so the texts must have
            // stopped changing before either is read.
            test::waitForStillTexts(w.shell.window);
            const QString code = LocalizationManager::shared().code();
            // The identity card's cut texts, as drawn: both ends are the value's own letters,
            // and a line shows the value's start, "…" and its end, within its box.
            const QImage picture = w.shell.window->grabWindow();
            const qreal dpr = w.shell.window->devicePixelRatio();
            for (const char* name : {"identityValue", "identityLineValue"})
                for (QQuickItem* value : w.shell.findAll(QLatin1String(name))) {
                    const QString whole = test::detail::wholeText(value);
                    const QString shown = value->property("text").toString();
                    const QString where = code + QStringLiteral(": ") + QLatin1String(name) + QStringLiteral(": ") + whole;
                    // The half pixel allows for rounding. Anything beyond it is drawn outside the
                    // value's box.
                    if (value->property("contentWidth").toReal() > value->width() + 0.5)
                        notInTheMiddle << where + QStringLiteral(" runs past its box");
                    // A text that fits needs neither a tool tip nor a check of its ends.
                    if (!test::detail::isCut(value))
                        continue;
                    cutSeen << where;
                    if (endDrawnAsEllipsis(picture, dpr, value, false) || endDrawnAsEllipsis(picture, dpr, value, true))
                        notInTheMiddle << where + QStringLiteral(" is drawn cut at an end");
                    if (!test::detail::wholeOnHover(value))
                        notInTheMiddle << where + QStringLiteral(" has no tool tip with the whole");
                    // The text property may hold the cut form or still the whole. The wording can
                    // be checked only when it differs from the whole.
                    if (shown != whole) {
                        // The part before the mark must begin the whole and the part after it must
                        // end it. "~/Appl…Studio" has its mark at 6: "~/Appl" is compared with the
                        // start and "Studio" with the end. No mark, or one at either edge, is a
                        // fault.
                        const qsizetype mark = shown.indexOf(QChar(0x2026));
                        if (mark <= 0 || mark == shown.size() - 1 || !whole.startsWith(shown.left(mark)) ||
                            !whole.endsWith(shown.mid(mark + 1)))
                            notInTheMiddle << where + QStringLiteral(" reads ") + shown;
                    }
                }
            test::checkCutTextsOnHover(w.shell.window,
                                       {QStringLiteral("associatedPath"), QStringLiteral("identityValue"), QStringLiteral("identityLineValue")},
                                       QStringLiteral("uninstaller-detail-long"), notShown, hovered);
            // The Brazilian signature ("Não foi possível confirmar") is longer than its third of
            // the card: a hover over it, not only over the version beside it, shows it whole.
            if (code == u"pt-BR") {
                const QString signature = LocalizationManager::shared().localized(QStringLiteral("无法确认"));
                for (QQuickItem* value : w.shell.findAll(QStringLiteral("identityValue")))
                    if (value->property("text").toString() == signature && value->property("truncated").toBool()) {
                        // Noted only when the signature really is cut, so the count checked at the
                        // end also proves that this case came up.
                        hovered << QStringLiteral("signature");
                        if (!test::hoverShowsWhole(w.shell.window, value))
                            notShown << code + QStringLiteral(": signature: ") + signature;
                        else
                            w.shell.window->grabWindow().save(QStringLiteral(HL_SCREENSHOT_DIR) +
                                                              QStringLiteral("/uninstaller-detail-long-hover-pt-BR-signature.png"));
                        // Moves the pointer to the window's lower left, away from the value, so
                        // the hover does not carry over into the next check.
                        QTest::mouseMove(w.shell.window, QPoint(1, w.shell.window->height() - 2));
                    }
            }
            // The executable's line, cut in Russian, selected with the pointer from its first
            // letter to its last and copied: the clipboard holds the whole path, not the "…".
            if (code == u"ru")
                for (QQuickItem* line : w.shell.findAll(QStringLiteral("identityLineValue"))) {
                    // Other lines share this object name, so the executable's is picked by its
                    // whole text, and only if it is cut here.
                    if (test::detail::wholeText(line) != executable || !test::detail::isCut(line))
                        continue;
                    // Emptied first, so that text found later can come only from this copy.
                    QGuiApplication::clipboard()->clear();
                    const qreal middle = line->height() / 2;
                    // One pixel inside each end and at half height, so that press and release both
                    // land on the line and the drag covers its first and last letters.
                    const QPoint from = line->mapToScene(QPointF(1, middle)).toPoint();
                    const QPoint to = line->mapToScene(QPointF(line->width() - 1, middle)).toPoint();
                    QTest::mousePress(w.shell.window, Qt::LeftButton, Qt::NoModifier, from);
                    QTest::mouseMove(w.shell.window, to);
                    QTest::mouseRelease(w.shell.window, Qt::LeftButton, Qt::NoModifier, to);
                    (void)QTest::qWaitFor([&] { return line->property("selectedText").toString() == line->property("text").toString(); }, 5000);
                    // Sent after the wait for the whole drawn text to be selected, since the copy
                    // takes what is selected at that moment.
                    QTest::keyClick(w.shell.window, Qt::Key_C, Qt::ControlModifier);
                    (void)QTest::qWaitFor([&] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 5000);
                    copied = QGuiApplication::clipboard()->text();
                    // Clears the highlight and then moves the pointer away, so that neither shows
                    // in the picture taken of this window.
                    QMetaObject::invokeMethod(line, "deselect");
                    QTest::mouseMove(w.shell.window, QPoint(1, w.shell.window->height() - 2));
                }
            // The same window in each language: the shell rebuilds its views by itself, so nothing
            // is loaded again here.
            return w.shell.window;
        },
        QStringLiteral("uninstaller-detail-long"), test::reviewedLanguages());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(notShown.isEmpty()) << "cut, and not shown whole on hover:\n" << notShown.join(u'\n').toStdString();
    EXPECT_TRUE(notInTheMiddle.isEmpty()) << notInTheMiddle.join(u'\n').toStdString();
    // Two stands for Brazilian Portuguese and Russian, the languages with a real hover. A smaller
    // count means that the text fitted and the hover was never tried.
    EXPECT_EQ(hovered.count(QStringLiteral("associatedPath")), 2) << "a long leftover path is cut in both languages";
    EXPECT_EQ(hovered.count(QStringLiteral("identityValue")), 2) << "the long version is cut in both languages";
    EXPECT_EQ(hovered.count(QStringLiteral("signature")), 1) << "the Brazilian signature is cut";
    EXPECT_GE(hovered.count(QStringLiteral("identityLineValue")), 1) << "the Russian executable line is cut";
    // The identity texts that the card is too narrow for, each language once.
    cutSeen.removeDuplicates();
    QStringList mustBeCut;
    // These strings must be built exactly as `where` is above: language, item name, whole text. A
    // change to one form has to be made in the other.
    for (const QString& code : test::reviewedLanguages())
        mustBeCut << code + QStringLiteral(": identityValue: ") + *inspection.version;
    mustBeCut << QStringLiteral("pt-BR: identityValue: Não foi possível confirmar")
              << QStringLiteral("ru: identityLineValue: ") + executable;
    // Guards the test's own data: if a text came to fit, the checks for cut texts would be skipped
    // without a word.
    for (const QString& cut : std::as_const(mustBeCut))
        EXPECT_TRUE(cutSeen.contains(cut)) << "not cut: " << cut.toStdString();
    // Also fails when no cut executable line was met in Russian, since `copied` then stays empty.
    EXPECT_EQ(copied, executable) << "what a copy of the whole cut line gave";
}
