// What one showing of the uninstaller screen holds: which sheet, dialog or alert is up, the
// values the sheets show, and the flows that run when the user confirms something. A new one
// is made each time the screen is shown; a flow that ends after its screen is gone does nothing.
#pragma once

#include "UninstallerViewModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

namespace hl {

namespace UninstallerMessages {

// The message of an uninstall that did not finish (issue first, then the edition's scope).
QString incomplete(const AppUninstallResult& result, ResidualCleanupScope scope, bool requiresAuthorizedScanFolders);
// The message of a finished uninstall.
QString success(const QString& appName, const AppUninstallResult& result, int removedCount, int retainedCount);
// The question of the leftover clean-up dialog.
QString residualCleanup(const UninstallResidualCandidate& candidate);
// The manual steps that follow some incomplete-uninstall messages.
QString manualSteps();

}  // namespace UninstallerMessages

// The one result alert. Its texts are made when read, so an alert left up across a change of
// interface language reads in the new one.
struct UninstallAlert {
    std::function<QString()> title;
    std::function<QString()> message;
    std::optional<QString> revealURL;
    bool opensHelperSettings = false;
    bool isSuccess = false;
};

class UninstallerScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(hl::UninstallerViewModel* vm READ vm WRITE setVm NOTIFY vmChanged)
    // Listens to the program becoming active (off for tests that drive it themselves).
    Q_PROPERTY(bool followsActivation MEMBER m_followsActivation NOTIFY vmChanged)

    Q_PROPERTY(bool confirming READ confirming NOTIFY presentationChanged)
    Q_PROPERTY(bool confirmingOfficialUninstaller READ confirmingOfficialUninstaller NOTIFY presentationChanged)
    Q_PROPERTY(bool showingVendorOfficialRemoval READ showingVendorOfficialRemoval NOTIFY presentationChanged)
    Q_PROPERTY(bool hasResidualCandidate READ hasResidualCandidate NOTIFY presentationChanged)
    Q_PROPERTY(QString residualCleanupMessage READ residualCleanupMessage NOTIFY presentationChanged)

    Q_PROPERTY(bool hasAlert READ hasAlert NOTIFY alertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    Q_PROPERTY(bool alertReveals READ alertReveals NOTIFY alertChanged)
    Q_PROPERTY(bool alertOpensSettings READ alertOpensSettings NOTIFY alertChanged)
    Q_PROPERTY(QString alertCloseTitle READ alertCloseTitle NOTIFY alertChanged)

    // The decision sheet, from the view model as it is now.
    Q_PROPERTY(QString decisionTitle READ decisionTitle NOTIFY sheetChanged)
    Q_PROPERTY(QString decisionAppPath READ decisionAppPath NOTIFY sheetChanged)
    // [{symbol, color, text}]
    Q_PROPERTY(QVariantList decisionRows READ decisionRows NOTIFY sheetChanged)
    Q_PROPERTY(bool decisionHasUserData READ decisionHasUserData NOTIFY sheetChanged)
    Q_PROPERTY(bool decisionButtonsEnabled READ decisionButtonsEnabled NOTIFY sheetChanged)

    // The vendor sheet.
    Q_PROPERTY(QString vendorAppPath READ vendorAppPath NOTIFY sheetChanged)
    Q_PROPERTY(QString vendorSubtitle READ vendorSubtitle NOTIFY sheetChanged)
    Q_PROPERTY(QStringList vendorSteps READ vendorSteps NOTIFY sheetChanged)
    Q_PROPERTY(bool vendorHasSourceLink READ vendorHasSourceLink NOTIFY sheetChanged)
    Q_PROPERTY(QString vendorOpenTitle READ vendorOpenTitle NOTIFY sheetChanged)
public:
    // The settings page opens by itself this long after an alert that offers it.
    static constexpr int helperSettingsDelayMs = 350;

    explicit UninstallerScreenModel(QObject* parent = nullptr);
    ~UninstallerScreenModel() override;

    void classBegin() override;
    void componentComplete() override;

    UninstallerViewModel* vm() const { return m_vm; }
    void setVm(UninstallerViewModel* vm);

    bool confirming() const { return m_confirming; }
    bool confirmingOfficialUninstaller() const { return m_confirmingOfficial; }
    bool showingVendorOfficialRemoval() const { return m_showingVendor; }
    bool hasResidualCandidate() const { return m_residualCandidate.has_value(); }
    const std::optional<UninstallResidualCandidate>& residualCandidate() const { return m_residualCandidate; }
    QString residualCleanupMessage() const;

    const std::optional<UninstallAlert>& alert() const { return m_alert; }
    bool hasAlert() const { return m_alert.has_value(); }
    QString alertTitle() const { return m_alert && m_alert->title ? m_alert->title() : QString(); }
    QString alertMessage() const { return m_alert && m_alert->message ? m_alert->message() : QString(); }
    bool alertReveals() const { return m_alert && m_alert->revealURL; }
    bool alertOpensSettings() const { return m_alert && m_alert->opensHelperSettings; }
    QString alertCloseTitle() const;

    QString decisionTitle() const;
    QString decisionAppPath() const;
    QVariantList decisionRows() const;
    bool decisionHasUserData() const;
    bool decisionButtonsEnabled() const;

    QString vendorAppPath() const;
    QString vendorSubtitle() const;
    QStringList vendorSteps() const;
    bool vendorHasSourceLink() const;
    QString vendorOpenTitle() const;

    // The screen came into view, the rescan button, the program became active.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void rescan();
    void applicationBecameActive();

    // Detail actions.
    Q_INVOKABLE void pressUninstall();
    Q_INVOKABLE void pressOfficialUninstaller();
    Q_INVOKABLE void pressVendorRemoval();

    // Decision sheet.
    Q_INVOKABLE void decisionCancel();
    Q_INVOKABLE void decisionUninstall(bool includeUserData);
    // Vendor sheet.
    Q_INVOKABLE void vendorCancel();
    Q_INVOKABLE void vendorOpen();
    Q_INVOKABLE void openVendorSource();
    // Official uninstaller dialog.
    Q_INVOKABLE void officialConfirm();
    Q_INVOKABLE void officialCancel();
    // Leftover banner and its dialog.
    Q_INVOKABLE void chooseResidual(int index);
    Q_INVOKABLE void residualConfirm();
    Q_INVOKABLE void residualCancel();
    // Alert buttons.
    Q_INVOKABLE void alertClose();
    Q_INVOKABLE void alertReveal();
    Q_INVOKABLE void alertOpenSettings();

    void setAlert(UninstallAlert alert);

signals:
    void vmChanged();
    void presentationChanged();
    void alertChanged();
    void sheetChanged();

private:
    void performUninstall(bool includeUserData);
    void followSelection();
    void setConfirming(bool up);
    void setShowingVendor(bool up);

    QPointer<UninstallerViewModel> m_vm;
    bool m_followsActivation = true;
    bool m_confirming = false;
    QString m_confirmingFor;  // the application the decision sheet was raised for
    bool m_confirmingOfficial = false;
    bool m_showingVendor = false;
    std::optional<UninstallResidualCandidate> m_residualCandidate;
    std::optional<UninstallAlert> m_alert;
    QMetaObject::Connection m_activation;
};

}  // namespace hl
