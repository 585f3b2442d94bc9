// The main window loaded in the test process over a fixed app state and a seeded activity
// history, with helpers to find items and grab pictures. Header-only: it stands on the app state
// and the QML module, which only the view tests link (the support library under every test
// binary links the platform and the core alone).
#pragma once

#include "shell/ActivityLogViewModel.h"
#include "shell/AppState.h"
#include "core/ActivityStore.h"
#include "services/LocalizationManager.h"

#include "DrawnPixels.h"
#include "ScopedLanguage.h"
#include "WindowWait.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace hl::test {

// The app state's services as a screen test starts from them: the disk the overview reads and
// the count of installed applications fixed, so that what the window shows does not hang on the
// machine the test runs on. The disk is named as this system names a volume without a label.
inline AppStateServices screenServices()
{
    AppStateServices services;
    services.overview.readDisk = []() -> std::optional<DiskInfo> {
        return DiskInfo{QStringLiteral("Debian GNU/Linux 12 (bookworm)"), 500'000'000'000, 123'400'000'000};
    };
    services.overview.countInstalledApps = [] { return 42; };
    return services;
}

struct ShellWindow {
    // The window's texts are read in Chinese; a test may switch (`language.set`), and the
    // language from before comes back when the window goes.
    ScopedLanguage language{QStringLiteral("zh-Hans")};
    QTemporaryDir dir;
    QDateTime clockNow = QDateTime::currentDateTime();
    std::unique_ptr<ActivityStore> store;
    std::unique_ptr<ActivityLogViewModel> log;
    std::unique_ptr<AppState> app;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

    explicit ShellWindow(DistributionCapabilities capabilities = DistributionCapabilities::direct(),
                         const QString& databasePath = {})
    {
        store = std::make_unique<ActivityStore>(
            databasePath.isEmpty() ? dir.path() + QStringLiteral("/activity.sqlite") : databasePath,
            [this] { return clockNow; });
        log = std::make_unique<ActivityLogViewModel>(store.get(), [] { return QDateTime::currentDateTime(); });
        ActivityLogViewModel::install(log.get());

        app = std::make_unique<AppState>(screenServices(), capabilities);
    }

    ~ShellWindow()
    {
        engine.reset();
        ActivityLogViewModel::install(nullptr);
    }

    // The app state made anew over `services` with the window's capabilities, before the
    // window loads.
    void remake(AppStateServices services)
    {
        const DistributionCapabilities capabilities = app->capabilities();
        app.reset();
        app = std::make_unique<AppState>(std::move(services), capabilities);
    }
    // The same with `make` as the maker of the view model of `slot`: that view model, made
    // now, or null when it is none or not a `ViewModel`.
    template <class ViewModel>
    ViewModel* remake(ViewModelSlot slot, AppStateServices::ViewModelFactory make,
                      AppStateServices services = screenServices())
    {
        services.viewModels[size_t(slot)] = std::move(make);
        remake(std::move(services));
        return qobject_cast<ViewModel*>(app->viewModel(slot));
    }

    bool load()
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->load(QUrl(QStringLiteral("qrc:/Harrowlight/app/Main.qml")));
        if (engine->rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (!window)
            return false;
        movePointerAside();
        window->show();
        return QTest::qWaitForWindowExposed(window, 5000);
    }

    // The window loaded at that size, and settled.
    bool open(int width, int height, int settleMs = 200)
    {
        if (!load())
            return false;
        resize(width, height, settleMs);
        return true;
    }
    void resize(int width, int height, int settleMs = 200)
    {
        resizedTo(window, QSize(width, height));
        settle(settleMs);
    }

    // At least `ms`, and until the window has laid out what changed and come to rest.
    void settle(int ms = 150)
    {
        QTest::qWait(ms);
        (void)windowAtRest(window);
    }

    // Items of the visual tree (what loaders made included), depth first in child order.
    static void collect(QQuickItem* item, const QString& objectName, QList<QQuickItem*>& out)
    {
        if (!item)
            return;
        if (item->objectName() == objectName && item->isVisible())
            out << item;
        QList<QQuickItem*> children = item->childItems();
        // Children are drawn (and laid out) in z order; tree order is creation order.
        for (QQuickItem* child : children)
            collect(child, objectName, out);
    }
    QList<QQuickItem*> findAll(const QString& objectName) const
    {
        QList<QQuickItem*> out;
        if (window)
            collect(window->contentItem(), objectName, out);
        return out;
    }
    QQuickItem* find(const QString& objectName) const
    {
        const QList<QQuickItem*> all = findAll(objectName);
        return all.isEmpty() ? nullptr : all.first();
    }
    static QString text(const QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

    // Texts of every visible item of that name, in tree order.
    QStringList texts(const QString& objectName) const
    {
        QStringList out;
        for (QQuickItem* item : findAll(objectName))
            out << text(item);
        return out;
    }

    QImage grab() { return window->grabWindow(); }

    // Saves the window's picture after checking what it shows: drawn at all, and each item of
    // `shown` (object names) drawn where it lies.
    bool save(const QString& name, const QStringList& shown = {})
    {
        const QImage picture = grab();
        QList<QPair<QString, QQuickItem*>> items;
        for (const QString& n : shown)
            items.append({n, find(n)});
        expectShows(picture, window, items, name);
        const QString folder = QStringLiteral(HL_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        return picture.save(folder + u'/' + name + QStringLiteral(".png"));
    }

    // A pointer move to the centre of `item` (hover handlers follow it).
    void hover(QQuickItem* item)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseMove(window, centre.toPoint());
        settle(50);
    }
    void click(QQuickItem* item)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle(50);
    }
};

}  // namespace hl::test
