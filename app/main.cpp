// Entry of the main program: one window, the diagnostic log told that we are up.
#include "core/Bundle.h"
#include "core/DiagnosticLog.h"
#include "core/LocalizationManager.h"
#include "core/ProductIdentity.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QSysInfo>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(hl::ProductIdentity::productName));
    QApplication::setOrganizationDomain(QStringLiteral("qtz.app"));

    const bool backgroundArgument =
        QCoreApplication::arguments().contains(QLatin1String(hl::ProductIdentity::backgroundArgument));
    const bool backgroundEnvironment = qgetenv(hl::ProductIdentity::backgroundEnvironment) == "1";
    const bool menuBarEnabled = hl::platform::UserDefaults::standard().boolValue(QStringLiteral("menuBarIcon"), false);
    const QVariant version = hl::Bundle::infoValue(QStringLiteral("CFBundleShortVersionString"));
    const QVariant build = hl::Bundle::infoValue(QStringLiteral("CFBundleVersion"));
    auto textOr = [](const QVariant& v) {
        return v.typeId() == QMetaType::QString ? v.toString() : QStringLiteral("unknown");
    };
    hl::DiagnosticLog::record(hl::DiagnosticLevel::Info, hl::DiagnosticCategory::Lifecycle,
                              QStringLiteral("application_launched"),
                              {{QStringLiteral("channel"), QString::fromLatin1(hl::ProductIdentity::channelTag)},
                               {QStringLiteral("version"), textOr(version)},
                               {QStringLiteral("build"), textOr(build)},
                               {QStringLiteral("system"), QSysInfo::prettyProductName()},
                               {QStringLiteral("locale"), QLocale::system().name()},
                               {QStringLiteral("background"), boolText(backgroundArgument || backgroundEnvironment)},
                               {QStringLiteral("background_argument"), boolText(backgroundArgument)},
                               {QStringLiteral("background_environment"), boolText(backgroundEnvironment)},
                               {QStringLiteral("menu_bar_enabled"), boolText(menuBarEnabled)}});

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Harrowlight/app/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    const int code = app.exec();
    hl::DiagnosticLog::store().flush();
    return code;
}
