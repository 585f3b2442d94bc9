// The tray icon of the menu-bar setting: a left click toggles the dashboard popover at the icon,
// a right click shows the menu that brings the window back or quits for real.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

class QMenu;
class QQmlEngine;
class QQuickView;
class QSystemTrayIcon;
class QIcon;
class QWindow;

namespace hl {
namespace platform {
class UserDefaults;
}
class MenuBarDashboardViewModel;
struct MenuBarDashboardServices;

class MenuBarController : public QObject {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 300;

    // `services` (default: the program's) reach the dashboard's model.
    explicit MenuBarController(platform::UserDefaults& defaults, QObject* parent = nullptr);
    MenuBarController(platform::UserDefaults& defaults, MenuBarDashboardServices services, QObject* parent = nullptr);
    ~MenuBarController() override;

    std::function<void()> onOpen;
    std::function<void()> onQuit;

    // Shows or removes the icon after the "menuBarIcon" setting, now and on every change.
    void start();

    bool hasStatusItem() const { return m_tray != nullptr; }
    QMenu* menu() const { return m_menu.get(); }
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }
    MenuBarDashboardViewModel* dashboard() const { return m_dashboard.get(); }
    // The popover window once made (on the first opening), shown or not.
    QQuickView* popover() const { return m_popover.get(); }
    bool popoverShown() const;

    // The icon's left click: opens the popover at the icon, or closes it when shown.
    void togglePopover();
    void closePopover();
    void showContextMenu();
    void open();
    void quit();

    // The menu-bar glyph as the tray's icon.
    static QIcon glyphIcon();
    // Where a popover of `size` goes: centred under the icon (over it when the icon sits in the
    // lower half of the screen), or at the cursor when the icon's place is unknown; always
    // inside `screen`.
    static QPoint popoverPosition(const QRect& icon, const QPoint& cursor, const QSize& size, const QRect& screen);

    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void openFromPopover();

private:
    void decide();
    void teardown();
    void retranslate();
    void makePopover();
    void popoverClosed();

    platform::UserDefaults& m_defaults;
    std::unique_ptr<MenuBarDashboardViewModel> m_dashboard;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_popover;
    QString m_popoverLanguage;
    bool m_observing = false;
};

}  // namespace hl
