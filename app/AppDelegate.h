// The application delegate: background launch, first-run defaults, window chrome, the tray
// and menu-bar-only mode, and which quit requests really end the program.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

namespace hl {
namespace platform {
class UserDefaults;
}
class MenuBarController;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    using TrayAvailability = std::function<bool()>;
    // Asks for the launch agent's login item; true when it is (or already was) registered.
    using LoginItemRegistration = std::function<bool()>;

    static constexpr double titlebarHeight = 48;

    explicit AppDelegate(platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Where no tray host runs, the menu-bar icon counts as off so a hidden window can always
    // be brought back. Tests inject their own answer.
    void setTrayAvailability(TrayAvailability availability) { m_trayAvailable = std::move(availability); }
    void setLoginItemRegistration(LoginItemRegistration registration) { m_registerLoginItem = std::move(registration); }
    // Tests run without a tray icon of their own.
    void setCreatesMenuBar(bool creates) { m_createsMenuBar = creates; }
    // How long a background launch waits for a tray host before it shows the window; at login
    // the desktop's panel often comes up after the program. Default 10 s.
    void setTrayHostWait(int milliseconds) { m_trayHostWaitMs = milliseconds; }
    bool waitingForTrayHost() const { return m_trayWait != nullptr; }

    static bool isBackgroundArgument(const QStringList& arguments);
    static bool isBackgroundEnvironment(const QByteArray& value);

    // Launch, before the window exists: background markers, "application_launched", first-run
    // defaults, power-off watch and the tray. `backgroundVariable` is the value of the
    // background environment variable (null when unset).
    void applicationDidFinishLaunching(const QStringList& arguments, const QByteArray& backgroundVariable);
    // The window of the root view: chrome, close handling, and shown unless this is a
    // background launch in menu-bar-only mode.
    void setMainWindow(QWindow* window);

    bool menuBarEnabled() const;
    bool windowShouldClose();
    bool applicationShouldTerminate();
    void showMainWindow();
    void enterMenuBarOnly();

    // The session is ending (SIGTERM, the session manager): every later quit goes through.
    void systemWillPowerOff();
    // The updater is about to relaunch the program.
    void updaterWillRestart();
    // The tray's quit: the one quit that ends the program while the icon is on.
    void quitFromMenuBar();

    bool launchedInBackground() const { return m_launchedInBackground; }
    bool fullQuitRequested() const { return m_fullQuitRequested; }
    bool systemShuttingDown() const { return m_systemShuttingDown; }
    QWindow* mainWindow() const { return m_mainWindow; }
    MenuBarController* menuBar() const { return m_menuBar.get(); }

    // Quit requests of the application and close requests of the main window pass here.
    bool eventFilter(QObject* watched, QEvent* event) override;


private:
    bool menuBarSettingOn() const;
    void waitForTrayHost();
    void stopWaitingForTrayHost();
    void applyFirstRunDefaults();
    void configureMainWindow();
    void hideMainWindowForBackgroundLaunchIfNeeded();
    void presentMainWindow();
    void updateQuitOnLastWindowClosed();
    void watchForPowerOff();

    platform::UserDefaults& m_defaults;
    TrayAvailability m_trayAvailable;
    LoginItemRegistration m_registerLoginItem;
    bool m_createsMenuBar = true;
    int m_trayHostWaitMs = 10000;
    std::unique_ptr<QTimer> m_trayWait;
    QElapsedTimer m_trayWaitClock;

    std::unique_ptr<MenuBarController> m_menuBar;
    QPointer<QWindow> m_mainWindow;
    QPointer<QWindow> m_chromeConfiguredWindow;
    bool m_fullQuitRequested = false;
    bool m_systemShuttingDown = false;
    bool m_launchedInBackground = false;
    // Set once a quit was allowed, so the windows' close events that follow go through.
    bool m_terminating = false;
};

}  // namespace hl
