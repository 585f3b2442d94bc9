/*
 * Runs the questions, sheets and result alerts of the uninstaller screen, while the view model set
 * through setVm does the scanning, removing and launching. A press raises a question, its confirm
 * handler takes the question down and calls the view model, and the callback turns a failure, or a
 * finished uninstall, into the alert. Open questions are announced by presentationChanged, the
 * alert by alertChanged, and values derived from the selection by sheetChanged. Callbacks hold a
 * QPointer to this object, because they may arrive after it is gone. Alert texts are stored as
 * functions and made on reading, so they follow a change of language.
 */
#include "UninstallerScreenModel.h"

#include "AppIconProvider.h"
#include "services/LocalizationManager.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace hl {

namespace UninstallerMessages {

QString manualSteps()
{
    return ui(QStringLiteral(
        "请按以下步骤手动完成：\n1. 点击“在 Finder 中显示”。\n2. 在 Finder 中选中该应用，右键选择“移到废纸篓”。\n3. 返回 Harrowlight，点击“重新扫描”确认卸载结果。"));
}

// Picks the text for a removal that did not fully succeed, from the most specific cause to the
// most general. A helper issue comes first, as each has its own remedy; after that the clean-up
// scope and the result's flags decide. With scope authorizedUserLibrary, the bundle gone and
// failed = 3, the text says that the app is uninstalled and 3 leftovers remain.
QString incomplete(const AppUninstallResult& r, ResidualCleanupScope scope, bool requiresAuthorizedScanFolders)
{
    if (r.helperIssue) {
        switch (*r.helperIssue) {
        case PrivilegedHelperIssue::approvalRequired:
            return ui(QStringLiteral("请先在系统设置中允许 Harrowlight 后台活动，然后重新卸载。"));
        case PrivilegedHelperIssue::applicationLocationRequired:
            return ui(QStringLiteral("请先将 Harrowlight 移到“应用程序”文件夹并重新打开。"));
        case PrivilegedHelperIssue::updateRequired:
            return ui(QStringLiteral("卸载服务需要更新，请重新启动 Mac 后再试。"));
        case PrivilegedHelperIssue::unavailable:
            return ui(QStringLiteral("卸载服务暂时不可用，请在系统设置中关闭后重新开启 Harrowlight，或重启 Mac 后再试。"));
        }
    }
    const bool f = r.appRemovalFailed;
    // The manual steps describe moving the bundle to the Trash by hand, so they are added just
    // when the bundle itself could not be removed.
    auto withSteps = [f](const QString& text) {
        return f ? text + QStringLiteral("\n\n") + manualSteps() : text;
    };
    const QString freed = UninstallerViewModel::sizeText(r.freed);
    // With no leftover clean-up in scope, or with the bundle still in place under the authorized
    // scope, the text speaks of the application alone and gives no count of leftovers.
    if (scope == ResidualCleanupScope::none || (scope == ResidualCleanupScope::authorizedUserLibrary && f)) {
        if (r.requiresAdminApp)
            return withSteps(ui(QStringLiteral("无法自动卸载该应用，请在 Finder 中手动移到废纸篓。")));
        return withSteps(ui(QStringLiteral("应用未能完全卸载，请在 Finder 中检查。")));
    }
    // The bundle is known to be gone here, because the branch above took the case where its
    // removal failed.
    if (scope == ResidualCleanupScope::authorizedUserLibrary)
        return uiFormat(QStringLiteral("应用已卸载，但有 %lld 项残留未能清理。"), {QString::number(r.failed)});
    if (r.requiresAdminApp) {
        if (requiresAuthorizedScanFolders)
            return withSteps(uiFormat(QStringLiteral("已清理可访问的关联文件，释放约 %@。该应用需要手动移到废纸篓。"), {freed}));
        return withSteps(
            uiFormat(QStringLiteral("已清理可访问的关联文件，释放约 %@。该应用需要管理员权限，请手动移到废纸篓。"), {freed}));
    }
    return uiFormat(QStringLiteral("已清理可访问的关联文件，释放约 %@。有 %lld 项需要管理员权限或受系统保护，未删除。"),
                    {freed, QString::number(r.failed)});
}

// Kept user data outranks the other wordings, so the user learns that something stayed behind even
// when the app went to the Trash. With removedCount 5 and retainedCount 2 the line reports 5
// cleaned and 2 kept. The freed size appears just in the last wording.
QString success(const QString& appName, const AppUninstallResult& r, int removedCount, int retainedCount)
{
    QString line;
    if (retainedCount > 0)
        line = uiFormat(QStringLiteral("已清理 %@ 项 · 保留 %@ 项用户数据"),
                        {QString::number(removedCount), QString::number(retainedCount)});
    else if (r.appMovedToTrash)
        line = ui(QStringLiteral("应用已移入废纸篓 · 关联残留已清理"));
    else
        line = uiFormat(QStringLiteral("移除 %@ 个关联文件 · %@"),
                        {QString::number(removedCount), UninstallerViewModel::sizeText(r.freed)});
    return QStringLiteral("\u201C") + appName + QStringLiteral("\u201D\n") + line;
}

// One user data item is enough to choose the wording that mentions the Trash; without any, the
// text announces permanent deletion for all items.
QString residualCleanup(const UninstallResidualCandidate& c)
{
    bool userData = false;
    for (const AssociatedFile& f : c.files)
        userData = userData || f.dataRisk == ResidualDataRisk::userData;
    const QString count = QString::number(c.files.size());
    const QString size = UninstallerViewModel::sizeText(c.totalBytes());
    if (userData)
        return uiFormat(QStringLiteral("将清理「%@」的 %lld 项遗留；其中用户数据移入废纸篓，缓存与设置永久删除 · %@。"),
                        {c.app.name, count, size});
    return uiFormat(QStringLiteral("「%@」已不在原位置。将永久删除 %lld 项可确认归属的缓存与设置 · %@。"), {c.app.name, count, size});
}

}  // namespace UninstallerMessages

UninstallerScreenModel::UninstallerScreenModel(QObject* parent) : QObject(parent)
{
    // The alert's texts are made when read: a new language only has to be announced.
    connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, this, &UninstallerScreenModel::alertChanged);
}

UninstallerScreenModel::~UninstallerScreenModel() = default;

// The engine takes ownership of the provider. The lookup beforehand keeps a second screen on the
// same engine from replacing a provider already in use. An object created outside QML has no
// engine and skips this step.
void UninstallerScreenModel::classBegin()
{
    // The icons of the rows, the detail and the sheets come from this provider.
    if (QQmlEngine* engine = qmlEngine(this); engine && !engine->imageProvider(AppIconProvider::providerId))
        engine->addImageProvider(AppIconProvider::providerId, new AppIconProvider);
}

// The activation signal is connected here and not in the constructor, because m_followsActivation
// can be set from QML and has its final value only once the component is complete. A plain
// QCoreApplication has no activation state, so the cast yields null and nothing is connected.
void UninstallerScreenModel::componentComplete()
{
    if (!m_followsActivation)
        return;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_activation = connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
    }
}

void UninstallerScreenModel::setVm(UninstallerViewModel* vm)
{
    if (m_vm == vm)
        return;
    // Without this the former view model would go on closing sheets and refreshing values for a
    // selection that is no longer shown.
    if (m_vm)
        disconnect(m_vm, nullptr, this, nullptr);
    m_vm = vm;
    if (m_vm) {
        // Slots run in the order they were connected, so for both signals followSelection comes
        // before sheetChanged: an outdated sheet is closed before its values are read again.
        connect(m_vm, &UninstallerViewModel::selectionChanged, this, &UninstallerScreenModel::followSelection);
        connect(m_vm, &UninstallerViewModel::detailChanged, this, &UninstallerScreenModel::followSelection);
        connect(m_vm, &UninstallerViewModel::detailChanged, this, &UninstallerScreenModel::sheetChanged);
        connect(m_vm, &UninstallerViewModel::selectionChanged, this, &UninstallerScreenModel::sheetChanged);
    }
    emit vmChanged();
    emit sheetChanged();
}

// A sheet stays with what it was raised for: the decision sheet with its application, the
// vendor sheet with its route. When that is gone, the sheet goes, and nothing is removed.
void UninstallerScreenModel::followSelection()
{
    if (!m_vm)
        return;
    if (m_confirming && (!m_vm->selected() || m_vm->selected()->url != m_confirmingFor))
        setConfirming(false);
    if (m_showingVendor && !m_vm->vendorOfficialRemoval())
        setShowingVendor(false);
}

void UninstallerScreenModel::setConfirming(bool up)
{
    m_confirming = up;
    // The path of the application is remembered while the sheet is up, and followSelection
    // compares it with the current selection. Lowering the sheet clears it.
    m_confirmingFor = up && m_vm && m_vm->selected() ? m_vm->selected()->url : QString();
    emit presentationChanged();
}

void UninstallerScreenModel::setShowingVendor(bool up)
{
    m_showingVendor = up;
    emit presentationChanged();
}

void UninstallerScreenModel::shown()
{
    if (m_vm)
        m_vm->startIfNeeded();
}

// A request made while the list is still loading is dropped, not queued.
void UninstallerScreenModel::rescan()
{
    if (m_vm && !m_vm->loadingList())
        m_vm->loadList();
}

void UninstallerScreenModel::applicationBecameActive()
{
    if (m_vm)
        m_vm->loadList();
}

// ---- detail actions ----

void UninstallerScreenModel::pressUninstall()
{
    // canUninstall must be false when nothing is selected, because the selection is dereferenced
    // right after this check.
    if (!m_vm || !m_vm->canUninstall())
        return;
    const QString pressedFor = m_vm->selected()->url;
    QPointer<UninstallerScreenModel> self(this);
    // The preparation answers through a callback, and the user may have picked another application
    // by then. The path noted at the press is compared with the current one, so a late answer
    // cannot raise the sheet for the wrong application.
    m_vm->prepareUninstall([self, pressedFor](bool mayShow) {
        // The sheet is for the application the button was pressed for.
        if (!self || !mayShow || !self->m_vm || !self->m_vm->selected() || self->m_vm->selected()->url != pressedFor)
            return;
        self->setConfirming(true);
    });
}

void UninstallerScreenModel::pressOfficialUninstaller()
{
    m_confirmingOfficial = true;
    emit presentationChanged();
}

void UninstallerScreenModel::pressVendorRemoval()
{
    if (m_vm && m_vm->vendorOfficialRemoval())
        setShowingVendor(true);
}

// ---- decision sheet and flow A ----

void UninstallerScreenModel::decisionCancel()
{
    if (m_confirming)
        setConfirming(false);
}

void UninstallerScreenModel::decisionUninstall(bool includeUserData)
{
    // The button state is checked again on the press itself. Taking the sheet down before the
    // removal starts makes a second press end here, since m_confirming is then false.
    if (!m_confirming || !decisionButtonsEnabled())
        return;
    setConfirming(false);
    performUninstall(includeUserData);
}

void UninstallerScreenModel::performUninstall(bool includeUserData)
{
    if (!m_vm || !m_vm->selected())
        return;
    // Application and counts are copied before the removal starts, because the selection and its
    // file lists may change while it runs and the final message needs the values from the start.
    const InstalledAppInfo app = *m_vm->selected();
    const int automatic = int(m_vm->automaticRemovalFiles().size());
    const int userData = int(m_vm->userDataFiles().size());
    QPointer<UninstallerScreenModel> self(this);
    QPointer<UninstallerViewModel> vm(m_vm);
    m_vm->uninstallSelected(includeUserData, [=](std::optional<AppUninstallResult> result) {
        // No result means there is nothing to report, so no alert is raised.
        if (!self || !result)
            return;
        const AppUninstallResult& r = *result;
        UninstallAlert alert;
        if (r.failed > 0 || r.appRemovalFailed) {
            // If the view model is gone by now, the capabilities of the direct distribution stand
            // in for its own. They are copied with the result into the message function, which may
            // run long after this callback.
            const DistributionCapabilities flags = vm ? vm->capabilities() : DistributionCapabilities::direct();
            alert.title = [] { return ui(QStringLiteral("卸载未完全完成")); };
            alert.message = [r, flags] {
                return UninstallerMessages::incomplete(r, flags.residualCleanupScope, flags.requiresAuthorizedScanFolders);
            };
            // Showing the bundle in Finder helps when it has to be moved by hand; with a helper
            // issue the message names another remedy, so no path is offered.
            if (r.appRemovalFailed && !r.helperIssue)
                alert.revealURL = app.url;
            // The location issue is left out because it is solved by moving the application to its
            // folder, not in the system settings.
            alert.opensHelperSettings = r.helperIssue && *r.helperIssue != PrivilegedHelperIssue::applicationLocationRequired;
            // setAlert takes its argument by value, so the local alert can still be read on the
            // next line.
            self->setAlert(alert);
            if (alert.opensHelperSettings && vm)
                vm->openHelperSettingsAfter(helperSettingsDelayMs);
            return;
        }
        alert.title = [] { return ui(QStringLiteral("卸载完成")); };
        // These counts come from the lists taken before the removal, and this point is reached
        // only when nothing failed. With 4 automatic items and 2 of user data, including user data
        // gives 6 removed and 0 retained; leaving it out gives 4 removed and 2 retained.
        alert.message = [name = app.name, r, removed = includeUserData ? automatic + userData : automatic,
                         retained = includeUserData ? 0 : userData] {
            return UninstallerMessages::success(name, r, removed, retained);
        };
        alert.isSuccess = true;
        self->setAlert(alert);
    });
}

// ---- vendor sheet and flow D ----

void UninstallerScreenModel::vendorCancel()
{
    if (m_showingVendor)
        setShowingVendor(false);
}

void UninstallerScreenModel::vendorOpen()
{
    if (!m_showingVendor || !m_vm || !m_vm->vendorOfficialRemoval())
        return;
    // The route is copied because the sheet closes, and the selection may change, before the
    // callback needs the application's path.
    const VendorOfficialRemovalInfo info = *m_vm->vendorOfficialRemoval();
    setShowingVendor(false);
    QPointer<UninstallerScreenModel> self(this);
    m_vm->launchVendorOfficialRemoval([self, info](std::optional<UninstallerViewModel::LaunchMessage> message) {
        // A message arrives only for a launch that went wrong, so a missing one ends the flow
        // without an alert.
        if (!self || !message)
            return;
        UninstallAlert alert;
        alert.title = [] { return ui(QStringLiteral("无法打开厂商应用")); };
        alert.message = *message;
        alert.revealURL = info.applicationURL;
        self->setAlert(alert);
    });
}

// The vendor's page goes to the system's handler only when it is an https address; anything
// else from a rule pack is not handed on.
bool UninstallerScreenModel::vendorHasSourceLink() const
{
    if (!m_vm || !m_vm->vendorOfficialRemoval())
        return false;
    const QUrl& url = m_vm->vendorOfficialRemoval()->sourceURL;
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

void UninstallerScreenModel::openVendorSource()
{
    // The check also establishes that the view model and its route exist, which the next line
    // relies on.
    if (vendorHasSourceLink())
        m_vm->openUrl(m_vm->vendorOfficialRemoval()->sourceURL);
}

// ---- official uninstaller dialog and flow C ----

void UninstallerScreenModel::officialConfirm()
{
    if (!m_confirmingOfficial)
        return;
    // The dialog is taken down before the launch, and even without a view model, so it cannot stay
    // open or be confirmed twice.
    m_confirmingOfficial = false;
    emit presentationChanged();
    if (!m_vm)
        return;
    QPointer<UninstallerScreenModel> self(this);
    m_vm->launchOfficialUninstaller([self](std::optional<UninstallerViewModel::LaunchMessage> message) {
        if (!self || !message)
            return;
        UninstallAlert alert;
        alert.title = [] { return ui(QStringLiteral("无法打开官方卸载器")); };
        alert.message = *message;
        if (self->m_vm && self->m_vm->officialUninstaller())
            alert.revealURL = self->m_vm->officialUninstaller()->url;
        self->setAlert(alert);
    });
}

void UninstallerScreenModel::officialCancel()
{
    m_confirmingOfficial = false;
    emit presentationChanged();
}

// ---- leftover clean-up and flow B ----

void UninstallerScreenModel::chooseResidual(int index)
{
    if (!m_vm)
        return;
    const QList<UninstallResidualCandidate> candidates = m_vm->residualCandidates();
    // The index comes from the interface and may be out of date, so it is checked against the
    // current list. A candidate that is no longer fit to offer raises no question.
    if (index < 0 || index >= candidates.size() || !m_vm->isStillSafeToOffer(candidates.at(index)))
        return;
    // The candidate is kept as a value, so a later refresh of the list changes neither the
    // question on screen nor what a confirmation removes.
    m_residualCandidate = candidates.at(index);
    emit presentationChanged();
}

QString UninstallerScreenModel::residualCleanupMessage() const
{
    return m_residualCandidate ? UninstallerMessages::residualCleanup(*m_residualCandidate) : QString();
}

void UninstallerScreenModel::residualConfirm()
{
    if (!m_residualCandidate || !m_vm)
        return;
    // The copy has to be made before the reset, which destroys the stored candidate. Clearing it
    // first also makes a second confirmation return at the top.
    const UninstallResidualCandidate candidate = *m_residualCandidate;
    m_residualCandidate.reset();
    emit presentationChanged();
    // The application may have come back while the question was up: its files are its own again.
    if (!m_vm->isStillSafeToOffer(candidate))
        return;
    QPointer<UninstallerScreenModel> self(this);
    m_vm->cleanResidualCandidate(candidate, [self](AppUninstallResult r) {
        if (!self)
            return;
        // A leftover question raised while the clean-up was running is taken down once it ends.
        if (self->m_residualCandidate) {
            self->m_residualCandidate.reset();
            emit self->presentationChanged();
        }
        // A complete clean-up shows no alert; just a remainder is reported, with its count.
        if (r.failed > 0) {
            UninstallAlert alert;
            alert.title = [] { return ui(QStringLiteral("卸载未完全完成")); };
            alert.message = [failed = r.failed] {
                return uiFormat(QStringLiteral("已清理部分遗留，仍有 %lld 项未能删除。"), {QString::number(failed)});
            };
            self->setAlert(alert);
        }
    });
}

void UninstallerScreenModel::residualCancel()
{
    m_residualCandidate.reset();
    emit presentationChanged();
}

// ---- the alert ----

void UninstallerScreenModel::setAlert(UninstallAlert alert)
{
    // There is one alert at a time: a new one replaces whatever is still showing.
    m_alert = std::move(alert);
    emit alertChanged();
}

QString UninstallerScreenModel::alertCloseTitle() const
{
    return ui(m_alert && m_alert->isSuccess ? QStringLiteral("完成") : QStringLiteral("取消"));
}

void UninstallerScreenModel::alertClose()
{
    m_alert.reset();
    emit alertChanged();
}

void UninstallerScreenModel::alertReveal()
{
    // The path is used before alertClose, because closing resets the alert that holds it. The
    // alert closes even when there is nothing to reveal.
    if (m_alert && m_alert->revealURL && m_vm)
        m_vm->reveal(*m_alert->revealURL);
    alertClose();
}

void UninstallerScreenModel::alertOpenSettings()
{
    // The flag has to be read before alertClose discards the alert.
    if (m_alert && m_alert->opensHelperSettings && m_vm)
        m_vm->openHelperSettings();
    alertClose();
}

// ---- sheet values ----

QString UninstallerScreenModel::decisionTitle() const
{
    return m_vm && m_vm->selected() ? uiFormat(QStringLiteral("卸载“%@”？"), {m_vm->selected()->name}) : QString();
}

QString UninstallerScreenModel::decisionAppPath() const
{
    return m_vm && m_vm->selected() ? m_vm->selected()->url : QString();
}

// Builds the lines of the decision sheet from the view model's three file groups. The line for
// caches and settings is there for any selected application, even with a count of 0, while user
// data and kept items get a line only when there are some.
QVariantList UninstallerScreenModel::decisionRows() const
{
    if (!m_vm || !m_vm->selected())
        return {};
    const QList<AssociatedFile> userData = m_vm->userDataFiles();
    std::int64_t userBytes = 0;
    for (const AssociatedFile& f : userData)
        userBytes += f.sizeBytes;
    // "color" holds either a colour name such as "success" or a literal such as "#d97706", so
    // whatever draws the rows must accept both forms.
    auto row = [](const char* symbol, const QString& colour, const QString& text) {
        return QVariantMap{{QStringLiteral("symbol"), QString::fromLatin1(symbol)},
                           {QStringLiteral("color"), colour},
                           {QStringLiteral("text"), text}};
    };
    QVariantList rows;
    rows << row("checkmark.shield.fill", QStringLiteral("success"),
                uiFormat(QStringLiteral("%lld 项缓存与设置将随应用清理"), {QString::number(m_vm->automaticRemovalFiles().size())}));
    if (!userData.isEmpty())
        rows << row("folder.fill", QStringLiteral("#d97706"),
                    uiFormat(QStringLiteral("发现 %lld 项用户数据 · %@"),
                             {QString::number(userData.size()), UninstallerViewModel::sizeText(userBytes)}));
    if (!m_vm->keptFiles().isEmpty())
        rows << row("person.2.fill", QStringLiteral("textMuted"), ui(QStringLiteral("可能由其它应用共用的项目会保留")));
    return rows;
}

bool UninstallerScreenModel::decisionHasUserData() const { return m_vm && !m_vm->userDataFiles().isEmpty(); }

// decisionUninstall tests this same condition, so what the buttons show and what a press does
// cannot disagree.
bool UninstallerScreenModel::decisionButtonsEnabled() const { return m_vm && m_vm->canUninstall(); }

QString UninstallerScreenModel::vendorAppPath() const
{
    return m_vm && m_vm->vendorOfficialRemoval() ? m_vm->vendorOfficialRemoval()->applicationURL : QString();
}

QString UninstallerScreenModel::vendorSubtitle() const
{
    if (!m_vm || !m_vm->vendorOfficialRemoval())
        return {};
    return uiFormat(QStringLiteral("打开“%@”并按厂商步骤完成卸载。"), {m_vm->vendorOfficialRemoval()->applicationName});
}

QStringList UninstallerScreenModel::vendorSteps() const
{
    if (!m_vm || !m_vm->vendorOfficialRemoval())
        return {};
    // The menu path becomes a single step joined by arrows: "Help" and "Uninstall" read as "Help →
    // Uninstall". The first step names the application to open.
    const VendorOfficialRemovalInfo& info = *m_vm->vendorOfficialRemoval();
    return {uiFormat(QStringLiteral("打开“%@”"), {info.applicationName}),
            uiFormat(QStringLiteral("依次选择：%@"), {info.menuPath.join(QStringLiteral(" \u2192 "))})};
}

QString UninstallerScreenModel::vendorOpenTitle() const
{
    if (!m_vm || !m_vm->vendorOfficialRemoval())
        return {};
    return uiFormat(QStringLiteral("打开“%@”"), {m_vm->vendorOfficialRemoval()->applicationName});
}

}  // namespace hl
