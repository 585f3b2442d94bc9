// Tray icon: created while "menuBarIcon" is on (absent counts as on), removed when it goes off.
#include "MenuBarController.h"

#include "core/LocalizationManager.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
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

QPainterPath MenuBarController::glyphPath(double width)
{
    const double k = width / 24.0;
    auto p = [k](double x, double y) { return QPointF(x * k, y * k); };
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Handle.
    path.moveTo(p(18.1, 3.4));
    path.quadTo(p(20.4, 3.4), p(20.4, 5.7));
    path.lineTo(p(12.6, 13.6));
    path.lineTo(p(10.3, 11.3));
    path.closeSubpath();
    // Brush head.
    path.moveTo(p(11, 11.4));
    path.lineTo(p(14.2, 14.6));
    path.cubicTo(p(14.6, 15), p(14.7, 15.5), p(14.5, 16));
    path.lineTo(p(13, 20.2));
    path.cubicTo(p(12.8, 20.9), p(12.1, 21.2), p(11.4, 21));
    path.lineTo(p(4.7, 19.1));
    path.cubicTo(p(3.8, 18.9), p(3.4, 17.9), p(3.9, 17.1));
    path.lineTo(p(7, 12.2));
    path.cubicTo(p(7.3, 11.7), p(7.8, 11.4), p(8.4, 11.4));
    path.closeSubpath();
    // Star.
    path.moveTo(p(4.6, 2.2));
    path.cubicTo(p(5.14, 4.3), p(5.5, 4.66), p(7.6, 5.2));
    path.cubicTo(p(5.5, 5.74), p(5.14, 6.1), p(4.6, 8.2));
    path.cubicTo(p(4.06, 6.1), p(3.7, 5.74), p(1.6, 5.2));
    path.cubicTo(p(3.7, 4.66), p(4.06, 4.3), p(4.6, 2.2));
    path.closeSubpath();
    return path;
}

QIcon MenuBarController::glyphIcon()
{
    // 18 × 18 points at scale 3, as the status item renders it.
    QPixmap pixmap(54, 54);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(glyphPath(54), Qt::black);
    }
    QIcon icon(pixmap);
    icon.setIsMask(true);
    return icon;
}

}  // namespace hl
