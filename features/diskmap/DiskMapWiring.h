// The disk map view model as the program makes it: the root helper's client for the other
// accounts, their home folders left out of the walk, the Full Disk Access probe, the edition's
// flags and the folder chooser centre of the app state.
#pragma once

class QObject;

namespace hl {

QObject* makeDiskMapViewModel();

}  // namespace hl
