/*
 * Turns a choice in the folder panel into a stored grant and tells the interface and the junk
 * figures about it. The public choose methods supply start folder and texts; the single-folder
 * ones share chooseFolder(), which shows the picker, stores the result and announces the change,
 * while chooseFolders() does this itself for several folders. m_folders is a copy of the stored
 * list and goes stale with every add or remove until reload() reads it again, so each path that
 * changes the store has to end up there.
 */
#include "ScanDirectoryAccessCenter.h"

#include "AuthorizedScanScope.h"

#include "core/DiagnosticLog.h"
#include "services/LocalizationManager.h"
#include "core/UserPaths.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QTreeView>

namespace hl {

namespace {

const QString applicationsFolder = QStringLiteral("/Applications");

void recordPermission(const QString& event, const DiagnosticMetadata& metadata)
{
    DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Permission, event, metadata);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString homeFolder()
{
    return UserPaths::home();
}

QString libraryFolder()
{
    return QDir::cleanPath(homeFolder() + QStringLiteral("/Library"));
}

QString homePrompt()
{
    return ui(QStringLiteral("授权用户目录"));
}

QString homeMessage()
{
    return ui(QStringLiteral("请选择你的用户文件夹并点击授权。Harrowlight 会默认扫描下载、桌面和文稿，并检查其中可安全清理的缓存与日志。"));
}

// Puts the message in its own row above everything else of the dialog's grid.
void addMessageRow(QFileDialog& dialog, const QString& message)
{
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    auto* label = new QLabel(message, &dialog);
    label->setWordWrap(true);
    if (!grid) {
        if (dialog.layout())
            dialog.layout()->addWidget(label);
        return;
    }
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    // The grid can't insert a row, so its items are taken out and put back one row lower: an item
    // at row 0 returns at row 1. The position must be read before takeAt(), which removes the item
    // and shifts the indexes. takeAt() also passes ownership here, and addItem() gives it back.
    QList<Placed> placed;
    while (grid->count() > 0) {
        int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
        grid->getItemPosition(0, &row, &column, &rowSpan, &columnSpan);
        placed.append({grid->takeAt(0), row, column, rowSpan, columnSpan});
    }
    // The message spans the full width; the minimum of 1 keeps the span valid for a grid without
    // columns.
    const int columns = std::max(1, grid->columnCount());
    grid->addWidget(label, 0, 0, 1, columns);
    for (const Placed& p : placed)
        grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
}

// Qt words its own texts anew when the language changes, the confirm button's among them
// ("Open", by the button row once the panel has had the change): the button keeps the
// program's prompt.
class FolderDialog : public QFileDialog {
public:
    explicit FolderDialog(const QString& prompt)
        : m_prompt(prompt)
    {
        setLabelText(QFileDialog::Accept, m_prompt);
    }

protected:
    bool event(QEvent* event) override
    {
        // The base class goes first because it may reset the button's text; set before it, the
        // prompt would be overwritten.
        const bool handled = QFileDialog::event(event);
        if (event->type() == QEvent::LanguageChange)
            setLabelText(QFileDialog::Accept, m_prompt);
        return handled;
    }

private:
    QString m_prompt;
};

}  // namespace

FolderPicker::Result DialogFolderPicker::pick(const Request& request)
{
    // Widgets can't be created without a QApplication. The empty result has confirmed=false, so
    // callers treat it as a cancelled panel.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    FolderDialog dialog(request.prompt);
    // Has to be off before the layout and the views are touched: a native panel has no Qt widgets
    // for addMessageRow() and the selection modes below to work on.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, true);  // no new folders from the panel
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setDirectory(request.startFolder);
    addMessageRow(dialog, request.message);
    // Directory mode selects one folder at a time. The dialog switches between a list and a tree
    // view, so both need the extended mode.
    if (request.multiple) {
        for (auto* view : dialog.findChildren<QListView*>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (auto* view : dialog.findChildren<QTreeView*>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList folders = dialog.selectedFiles();
    if (!request.multiple && folders.size() > 1)
        folders = folders.mid(0, 1);
    return {true, folders};
}

ScanDirectoryAccessCenter& ScanDirectoryAccessCenter::shared()
{
    // Allocated and never deleted, so it is not torn down during static destruction at exit.
    static auto* instance = new ScanDirectoryAccessCenter();
    return *instance;
}

ScanDirectoryAccessCenter::ScanDirectoryAccessCenter(std::unique_ptr<FolderPicker> picker, QObject* parent)
    : QObject(parent)
    , m_picker(picker ? std::move(picker) : std::make_unique<DialogFolderPicker>())
{
    m_folders = AuthorizedScanFolders::loadFolders();
}

ScanDirectoryAccessCenter::~ScanDirectoryAccessCenter() = default;

// The keys are looked up by name by whoever reads the folders property, so renaming one breaks
// those readers without a compile error.
QVariantList ScanDirectoryAccessCenter::folderList() const
{
    QVariantList list;
    for (const AuthorizedScanFolder& folder : m_folders) {
        list.append(QVariantMap{{QStringLiteral("id"), folder.id},
                                {QStringLiteral("path"), folder.path},
                                {QStringLiteral("displayName"), folder.displayName},
                                {QStringLiteral("displayPath"), folder.displayPath}});
    }
    return list;
}

void ScanDirectoryAccessCenter::setFolderPicker(std::unique_ptr<FolderPicker> picker)
{
    m_picker = picker ? std::move(picker) : std::make_unique<DialogFolderPicker>();
}

void ScanDirectoryAccessCenter::setChangeHook(std::function<void()> hook)
{
    m_changeHook = std::move(hook);
}

void ScanDirectoryAccessCenter::reload()
{
    m_folders = AuthorizedScanFolders::loadFolders();
    emit foldersChanged();
}

void ScanDirectoryAccessCenter::invalidateJunkEstimate()
{
    emit junkCleanableDataDidChange();
    if (m_changeHook)
        m_changeHook();
}

// Stores and announces but does not reload: each caller calls reload() after a true result. Until
// then folders() still holds the old list, also while the junk notice runs.
bool ScanDirectoryAccessCenter::chooseFolder(const QString& startFolder, const QString& prompt, const QString& message)
{
    const FolderPicker::Result result = m_picker->pick({startFolder, prompt, message, false});
    // A confirmed panel with no folder or an empty first path is logged as cancelled too.
    if (!result.confirmed || result.folders.isEmpty() || result.folders.first().isEmpty()) {
        recordPermission(QStringLiteral("scan_folder_authorization_cancelled"), {{QStringLiteral("mode"), QStringLiteral("single")}});
        return false;
    }
    // When add() returns false, the event is still "completed", with changed=false, and the caller
    // gets the same false as after a cancel.
    const bool changed = AuthorizedScanFolders::add(result.folders.first());
    if (changed)
        invalidateJunkEstimate();
    recordPermission(QStringLiteral("scan_folder_authorization_completed"),
                     {{QStringLiteral("mode"), QStringLiteral("single")}, {QStringLiteral("changed"), boolText(changed)}});
    return changed;
}

bool ScanDirectoryAccessCenter::chooseFolders()
{
    const FolderPicker::Result result = m_picker->pick(
        {homeFolder(), ui(QStringLiteral("授权扫描")),
         ui(QStringLiteral("建议选择你的用户文件夹。大文件和重复文件会在其中查找，智能清理会检查其中可安全清理的缓存与日志。你可以之后在设置里调整。")),
         true});
    // Unlike the single choice, a confirmed but empty selection goes on and is logged as completed
    // with selected_count 0.
    if (!result.confirmed) {
        recordPermission(QStringLiteral("scan_folder_authorization_cancelled"), {{QStringLiteral("mode"), QStringLiteral("multiple")}});
        return false;
    }
    // Every folder is tried, and one success is enough: results of false, true, false give
    // changed=true, followed by a single reload and a single junk notice.
    bool changed = false;
    for (const QString& folder : result.folders) {
        if (AuthorizedScanFolders::add(folder))
            changed = true;
    }
    // Reloading first lets listeners of the junk notice read the new list, and makes stored_count
    // below include the additions.
    if (changed) {
        reload();
        invalidateJunkEstimate();
    }
    recordPermission(QStringLiteral("scan_folder_authorization_completed"),
                     {{QStringLiteral("mode"), QStringLiteral("multiple")},
                      {QStringLiteral("selected_count"), QString::number(result.folders.size())},
                      {QStringLiteral("changed"), boolText(changed)},
                      {QStringLiteral("stored_count"), QString::number(m_folders.size())}});
    return changed;
}

// Asks for up to two folders in turn, but the result speaks for the first alone: declining the
// Applications panel still returns true. If home is already covered, no panel appears and the
// answer is false.
bool ScanDirectoryAccessCenter::chooseRecommendedScanFolders()
{
    if (AuthorizedScanScope::hasAccessCovering(homeFolder()))
        return false;
    if (!chooseFolder(homeFolder(), homePrompt(), homeMessage()))
        return false;
    if (!AuthorizedScanScope::hasAccessCovering(applicationsFolder))
        chooseFolderCoveringApp(applicationsFolder);
    // chooseFolderCoveringApp() reloads only after its own grant, so this call is what publishes
    // the home folder when the second panel was skipped or declined.
    reload();
    return true;
}

// True means that a folder was added, not that it contains the app: the user may pick another one
// in the panel. A caller that needs the app covered has to ask hasAccessCovering() afterwards.
bool ScanDirectoryAccessCenter::chooseFolderCoveringApp(const QString& appPath)
{
    const QString app = QDir::cleanPath(appPath);
    const QString home = QDir::cleanPath(homeFolder());
    // The added slash keeps siblings apart: "/Applications2/X.app" is not under "/Applications".
    const auto sameOrUnder = [](const QString& path, const QString& folder) {
        return path == folder || path.startsWith(folder + u'/');
    };
    // "/Applications/X.app" starts at /Applications, an app below home starts at home, and
    // "/opt/x/x.app" starts at its parent "/opt/x". For "/x.app" the last slash is at 0, and the
    // minimum length of 1 keeps "/" instead of an empty path.
    QString start;
    if (sameOrUnder(app, applicationsFolder))
        start = applicationsFolder;
    else if (sameOrUnder(app, home))
        start = home;
    else
        start = app.left(std::max<qsizetype>(1, app.lastIndexOf(u'/')));
    const QString message = start == applicationsFolder
        ? ui(QStringLiteral("请选择 Applications 文件夹并点击授权。Harrowlight 会用它来识别应用程序及相关残留。"))
        : ui(QStringLiteral("建议选择你的用户文件夹。Harrowlight 会默认扫描下载、桌面和文稿；智能清理会检查其中可安全清理的缓存与日志。你可以之后在设置里调整。"));
    const bool granted = chooseFolder(start, ui(QStringLiteral("授权应用程序")), message);
    if (granted)
        reload();
    return granted;
}

// Does not look at existing access first, unlike chooseRecommendedScanFolders(), so the panel
// opens even when home is already covered.
bool ScanDirectoryAccessCenter::chooseHomeFolder()
{
    const bool granted = chooseFolder(homeFolder(), homePrompt(), homeMessage());
    if (granted)
        reload();
    return granted;
}

bool ScanDirectoryAccessCenter::chooseUserLibraryFolderForAppResidues()
{
    const bool granted = chooseFolder(
        libraryFolder(), ui(QStringLiteral("授权应用残留")),
        ui(QStringLiteral("请选择当前用户的 Library 文件夹并点击授权。Harrowlight 只会查找所选应用可明确识别的缓存、偏好设置、支持文件与日志。")));
    if (granted)
        reload();
    return granted;
}

bool ScanDirectoryAccessCenter::chooseUserLibraryFolderForSystemData()
{
    const QString message = ui(QStringLiteral("分析 Docker、虚拟机、Xcode、设备备份和大型 App 数据")) + u'\n'
        + ui(QStringLiteral("App Store 版本只分析你明确授权的目录，不会读取其他位置，也不会删除任何文件。"));
    const bool granted = chooseFolder(libraryFolder(), ui(QStringLiteral("分析更多 App 数据")), message);
    if (granted)
        reload();
    return granted;
}

void ScanDirectoryAccessCenter::remove(const AuthorizedScanFolder& folder)
{
    remove(folder.id);
}

// The id may be a reference into m_folders, as when an entry of folders() is passed to the other
// overload. reload() replaces that list, so id must not be read after it.
void ScanDirectoryAccessCenter::remove(const QString& id)
{
    AuthorizedScanFolders::remove(id);
    // Runs before the notice and the log line, so both see the list without the removed folder. An
    // id that matched nothing still triggers all three.
    reload();
    invalidateJunkEstimate();
    recordPermission(QStringLiteral("scan_folder_authorization_removed"),
                     {{QStringLiteral("stored_count"), QString::number(m_folders.size())}});
}

}  // namespace hl
