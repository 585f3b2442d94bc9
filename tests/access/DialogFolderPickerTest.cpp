// The real folder panel, driven from inside its own modal loop: what it shows, where it
// starts, and what it hands back. Needs a QApplication, hence its own main.
#include "access/ScanDirectoryAccessCenter.h"
#include "platform/UserDefaults.h"
#include "services/LocalizationManager.h"
#include "services/QtTranslations.h"

#include "QtPrinters.h"

#include <QAbstractItemView>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include <gtest/gtest.h>

using namespace hl;

namespace {

// Runs `drive` on the panel once it is up and showing its folder.
FolderPicker::Result pickWith(const FolderPicker::Request& request, std::function<void(QFileDialog&)> drive)
{
    // Held by a shared pointer so that the lambda can name itself and schedule another try. Each
    // timer receives its own copy of the function.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [drive, poll] {
        // No modal widget, one of another type or one not yet visible all mean the panel is not
        // up, so the check is repeated ten milliseconds later.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(10, *poll);
            return;
        }
        drive(*dialog);
    };
    // Queued before the panel opens, because pick returns only once the panel has closed. The
    // timer fires inside the panel's own event loop, and so `drive` has to end by accepting or
    // rejecting the dialog.
    QTimer::singleShot(0, *poll);
    DialogFolderPicker picker;
    return picker.pick(request);
}

QListView* listView(QFileDialog& dialog)
{
    // Found by the object name Qt gives the list in its own widget dialog. A native panel has no
    // such child, and the result is then null.
    return dialog.findChild<QListView*>(QStringLiteral("listView"));
}

void waitForListing(QFileDialog& dialog, const QString& folder)
{
    // The caller runs on the interface thread, so events have to be processed here for the rows to
    // arrive. The wait ends with the first row or after twenty seconds, and a missing model ends
    // it at once. An empty folder uses up the whole time.
    auto* model = dialog.findChild<QFileSystemModel*>();
    // The listing comes from the model's own thread, later on a busy machine.
    for (QDeadlineTimer deadline(20000); model && model->rowCount(model->index(folder)) == 0 && !deadline.hasExpired();)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST(DialogFolderPicker, ShowsTheAskingTextsAndStartsInTheGivenFolder)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("one"));
    const QString message = QStringLiteral("请选择你的用户文件夹并点击授权。");
    // Set only after the ASSERT checks inside the lambda. A failed ASSERT returns from the lambda
    // alone, so the outer test needs this flag to know that the checks were passed.
    bool checked = false;
    const auto result = pickWith({root.path(), QStringLiteral("授权用户目录"), message, false}, [&](QFileDialog& dialog) {
        // The checks below reach into the panel's child widgets, which exist only when Qt draws
        // the dialog itself.
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
        EXPECT_TRUE(dialog.testOption(QFileDialog::ReadOnly));
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), QStringLiteral("授权用户目录"));
        // Both sides are resolved, since the temporary folder may itself be reached through a
        // link.
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(root.path()).canonicalPath());
        EXPECT_TRUE(dialog.isModal());
        QLabel* shown = nullptr;
        // The message label is recognised by its text, so the test does not depend on an object
        // name for it.
        for (auto* label : dialog.findChildren<QLabel*>()) {
            if (label->text() == message)
                shown = label;
        }
        ASSERT_NE(shown, nullptr);
        QListView* view = listView(dialog);
        ASSERT_NE(view, nullptr);
        // The label and the list may have different parents, so both corners are translated to
        // dialog coordinates before comparing. A smaller y means the message stands above the
        // list.
        EXPECT_LT(shown->mapTo(&dialog, QPoint()).y(), view->mapTo(&dialog, QPoint()).y());
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
        checked = true;
        dialog.selectFile(root.path() + QStringLiteral("/one"));
        // QFileDialog makes accept protected, while QDialog has it public. The call through the
        // base is still virtual, so the file dialog's own handling of the selection runs.
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_TRUE(checked);
    EXPECT_TRUE(result.confirmed);
    // Has to stop the test when it fails, because first() on an empty list is not allowed.
    ASSERT_EQ(result.folders.size(), 1);
    EXPECT_EQ(QDir(result.folders.first()).canonicalPath(), QDir(root.path() + QStringLiteral("/one")).canonicalPath());
}

TEST(DialogFolderPicker, SeveralFoldersOnlyWhenAskedFor)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("a"));
    QDir(root.path()).mkpath(QStringLiteral("b"));
    // The last value of the request is the only one that changes the selection mode: true gives
    // extended selection here, false gave single selection above.
    const auto result = pickWith({root.path(), QStringLiteral("授权扫描"), QStringLiteral("m"), true}, [&](QFileDialog& dialog) {
        QListView* view = listView(dialog);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        // Selecting all before the rows have arrived would select nothing, as the listing is
        // filled in from another thread.
        waitForListing(dialog, root.path());
        auto* model = view->model();
        view->selectAll();
        ASSERT_EQ(view->selectionModel()->selectedRows().size(), model->rowCount(view->rootIndex()));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_TRUE(result.confirmed);
    QStringList names;
    for (const QString& folder : result.folders)
        names << QFileInfo(folder).fileName();
    // The order in which the selection is handed back does not matter here, so the names are
    // sorted before they are compared.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(DialogFolderPicker, CancelledHandsBackNothing)
{
    QTemporaryDir root;
    // Rejecting must leave both halves of the result blank: not confirmed, and no folder, not even
    // the one the panel started in.
    const auto result = pickWith({root.path(), QStringLiteral("p"), QStringLiteral("m"), false},
                                 [](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(result.confirmed);
    EXPECT_TRUE(result.folders.isEmpty());
}

namespace {

// Qt's own texts of the panel (its labels and the cancel button) in each interface language,
// as Qt's catalogs for it word them.
struct QtTexts {
    const char* code;
    const char* lookIn;
    const char* directory;
    const char* filesOfType;
    const char* cancel;
};
// The order matters in one place: the first row is the language whose switches are also saved as
// pictures.
const QtTexts kQtTexts[] = {
    {"zh-Hans", "查找范围：", "目录：", "文件类型：", "取消"},
    {"de", "Suchen in:", "Verzeichnis:", "Dateien des Typs:", "Abbrechen"},
    {"zh-Hant", "尋找於：", "目錄：", "檔案型態：", "取消"},
};

void expectQtTexts(QFileDialog& dialog, const QtTexts& expected, const QString& prompt)
{
    // Names the language in any failure below, as the same checks run for several languages and
    // from two places.
    SCOPED_TRACE(expected.code);
    // A label that is not found yields a text such as "<no lookInLabel>", so the comparison fails
    // with a readable reason instead of following a null pointer.
    const auto label = [&dialog](const char* name) {
        auto* found = dialog.findChild<QLabel*>(QLatin1String(name));
        return found ? found->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    };
    EXPECT_EQ(label("lookInLabel"), QString::fromUtf8(expected.lookIn));
    // The file name label carries the word for a directory because the panel is in directory mode.
    EXPECT_EQ(label("fileNameLabel"), QString::fromUtf8(expected.directory));
    EXPECT_EQ(label("fileTypeLabel"), QString::fromUtf8(expected.filesOfType));
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(expected.cancel));
    // The program's own prompt on the confirm button stays what the program asked for.
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), prompt);
}

// The panel as drawn, for a look by eye.
void savePicture(QFileDialog& dialog, const QString& name)
{
    // New texts change the widths of labels and buttons. Delivering the pending layout requests
    // first makes the picture show the settled arrangement.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QDir().mkpath(QStringLiteral(HL_SCREENSHOT_DIR));
    // The folder macro is a string literal that is joined to the file name when compiled. Whether
    // saving worked is not checked, so a picture that cannot be written fails no test.
    dialog.grab().save(QStringLiteral(HL_SCREENSHOT_DIR "/folder-picker-") + name + QStringLiteral(".png"));
}

}  // namespace

TEST(DialogFolderPicker, QtsOwnTextsAreInTheInterfaceLanguageAndFollowASwitch)
{
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.path() + QStringLiteral("/defaults.plist"));
    LocalizationManager manager(defaults, dir.path(), [] { return QStringList{QStringLiteral("en-US")}; });
    // Built once and not told of later changes by the test, so each switch has to reach it through
    // the manager. It is declared after the manager and is therefore destroyed before it.
    const QtTranslations qtTexts(manager);
    const QString prompt = QStringLiteral("授权扫描");
    // Opened in each language, then switched to each of the others while it is open.
    for (const QtTexts& opened : kQtTexts) {
        // Set before the panel is created, so the first check sees texts made in this language
        // rather than changed to it.
        manager.setCode(QString::fromLatin1(opened.code));
        EXPECT_TRUE(qtTexts.catalogFile().endsWith(QStringLiteral(".qm"))) << opened.code;
        bool checked = false;
        pickWith({dir.path(), prompt, QStringLiteral("m"), false}, [&](QFileDialog& dialog) {
            expectQtTexts(dialog, opened, prompt);
            savePicture(dialog, QLatin1String(opened.code));
            for (const QtTexts& switched : kQtTexts) {
                // Compares addresses, which identify the row itself. Three languages with two
                // switches each make six switches, and the second starts from the language of the
                // first: zh-Hans goes to de, then from de to zh-Hant.
                if (&switched == &opened)
                    continue;
                manager.setCode(QString::fromLatin1(switched.code));
                // Qt posts the open windows their language change; the loop would deliver it next.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
                expectQtTexts(dialog, switched, prompt);
                // Switches are pictured only for the first language. With one picture for each
                // opening that makes five: three plain ones and two named "-then-".
                if (&opened == &kQtTexts[0])
                    savePicture(dialog, QLatin1String(opened.code) + QStringLiteral("-then-") + QLatin1String(switched.code));
            }
            checked = true;
            dialog.reject();
        });
        EXPECT_TRUE(checked) << opened.code;
    }
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A platform that is already set is kept, so the panel can be run on a real screen. This has
    // to happen before the QApplication is made, which picks its platform when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The panel keeps its history in the user's settings: never the real ones.
    QTemporaryDir home;
    // Declared before the application, the temporary home is destroyed after it, so the folder is
    // still there while the application shuts down.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    // Nor Qt's shared runtime folder in the temporary folder, which nothing would remove.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = home.path() + QStringLiteral("/.runtime");
        QDir().mkdir(runtime);
        // The runtime folder is meant to belong to its user alone, and Qt checks its permissions;
        // mkdir by itself would leave them to the process's mask.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
