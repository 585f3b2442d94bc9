/*
 * Supplies the cloud state for a system without a cloud drive: one shared object without data of
 * its own answers each query with default values and refuses evictions.
 */
#include "CloudFileState.h"

namespace hl::platform {

namespace {

class NoCloudDrive final : public CloudFileState {
public:
    // A present value, not an empty optional: the item counts as read, and as local.
    std::optional<CloudItemValues> values(const QString&) const override { return CloudItemValues{}; }
    std::optional<QString> evict(const QString&) override { return QStringLiteral("unsupported"); }
};

}  // namespace

std::shared_ptr<CloudFileState> systemCloudFileState()
{
    static const std::shared_ptr<CloudFileState> instance = std::make_shared<NoCloudDrive>();
    return instance;
}

}  // namespace hl::platform
