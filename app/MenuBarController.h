// The tray icon of the menu-bar setting, with the two actions the shell needs: bring the
// window back, and quit for real.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QIcon;

namespace hl {
namespace platform {
class UserDefaults;
}

class MenuBarController : public QObject {
    Q_OBJECT
public:
    explicit MenuBarController(platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~MenuBarController() override;

    std::function<void()> onOpen;
    std::function<void()> onQuit;

    // Shows or removes the icon after the "menuBarIcon" setting, now and on every change.
    void start();

    bool hasStatusItem() const { return m_tray != nullptr; }
    QMenu* menu() const { return m_menu.get(); }

    void open();
    void quit();

    // The menu-bar glyph as the tray's icon.
    static QIcon glyphIcon();

private:
    void decide();
    void retranslate();

    platform::UserDefaults& m_defaults;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    bool m_observing = false;
};

}  // namespace hl
