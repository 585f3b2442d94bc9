// What the trash-failure alert shows, read from the TrashFailure a view model published.
#include "TrashFailureAlertModel.h"

namespace hl {

TrashFailureAlertModel::TrashFailureAlertModel(QObject* parent)
    : QObject(parent)
{
}

QVariant TrashFailureAlertModel::wrap(const std::optional<TrashFailure>& failure)
{
    return failure ? QVariant::fromValue(*failure) : QVariant();
}

QVariant TrashFailureAlertModel::failure() const { return wrap(m_failure); }

void TrashFailureAlertModel::setFailure(const QVariant& failure)
{
    std::optional<TrashFailure> next;
    // The exact type is required because a variant that merely converts to the report must not
    // raise an alert; anything else, such as an undefined value from QML, leaves `next` empty and
    // clears it.
    if (failure.canConvert<TrashFailure>() && failure.metaType() == QMetaType::fromType<TrashFailure>())
        next = failure.value<TrashFailure>();
    // Equality includes the random `id`, so a second report with identical counts still signals.
    if (next == m_failure)
        return;
    m_failure = next;
    emit failureChanged();
}

void TrashFailureAlertModel::openSystemSettings() { FullDiskAccessSettings::open(); }

}  // namespace hl
