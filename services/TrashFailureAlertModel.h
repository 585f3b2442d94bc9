// What the trash-failure alert shows, read from the TrashFailure a view model published.
#pragma once

#include "TrashFailure.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace hl {

class TrashFailureAlertModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A TrashFailure wrapped in a QVariant, or nothing (no alert).
    Q_PROPERTY(QVariant failure READ failure WRITE setFailure NOTIFY failureChanged)
    Q_PROPERTY(bool active READ active NOTIFY failureChanged)
    Q_PROPERTY(qint64 failedCount READ failedCount NOTIFY failureChanged)
    Q_PROPERTY(bool permissionDenied READ permissionDenied NOTIFY failureChanged)
    Q_PROPERTY(bool permanent READ permanent NOTIFY failureChanged)
    Q_PROPERTY(QString firstMessage READ firstMessage NOTIFY failureChanged)
public:
    explicit TrashFailureAlertModel(QObject* parent = nullptr);

    // How a view model hands its optional report to QML.
    static QVariant wrap(const std::optional<TrashFailure>& failure);

    QVariant failure() const;
    void setFailure(const QVariant& failure);
    bool active() const { return m_failure.has_value(); }
    qint64 failedCount() const { return m_failure ? m_failure->failedCount : 0; }
    bool permissionDenied() const { return m_failure && m_failure->permissionDenied; }
    bool permanent() const { return m_failure && m_failure->permanent; }
    QString firstMessage() const { return m_failure ? m_failure->firstMessage : QString(); }

    Q_INVOKABLE void openSystemSettings();

signals:
    void failureChanged();

private:
    std::optional<TrashFailure> m_failure;
};

}  // namespace hl
