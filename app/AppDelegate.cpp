// Application delegate: launch, chrome, tray, menu-bar-only mode and termination policy.
#include "AppDelegate.h"

#include "shell/AppState.h"
#include "MenuBarController.h"
#include "PowerOffWatcher.h"
#include "core/Bundle.h"
#include "core/DiagnosticLog.h"
#include "core/ProductIdentity.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QSessionManager>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTimer>

namespace hl {
namespace {
// Decides whether the main window is shown or hidden and which quit requests end the process.
// applicationDidFinishLaunching must run first: it notes the background markers, fills in
// defaults, installs the event filter and starts the tray. setMainWindow then uses those markers
// to show the window, hide it, or keep it hidden while waiting for a tray host. Later close and
// quit events pass through eventFilter, and while menuBarEnabled() holds they are turned into
// hiding. The full-quit and shutdown flags override that for quits; once set they stay set for the
// rest of the run.
const QString kMenuBarIcon = QStringLiteral("menuBarIcon");
const QString kDidInitMenuBarDefault = QStringLiteral("didInitMenuBarDefault");
const QString kDidInitDefaults = QStringLiteral("didInitDefaults");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

void lifecycle(DiagnosticLevel level, const QString& event, const DiagnosticMetadata& metadata = {})
{
    DiagnosticLog::record(level, DiagnosticCategory::Lifecycle, event, metadata);
}

// A missing key or a value that is not a string gives "unknown", so the launch record carries the
// field either way. A version stored as a number would also come out as "unknown".
QString infoText(const QString& key)
{
    const QVariant value = Bundle::infoValue(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("unknown");
}
}  // namespace

AppDelegate::AppDelegate(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_trayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
}

AppDelegate::~AppDelegate()
{
    // The application object may already be gone when the delegate is destroyed; instance() is
    // null then.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

// The whole argument must match, case included; the marker with a value appended to it does not
// count.
bool AppDelegate::isBackgroundArgument(const QStringList& arguments)
{
    return arguments.contains(QLatin1String(ProductIdentity::backgroundArgument));
}

// Just the exact text "1" counts. An unset variable arrives as a null array and gives false, as do
// "true" and "01".
bool AppDelegate::isBackgroundEnvironment(const QByteArray& value) { return value == "1"; }

// A value counts only when it is stored as a real boolean: absent, or the string "false", reads as
// on. settingOn() in the tray controller reads the same key by the same rule; if the two differed,
// the window could hide while no icon exists.
bool AppDelegate::menuBarSettingOn() const
{
    const QVariant value = m_defaults.value(kMenuBarIcon);
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

// Asked afresh on each call, because a tray host can come or go while the program runs. An empty
// m_trayAvailable counts as a host being there.
bool AppDelegate::menuBarEnabled() const
{
    // Without a tray host a hidden window could never come back: the icon counts as off.
    return menuBarSettingOn() && (!m_trayAvailable || m_trayAvailable());
}

void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments, const QByteArray& backgroundVariable)
{
    const bool byArgument = isBackgroundArgument(arguments);
    const bool byEnvironment = isBackgroundEnvironment(backgroundVariable);
    m_launchedInBackground = byArgument || byEnvironment;

    // Logged before the first-run defaults are written. menu_bar_enabled is still right on a first
    // launch, since an absent setting already reads as on.
    lifecycle(DiagnosticLevel::Info, QStringLiteral("application_launched"),
              {{QStringLiteral("channel"), QString::fromLatin1(ProductIdentity::channelTag)},
               {QStringLiteral("version"), infoText(QStringLiteral("CFBundleShortVersionString"))},
               {QStringLiteral("build"), infoText(QStringLiteral("CFBundleVersion"))},
               {QStringLiteral("system"), QSysInfo::prettyProductName()},
               {QStringLiteral("locale"), QLocale::system().name()},
               {QStringLiteral("background"), boolText(m_launchedInBackground)},
               {QStringLiteral("background_argument"), boolText(byArgument)},
               {QStringLiteral("background_environment"), boolText(byEnvironment)},
               {QStringLiteral("menu_bar_enabled"), boolText(menuBarEnabled())}});

    // Runs before the connection to changed below, so these writes do not reach that handler; the
    // explicit updateQuitOnLastWindowClosed() call sets the starting state instead.
    applyFirstRunDefaults();
    watchForPowerOff();

    // A filter on the application object sees the events of every object in the main thread, which
    // is why eventFilter compares the watched object before it acts.
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
    updateQuitOnLastWindowClosed();
    connect(&m_defaults, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == kMenuBarIcon)
            updateQuitOnLastWindowClosed();
    });

    if (m_createsMenuBar) {
        m_menuBar = std::make_unique<MenuBarController>(m_defaults);
        // With the delegate gone, the open callback does nothing, while the quit callback still
        // asks the application to quit.
        QPointer<AppDelegate> self(this);
        m_menuBar->onOpen = [self] {
            if (self)
                self->showMainWindow();
        };
        m_menuBar->onQuit = [self] {
            if (self)
                self->quitFromMenuBar();
            else
                QCoreApplication::quit();
        };
        // Both callbacks are set before the icon appears, so the first click already finds them.
        m_menuBar->start();
        lifecycle(DiagnosticLevel::Info, QStringLiteral("menu_bar_started"));
    }
}

// Each of the two steps has its own marker and runs until that marker is stored as true. A user
// who later turns the icon off keeps it off: the first marker is set by then, and a stored value
// is left alone anyway.
void AppDelegate::applyFirstRunDefaults()
{
    // Unlike menuBarSettingOn(), an absent value is false here, so a fresh profile runs both
    // steps.
    auto isTrue = [this](const QString& key) {
        const QVariant value = m_defaults.value(key);
        return value.typeId() == QMetaType::Bool && value.toBool();
    };
    if (!isTrue(kDidInitMenuBarDefault)) {
        // A value the user stored is never overwritten.
        if (!m_defaults.contains(kMenuBarIcon))
            m_defaults.setValue(kMenuBarIcon, true);
        m_defaults.setValue(kDidInitMenuBarDefault, true);
    }
    if (!isTrue(kDidInitDefaults)) {
        // Until the login item is registered, the next launch tries again.
        if (m_registerLoginItem && m_registerLoginItem())
            m_defaults.setValue(kDidInitDefaults, true);
    }
}

// Two sources report the end of the session. The watcher's signal sets the shutdown flag and then
// quits, in that order, because applicationShouldTerminate() reads the flag when the quit event
// arrives. The session manager's request only sets the flag, so that a quit arriving later goes
// through. Without a GUI application only the watcher is connected.
void AppDelegate::watchForPowerOff()
{
    auto* watcher = new PowerOffWatcher(this);
    connect(watcher, &PowerOffWatcher::terminationRequested, this, [this] {
        systemWillPowerOff();
        QCoreApplication::quit();
    });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session manager asks to save before logout or power-off.
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { systemWillPowerOff(); });
    }
}

void AppDelegate::systemWillPowerOff()
{
    m_systemShuttingDown = true;
    lifecycle(DiagnosticLevel::Notice, QStringLiteral("system_power_off_requested"));
}

// Shares the flag with the tray's quit and only sets it; the quit itself has to come from
// elsewhere.
void AppDelegate::updaterWillRestart()
{
    m_fullQuitRequested = true;
    DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Update, QStringLiteral("updater_restart_requested"));
}

void AppDelegate::quitFromMenuBar()
{
    // Must be set before quit(): with the icon on, the request would otherwise be turned into
    // hiding the window.
    m_fullQuitRequested = true;
    QCoreApplication::quit();
}

// Tries three outcomes in order. A background launch with the icon usable hides the window. A
// background launch with the setting on but no tray host hides it and waits. Everything else shows
// it at once, including a background launch with the setting off or with a wait of 0 ms.
void AppDelegate::setMainWindow(QWindow* window)
{
    m_mainWindow = window;
    configureMainWindow();
    if (m_launchedInBackground && menuBarEnabled()) {
        hideMainWindowForBackgroundLaunchIfNeeded();
        return;
    }
    if (m_launchedInBackground && menuBarSettingOn() && m_trayHostWaitMs > 0) {
        // At login the panel holding the tray may start after us: the window stays hidden
        // while a tray host may still come, and shows when none did.
        enterMenuBarOnly();
        waitForTrayHost();
        return;
    }
    if (m_mainWindow)
        m_mainWindow->show();
}

// Polls every 200 ms and measures against a clock instead of counting ticks, so late ticks do not
// stretch the wait. The tray is checked before the deadline, so a host found on the last tick
// still counts. With a limit of 500 ms the ticks at about 200 and 400 go on waiting and the one at
// about 600 gives up.
void AppDelegate::waitForTrayHost()
{
    m_trayWait = std::make_unique<QTimer>();
    m_trayWait->setInterval(200);
    m_trayWaitClock.start();
    lifecycle(DiagnosticLevel::Info, QStringLiteral("tray_host_wait_started"),
              {{QStringLiteral("timeout_ms"), QString::number(m_trayHostWaitMs)}});
    connect(m_trayWait.get(), &QTimer::timeout, this, [this] {
        const qint64 waited = m_trayWaitClock.elapsed();
        if (menuBarEnabled()) {
            stopWaitingForTrayHost();
            // At launch this was set while no tray host was there. Now that the icon counts as on,
            // closing the last window must no longer quit.
            updateQuitOnLastWindowClosed();
            lifecycle(DiagnosticLevel::Info, QStringLiteral("background_launch_hidden"),
                      {{QStringLiteral("waited_ms"), QString::number(waited)}});
            return;
        }
        if (waited < m_trayHostWaitMs)
            return;
        stopWaitingForTrayHost();
        lifecycle(DiagnosticLevel::Notice, QStringLiteral("tray_host_unavailable"),
                  {{QStringLiteral("waited_ms"), QString::number(waited)}});
        // The launch now counts as an ordinary one, so hideMainWindowForBackgroundLaunchIfNeeded()
        // no longer hides the window.
        m_launchedInBackground = false;
        presentMainWindow();
    });
    m_trayWait->start();
}

// Does nothing when no wait runs. It is also called from the timer's own timeout handler, so the
// timer is released, which makes waitingForTrayHost() false at once, and deleted only later from
// the event loop; deleting it here would destroy the sender in the middle of its signal.
void AppDelegate::stopWaitingForTrayHost()
{
    if (m_trayWait) {
        m_trayWait->stop();
        m_trayWait.release()->deleteLater();
    }
}

// Runs once per window: setMainWindow and presentMainWindow both call it, and the remembered
// window makes the repeats return early. Both pointers clear themselves when the window is
// destroyed, so a new window is configured again.
void AppDelegate::configureMainWindow()
{
    if (!m_mainWindow || m_mainWindow == m_chromeConfiguredWindow)
        return;
    QWindow* window = m_mainWindow;
    // Our own title strip draws close and minimize; no maximize, no full screen, no resizing.
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                     | Qt::WindowMinimizeButtonHint);
    // Each side falls back separately: a window 900 wide with height 0 becomes 900 × 708. Equal
    // minimum and maximum sizes then rule out resizing.
    const QSize size(window->width() > 0 ? window->width() : 1040, window->height() > 0 ? window->height() : 708);
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->installEventFilter(this);
    m_chromeConfiguredWindow = window;
}

void AppDelegate::hideMainWindowForBackgroundLaunchIfNeeded()
{
    if (!menuBarEnabled() || !m_launchedInBackground)
        return;
    configureMainWindow();
    enterMenuBarOnly();
    lifecycle(DiagnosticLevel::Info, QStringLiteral("background_launch_hidden"));
}

// Hides the window without closing it, so it can be shown again as it was. With no window it only
// writes the log entry.
void AppDelegate::enterMenuBarOnly()
{
    if (m_mainWindow)
        m_mainWindow->hide();
    lifecycle(DiagnosticLevel::Debug, QStringLiteral("entered_menu_bar_only"));
}

void AppDelegate::showMainWindow()
{
    // A wait still running has to end first; its next tick could otherwise log a hidden launch, or
    // present the window a second time, after the user has opened it.
    stopWaitingForTrayHost();
    m_launchedInBackground = false;
    lifecycle(DiagnosticLevel::Debug, QStringLiteral("main_window_requested"));
    // After this returns: a shown overview asks for a junk figure that may be stale.
    QTimer::singleShot(0, this, [] {
        AppState* app = AppState::shared();
        if (app && app->screen() == Screen::overview)
            app->overviewVM()->refreshJunk(app, false, QUuid::createUuid());
    });
    presentMainWindow();
}

void AppDelegate::presentMainWindow()
{
    configureMainWindow();
    if (!m_mainWindow) {
        lifecycle(DiagnosticLevel::Error, QStringLiteral("main_window_not_found"));
        return;
    }
    // Clears only the minimized bit, so other window states survive.
    if (m_mainWindow->windowStates() & Qt::WindowMinimized)
        m_mainWindow->setWindowStates(m_mainWindow->windowStates() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->requestActivate();
}

// A false answer means the window has already been hidden here; the caller only has to ignore the
// close event.
bool AppDelegate::windowShouldClose()
{
    if (menuBarEnabled()) {
        enterMenuBarOnly();
        return false;
    }
    return true;
}

bool AppDelegate::applicationShouldTerminate()
{
    // Read once, so that the decision and the logged value agree even if the tray host changes in
    // between.
    const bool menuBar = menuBarEnabled();
    if (!m_fullQuitRequested && !m_systemShuttingDown && menuBar) {
        lifecycle(DiagnosticLevel::Info, QStringLiteral("termination_converted_to_menu_bar"));
        enterMenuBarOnly();
        return false;
    }
    lifecycle(DiagnosticLevel::Info, QStringLiteral("termination_allowed"),
              {{QStringLiteral("full_quit"), boolText(m_fullQuitRequested)},
               {QStringLiteral("shutdown"), boolText(m_systemShuttingDown)},
               {QStringLiteral("menu_bar_enabled"), boolText(menuBar)}});
    return true;
}

void AppDelegate::updateQuitOnLastWindowClosed()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setQuitOnLastWindowClosed(!menuBarEnabled());
}

// A close of the main window can arrive twice, through the application's filter and through the
// window's own. Returning true on the first pass stops the second; when closing is allowed, asking
// windowShouldClose() again changes nothing.
bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        // Every quit request (tray, keyboard, last window, SIGTERM) arrives here.
        if (m_terminating)
            return false;
        if (!applicationShouldTerminate()) {
            // Returning true keeps the event from the application's own handler, which would end
            // the event loop.
            event->ignore();
            return true;
        }
        // Must be set before the quit goes on, because Qt then closes the windows. Without it the
        // main window's close would be ignored in favour of hiding, and that would cancel the
        // quit.
        m_terminating = true;
        return false;
    }
    if (event->type() == QEvent::Close && watched == m_mainWindow && !m_terminating) {
        if (!windowShouldClose()) {
            event->ignore();
            return true;
        }
        // The window really closes; the program ends after it through the quit above.
        return false;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace hl
