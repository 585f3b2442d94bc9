// "image://appicon/<path>": the icon the desktop shows for a file, at the size asked for.
#pragma once

#include <QQuickImageProvider>

namespace hl {

class AppIconProvider : public QQuickImageProvider {
public:
    static constexpr const char* providerId = "appicon";

    AppIconProvider();
    // `id` is the file's path, percent-encoded. Nothing at the path still gives the icon the
    // desktop has for it (a generic one).
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace hl
