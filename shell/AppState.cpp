// Construction of the app state, the navigation gate and the lazily made view models.
#include "AppState.h"

#include "access/ScanDirectoryAccessCenter.h"

#include <QTimer>

#include <utility>

namespace hl {

QPointer<AppState> AppState::s_shared;

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QVariant optionalValue(const std::optional<qint64>& value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}
}  // namespace

AppState::AppState(AppStateServices services, DistributionCapabilities capabilities, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // 1. Overview, empty view-model slots (member initialisers).
    // 2. Onboarding while Full Disk Access is missing.
    m_showOnboarding = !probeFullDiskAccess();
    // 3. The edition is fixed here for the whole run.
    m_channel = DistributionChannel::direct;
    m_capabilities = capabilities;
    // 4-8. Services were handed in; the chooser centre is taken (which loads its folders)
    // before the activity history opens; counters start unknown; the growth summary is read
    // once.
    if (m_services.scanDirectoryAccess)
        m_scanDirectoryAccess = m_services.scanDirectoryAccess();
    if (!m_services.activity)
        m_services.activity = std::make_shared<ActivityStore>();
    if (m_services.readSystemDataGrowthSummary)
        m_systemDataGrowthSummary = m_services.readSystemDataGrowthSummary();
    // 9.
    s_shared = this;
    // 10. Access may have changed while we were being built; the log gets the later answer.
    const bool granted = probeFullDiskAccess();
    record(DiagnosticLevel::Info, DiagnosticCategory::Lifecycle, QStringLiteral("app_state_initialized"),
           {{QStringLiteral("channel"), QStringLiteral("direct_xq")},
            {QStringLiteral("full_disk_access"), boolText(granted)}});
    // 11. Rule updates start after construction and are not waited for.
    if (m_services.startAutomaticRuleUpdates) {
        QTimer::singleShot(0, this, [this] {
            if (m_services.startAutomaticRuleUpdates)
                m_services.startAutomaticRuleUpdates();
        });
    }
}

AppState::~AppState()
{
    // The view models go first, while everything they use is still here: each one ends its
    // workers as it goes, and a worker finishing a clean at the quit still writes to the
    // activity history and reaches the shared instance. Left to QObject's own clean-up, they
    // would go after this object's members, the services among them.
    // (A slot emptied on the way reads as "none", so nothing is made anew meanwhile.)
    const QObjectList owned = children();
    auto end = [&owned](QObject* viewModel) {
        if (viewModel && owned.contains(viewModel))
            delete viewModel;
    };
    for (auto it = m_viewModels.rbegin(); it != m_viewModels.rend(); ++it)
        end(std::exchange(*it, nullptr));
    end(std::exchange(m_overviewVM, nullptr));
    if (s_shared == this)
        s_shared = nullptr;
}

AppState* AppState::shared() { return s_shared.data(); }

AppState* AppState::create(QQmlEngine*, QJSEngine*)
{
    if (AppState* live = shared()) {
        QJSEngine::setObjectOwnership(live, QJSEngine::CppOwnership);
        return live;
    }
    return new AppState(AppStateServices{});
}

QStringList AppState::allScreens() const
{
    QStringList ids;
    for (Screen s : Screens::allCases())
        ids << Screens::id(s);
    return ids;
}

QStringList AppState::advancedFamily() const
{
    QStringList ids;
    for (Screen s : Screens::advancedFamily())
        ids << Screens::id(s);
    return ids;
}

QStringList AppState::sidebarPrimary() const
{
    QStringList ids;
    for (Screen s : SidebarNav::primary(m_capabilities))
        ids << Screens::id(s);
    return ids;
}

void AppState::setLargeFileCount(std::optional<qint64> count)
{
    if (count == m_largeFileCount)
        return;
    m_largeFileCount = count;
    emit largeFileCountChanged();
}

void AppState::setDuplicateFileCount(std::optional<qint64> count)
{
    if (count == m_duplicateFileCount)
        return;
    m_duplicateFileCount = count;
    emit duplicateFileCountChanged();
}

void AppState::setRiskCount(std::optional<qint64> count)
{
    if (count == m_riskCount)
        return;
    m_riskCount = count;
    emit riskCountChanged();
}

QVariant AppState::largeFileCountValue() const { return optionalValue(m_largeFileCount); }
QVariant AppState::duplicateFileCountValue() const { return optionalValue(m_duplicateFileCount); }
QVariant AppState::riskCountValue() const { return optionalValue(m_riskCount); }

void AppState::setSystemDataGrowthSummary(const QVariant& summary)
{
    m_systemDataGrowthSummary = summary;
    emit systemDataGrowthSummaryChanged();
}

OverviewViewModel* AppState::overviewVM()
{
    if (!m_overviewVM)
        m_overviewVM = new OverviewViewModel(m_services.overview, this);
    return m_overviewVM;
}

QObject* AppState::viewModel(ViewModelSlot slot)
{
    const auto index = static_cast<size_t>(slot);
    if (!m_viewModelMade[index]) {
        // Marked first, so a constructor that reads its own slot cannot build a second one.
        m_viewModelMade[index] = true;
        if (const auto& factory = m_services.viewModels[index]) {
            if (QObject* made = factory()) {
                made->setParent(this);
                QJSEngine::setObjectOwnership(made, QJSEngine::CppOwnership);
                m_viewModels[index] = made;
            }
        }
    }
    return m_viewModels[index];
}

std::optional<qint64> AppState::reusableSmartScanJunkBytes()
{
    if (auto* source = dynamic_cast<ReusableJunkTotalSource*>(smartScanVM()))
        return source->reusableOverviewJunkBytes();
    return std::nullopt;
}

void AppState::setScreen(Screen screen)
{
    if (m_screen == screen)
        return;
    m_screen = screen;
    emit screenChanged();
}

void AppState::go(Screen target)
{
    if (!Screens::isOffered(target, m_capabilities)) {
        record(DiagnosticLevel::Notice, DiagnosticCategory::Navigation, QStringLiteral("screen_not_available"),
               {{QStringLiteral("target"), Screens::id(target)}});
        setScreen(Screen::overview);
        return;
    }
    if (target != m_screen) {
        record(DiagnosticLevel::Debug, DiagnosticCategory::Navigation, QStringLiteral("screen_changed"),
               {{QStringLiteral("from"), Screens::id(m_screen)}, {QStringLiteral("to"), Screens::id(target)}});
        setScreen(target);
    }
    if (target == Screen::overview)
        overviewVM()->refreshJunk(this, false, QUuid::createUuid());
}

void AppState::open(Screen target)
{
    go(Screens::isOffered(target, m_capabilities) ? target : Screen::overview);
}

void AppState::go(const QString& target)
{
    if (const auto screen = Screens::fromRawValue(target)) {
        go(*screen);
        return;
    }
    record(DiagnosticLevel::Notice, DiagnosticCategory::Navigation, QStringLiteral("screen_not_available"),
           {{QStringLiteral("target"), target}});
    setScreen(Screen::overview);
}

void AppState::open(const QString& target)
{
    const auto screen = Screens::fromRawValue(target);
    open(screen.value_or(Screen::overview));
}

bool AppState::isOffered(const QString& target) const
{
    const auto screen = Screens::fromRawValue(target);
    return screen && Screens::isOffered(*screen, m_capabilities);
}

QString AppState::screenTitle(const QString& target) const
{
    const auto screen = Screens::fromRawValue(target);
    return screen ? Screens::title(*screen) : QString();
}

bool AppState::isAdvanced(const QString& target) const
{
    const auto screen = Screens::fromRawValue(target);
    return screen && Screens::isAdvanced(*screen);
}

void AppState::recheckFullDiskAccess()
{
    if (m_capabilities.hasFullDiskFeatures) {
        const bool granted = probeFullDiskAccess();
        record(DiagnosticLevel::Info, DiagnosticCategory::Permission, QStringLiteral("full_disk_access_checked"),
               {{QStringLiteral("granted"), boolText(granted)}});
        if (!granted)
            return;
    }
    if (m_showOnboarding) {
        m_showOnboarding = false;
        emit showOnboardingChanged();
    }
}

void AppState::skipOnboarding()
{
    // A second press on its way while the view goes is not a second skip.
    if (!m_showOnboarding)
        return;
    m_showOnboarding = false;
    emit showOnboardingChanged();
    record(DiagnosticLevel::Notice, DiagnosticCategory::Permission,
           QStringLiteral("full_disk_access_onboarding_skipped"));
}

QObject* AppState::scanDirectoryAccessObject() const { return m_scanDirectoryAccess; }

bool AppState::probeFullDiskAccess() const
{
    return m_services.fullDiskAccessGranted ? m_services.fullDiskAccessGranted() : true;
}

void AppState::record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                      const DiagnosticMetadata& metadata) const
{
    if (m_services.record)
        m_services.record(level, category, event, metadata);
    else
        DiagnosticLog::record(level, category, event, metadata);
}

}  // namespace hl
