// The onboarding's state and actions.
#include "OnboardingModel.h"

#include "FullDiskAccess.h"

#include <QGuiApplication>

namespace hl {

OnboardingModel::OnboardingModel(QObject* parent)
    : QObject(parent)
{
    // The cast gives null without a GUI application, as in a plain QCoreApplication test;
    // becameActive() is then never emitted.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                emit becameActive();
        });
    }
}

void OnboardingModel::openSystemSettings()
{
    // Later calls open the page again but emit nothing. The flag is set before the signal, so a
    // reader it wakes already sees showsRelaunch as true.
    if (!m_didVisitSettings) {
        m_didVisitSettings = true;
        emit didVisitSettingsChanged();
    }
    FullDiskAccess::openSystemSettings();
}

void OnboardingModel::relaunch() { FullDiskAccess::relaunch(); }

}  // namespace hl
