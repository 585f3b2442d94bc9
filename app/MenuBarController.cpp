// Tray icon: created while "menuBarIcon" is on (absent counts as on), removed when it goes off;
// its popover hosts the dashboard and closes on any click outside it.
#include "MenuBarController.h"

#include "features/performance/MenuBarDashboardViewModel.h"
#include "features/smartscan/SmartScanViewModel.h"
#include "platform/UserDefaults.h"
#include "services/LocalizationManager.h"
#include "shell/AppState.h"
#include "shell/DrawnMarks.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace hl {
namespace {
// Keeps a tray icon with its menu in step with the stored setting and runs the dashboard popover
// that hangs from it. decide() creates or removes the icon and menu, at start and whenever the
// setting changes. A click on the icon goes to togglePopover, which builds the view when needed,
// places it, tells the dashboard it appears and grabs mouse and keyboard. The ways of closing it
// here meet in closePopover, which releases the grabs, hides the view and tells the dashboard it
// is gone. Open and quit requests go to the onOpen and onQuit callbacks when those are set.
const QString kMenuBarIcon = QStringLiteral("menuBarIcon");

// Reads only the setting and does not ask whether a tray host runs, unlike
// AppDelegate::menuBarEnabled(). The icon is therefore made even before the desktop's panel is up,
// and Qt adds it once a tray becomes available.
bool settingOn(const platform::UserDefaults& defaults)
{
    const QVariant value = defaults.value(kMenuBarIcon);
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

MenuBarDashboardServices programServices()
{
    MenuBarDashboardServices services;
    // Does nothing without an application state, or when its scan model is absent or of another
    // type.
    services.invalidateSmartScan = [](AppState* app) {
        if (auto* scan = qobject_cast<SmartScanViewModel*>(app ? app->smartScanVM() : nullptr))
            scan->invalidateAfterExternalCleanup();
    };
    return services;
}
}  // namespace

MenuBarController::MenuBarController(platform::UserDefaults& defaults, QObject* parent)
    : MenuBarController(defaults, programServices(), parent)
{
}

MenuBarController::MenuBarController(platform::UserDefaults& defaults, MenuBarDashboardServices services, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_dashboard(std::make_unique<MenuBarDashboardViewModel>(std::move(services)))
{
}

// The filter goes first, so events sent while the view is torn down no longer reach this object.
// The view goes before the engine, because its QML objects live in that engine.
MenuBarController::~MenuBarController()
{
    if (m_popover)
        m_popover->removeEventFilter(this);
    m_popover.reset();
    m_engine.reset();
}

// May be called again: the setting is looked at anew, but the signals are connected only once,
// since a second connection would run each handler twice per change.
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
    // Without a callback, every top-level window except the popover is brought forward.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window == m_popover.get())
            continue;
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

// Brings the icon in line with the setting and can be repeated freely: an existing icon is left as
// it is, and teardown() copes with nothing being there.
void MenuBarController::decide()
{
    if (!settingOn(m_defaults)) {
        teardown();
        return;
    }
    if (m_tray)
        return;
    m_menu = std::make_unique<QMenu>();
    // Both actions start without text. retranslate() finds them by object name and fills them in,
    // so the names here and there must match.
    QAction* openAction = m_menu->addAction(QString());
    openAction->setObjectName(QStringLiteral("openAction"));
    connect(openAction, &QAction::triggered, this, &MenuBarController::open);
    m_menu->addSeparator();
    QAction* quitAction = m_menu->addAction(QString());
    quitAction->setObjectName(QStringLiteral("quitAction"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction, &QAction::triggered, this, &MenuBarController::quit);

    m_tray = std::make_unique<QSystemTrayIcon>(glyphIcon());
    // The tray icon does not take ownership of the menu, so m_menu has to outlive its use by
    // m_tray.
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The first press of a double click has toggled already.
        if (reason == QSystemTrayIcon::Trigger)
            togglePopover();
        else if (reason == QSystemTrayIcon::Context)
            closePopover();
    });
    // Comes before show(), so the icon never appears with blank menu entries.
    retranslate();
    m_tray->show();
}

// Closes the popover while the icon still exists, so the grabs are released and the dashboard
// hears that it is gone. The icon is then destroyed before the menu it points to.
void MenuBarController::teardown()
{
    closePopover();
    // The popover stays made for a later opening.
    m_tray.reset();
    m_menu.reset();
}

// Runs on each language change and whenever the icon is made; with the icon off there is nothing
// to update. The popover is not touched here, as togglePopover() rebuilds it when its language is
// out of date.
void MenuBarController::retranslate()
{
    if (m_menu) {
        if (auto* action = m_menu->findChild<QAction*>(QStringLiteral("openAction")))
            action->setText(ui("打开 Harrowlight"));
        if (auto* action = m_menu->findChild<QAction*>(QStringLiteral("quitAction")))
            action->setText(ui("退出 Harrowlight"));
    }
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

bool MenuBarController::popoverShown() const
{
    return m_popover && m_popover->isVisible();
}

// Centres the popover on the icon and keeps 4 pixels between them. On a 1920 × 1080 screen at the
// origin, a 24 × 24 icon at (1000, 0) and a 320 × 400 popover give x = 1011 - 160 = 851 and y = 23
// + 1 + 4 = 28. With the icon's top at 1056 it goes above instead: y = 1056 - 4 - 400 = 652.
QPoint MenuBarController::popoverPosition(const QRect& icon, const QPoint& cursor, const QSize& size, const QRect& screen)
{
    QPoint at;
    if (icon.isValid() && !icon.isEmpty()) {
        at.setX(icon.center().x() - size.width() / 2);
        // A panel at the top hangs the popover below the icon, one at the bottom above it.
        const bool lowerHalf = screen.isValid() && icon.center().y() > screen.center().y();
        at.setY(lowerHalf ? icon.top() - 4 - size.height() : icon.bottom() + 1 + 4);
    } else {
        // Without a usable icon rectangle the popover hangs 4 pixels below the cursor.
        at = QPoint(cursor.x() - size.width() / 2, cursor.y() + 4);
    }
    if (screen.isValid()) {
        // QRect::right() is the last pixel inside, hence the + 1: a 320 wide popover on a 1920
        // wide screen may start at 1600 at most. The inner max keeps the upper bound from falling
        // below the lower one, which std::clamp does not allow; a popover larger than the screen
        // sits at its left or top edge.
        at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
    }
    return at;
}

// Replaces the view but keeps the engine for later rebuilds. The language is remembered so that
// togglePopover() can tell when the texts are out of date.
void MenuBarController::makePopover()
{
    m_popoverLanguage = LocalizationManager::shared().effectiveCode();
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
    }
    if (m_popover)
        m_popover->removeEventFilter(this);
    m_popover = std::make_unique<QQuickView>(m_engine.get(), nullptr);
    m_popover->setObjectName(QStringLiteral("menuBarPopover"));
    m_popover->setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_popover->setColor(Qt::white);
    m_popover->setResizeMode(QQuickView::SizeViewToRootObject);
    // Has to come before setSource(), which creates the root object with these properties. The
    // root's signal is connected by name because it is declared in QML; if loading fails there is
    // no root, and togglePopover() shows nothing.
    m_popover->setInitialProperties({{QStringLiteral("vm"), QVariant::fromValue<QObject*>(m_dashboard.get())}});
    m_popover->setSource(QUrl(QStringLiteral("qrc:/Harrowlight/features/performance/MenuBarDashboardView.qml")));
    // The footer button: the popover closes first, then the window comes.
    if (QQuickItem* root = m_popover->rootObject())
        connect(root, SIGNAL(openMain()), this, SLOT(openFromPopover()));
    m_popover->installEventFilter(this);
}

void MenuBarController::togglePopover()
{
    if (!m_tray)
        return;
    if (popoverShown()) {
        closePopover();
        return;
    }
    if (!m_popover || m_popoverLanguage != LocalizationManager::shared().effectiveCode())
        makePopover();
    QQuickView* view = m_popover.get();
    if (!view->rootObject())
        return;
    // The width is fixed and the height follows the content, rounded up so that no fraction is cut
    // off: 411.2 becomes 412.
    const QSize size(popoverWidth, int(std::ceil(view->rootObject()->height())));
    view->resize(size);
    const QRect icon = m_tray->geometry();
    const QPoint cursor = QCursor::pos();
    // Uses the screen under the icon, or under the cursor when the icon's place is unknown, and
    // the primary screen when neither point lies on one.
    QScreen* screen = QGuiApplication::screenAt(icon.isValid() ? icon.center() : cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    view->setPosition(popoverPosition(icon, cursor, size, screen ? screen->availableGeometry() : QRect()));
    // Called only after the checks that can still give up, so that each appearance is matched by
    // the onDisappear() in popoverClosed().
    m_dashboard->onAppear(AppState::shared());
    view->show();
    view->raise();
    view->requestActivate();
    // Every press goes to the popover while it is shown, so one outside it can close it.
    view->setMouseGrabEnabled(true);
    // Brings key presses to the popover, so Escape can close it.
    view->setKeyboardGrabEnabled(true);
}

// The early return lets callers close without checking first and keeps onDisappear() to one call
// per closing. The grabs are given back before hiding, so other windows get their input again.
void MenuBarController::closePopover()
{
    if (!popoverShown())
        return;
    m_popover->setMouseGrabEnabled(false);
    m_popover->setKeyboardGrabEnabled(false);
    m_popover->hide();
    popoverClosed();
}

// makePopover() connects this slot by its name as text, so renaming it breaks the button at run
// time without a compile error. Unlike open(), it has no fallback when onOpen is unset.
void MenuBarController::openFromPopover()
{
    closePopover();
    if (onOpen)
        onOpen();
}

void MenuBarController::popoverClosed()
{
    m_dashboard->onDisappear();
}

void MenuBarController::showContextMenu()
{
    // This also runs from a zero timer, and the icon may have been removed in the meantime.
    if (!m_tray || !m_menu)
        return;
    closePopover();
    const QRect icon = m_tray->geometry();
    m_menu->popup(icon.isValid() ? QPoint(icon.left(), icon.bottom() + 4) : QCursor::pos());
}

// Handles only the popover's own events. Presses inside it and keys other than Escape go on to the
// QML content.
bool MenuBarController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_popover.get())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint global = mouse->globalPosition().toPoint();
        if (m_popover->geometry().contains(global))
            break;
        // Outside: the press ends the popover and goes no further. A right press on the
        // icon goes on to its menu.
        const bool onIcon = m_tray && m_tray->geometry().contains(global);
        closePopover();
        // Deferred to the next turn of the event loop, so this press is dealt with before the menu
        // pops up.
        if (onIcon && mouse->button() == Qt::RightButton)
            QTimer::singleShot(0, this, &MenuBarController::showContextMenu);
        return true;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            closePopover();
            return true;
        }
        break;
    case QEvent::Expose:
        // The grab takes only once the window is on screen.
        if (popoverShown())
            m_popover->setMouseGrabEnabled(true);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace hl
