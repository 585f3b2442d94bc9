// Whether the desktop empties old Trash items by itself.
#pragma once

#include <QVariant>

#include <functional>
#include <optional>

namespace hl::FinderTrashSetting {

// The stored preference, or none when the desktop never stored one.
std::optional<bool> autoRemovesOldItems();

// A stored value read as the setting: a Bool as it is, a number as its truth value, anything
// else (also no value) as none.
std::optional<bool> fromStoredValue(const QVariant& value);

// Where the stored value comes from; tests put a fake here. An empty function restores the
// desktop's own store.
using Reader = std::function<QVariant()>;
void setReaderForTesting(Reader reader);

}  // namespace hl::FinderTrashSetting
