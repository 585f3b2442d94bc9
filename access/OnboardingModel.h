// What the Full Disk Access onboarding shows and does: the relaunch offer appears once the
// user has been sent to the permission page, and each return to the program asks for a new
// look at the permission.
#pragma once

#include <QObject>
#include <QQmlEngine>

namespace hl {

class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Set by the settings button; lives as long as the view, so every appearance starts
    // without the relaunch offer.
    Q_PROPERTY(bool didVisitSettings READ didVisitSettings NOTIFY didVisitSettingsChanged)
    Q_PROPERTY(bool showsRelaunch READ showsRelaunch NOTIFY didVisitSettingsChanged)
public:
    explicit OnboardingModel(QObject* parent = nullptr);

    bool didVisitSettings() const { return m_didVisitSettings; }
    // Offered even when the page could not be opened: the user may have granted it by hand.
    bool showsRelaunch() const { return m_didVisitSettings; }

    // Marks the visit first, then opens the permission page (a failure is only logged).
    Q_INVOKABLE void openSystemSettings();
    // Starts the program anew and ends this run.
    Q_INVOKABLE void relaunch();

signals:
    void didVisitSettingsChanged();
    // The application became the active one again (the user may come back from the settings).
    void becameActive();

private:
    bool m_didVisitSettings = false;
};

}  // namespace hl
