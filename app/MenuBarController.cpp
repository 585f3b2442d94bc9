// Tray icon: created while "menuBarIcon" is on (absent counts as on), removed when it goes off.
#include "MenuBarController.h"

#include "shell/DrawnMarks.h"
#include "services/LocalizationManager.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWindow>

namespace hl {
namespace {
const QString kMenuBarIcon = QStringLiteral("menuBarIcon");

bool settingOn(const platform::UserDefaults& defaults)
{
    const QVariant value = defaults.value(kMenuBarIcon);
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}
}  // namespace

MenuBarController::MenuBarController(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

MenuBarController::~MenuBarController() = default;

void MenuBarController::start()
{
    decide();
    if (m_observing)
        return;
    m_observing = true;
    connect(&m_defaults, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == kMenuBarIcon)
            decide();
    });
    connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, this, &MenuBarController::retranslate);
}

void MenuBarController::open()
{
    if (onOpen) {
        onOpen();
        return;
    }
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        window->show();
        window->raise();
        window->requestActivate();
    }
}

void MenuBarController::quit()
{
    if (onQuit)
        onQuit();
    else
        QCoreApplication::quit();
}

void MenuBarController::decide()
{
    if (!settingOn(m_defaults)) {
        m_tray.reset();
        m_menu.reset();
        return;
    }
    if (m_tray)
        return;
    m_menu = std::make_unique<QMenu>();
    QAction* openAction = m_menu->addAction(QString());
    openAction->setObjectName(QStringLiteral("openAction"));
    connect(openAction, &QAction::triggered, this, &MenuBarController::open);
    m_menu->addSeparator();
    QAction* quitAction = m_menu->addAction(QString());
    quitAction->setObjectName(QStringLiteral("quitAction"));
    connect(quitAction, &QAction::triggered, this, &MenuBarController::quit);

    m_tray = std::make_unique<QSystemTrayIcon>(glyphIcon());
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            open();
    });
    retranslate();
    m_tray->show();
}

void MenuBarController::retranslate()
{
    if (!m_menu)
        return;
    if (auto* action = m_menu->findChild<QAction*>(QStringLiteral("openAction")))
        action->setText(ui("打开 Harrowlight"));
    if (auto* action = m_menu->findChild<QAction*>(QStringLiteral("quitAction")))
        action->setText(ui("退出 Harrowlight"));
    if (m_tray)
        m_tray->setToolTip(QStringLiteral("Harrowlight"));
}

QIcon MenuBarController::glyphIcon()
{
    // 18 × 18 points at scale 3, black on clear: a mask the tray may tint.
    QIcon icon(QPixmap::fromImage(DrawnMarks::menuBarGlyphImage(18, 3)));
    icon.setIsMask(true);
    return icon;
}

}  // namespace hl
