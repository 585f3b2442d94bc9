// The picture of a browser for its row: the icon its installed desktop entry names.
#pragma once

#include "PrivacyModel.h"

#include "platform/BrowserLocations.h"

#include <QString>
#include <QStringList>

namespace hl::BrowserIcon {

// A file with the icon of the browser's entry (an Icon given as a path, or the largest of the
// "hicolor" theme's application icons, or a pixmap), found in `applicationFolders` and the
// icon folders beside them; empty when the browser has no entry here or its icon no file.
// Nothing is cached: each call looks again.
QString path(Browser browser, const QList<platform::BrowserLocations::Location>& locations = {},
             const QStringList& applicationFolders = {});

}  // namespace hl::BrowserIcon
