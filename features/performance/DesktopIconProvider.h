// "image://desktopicon/<name or path>": an application's icon as the desktop draws it, from an
// icon theme name or an image file (a desktop entry's Icon), or the icon the desktop has for a
// folder (an ".app"). `DesktopIcons {}` in a view registers the provider on its engine.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QQuickImageProvider>

namespace hl {

class DesktopIconProvider : public QQuickImageProvider {
public:
    static constexpr const char* providerId = "desktopicon";
    DesktopIconProvider();
    // `id`: the percent-encoded name or absolute path. Nothing found gives a transparent image,
    // so the view's own symbol shows through.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

class DesktopIcons : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
public:
    using QObject::QObject;
    void classBegin() override;
    void componentComplete() override {}
};

}  // namespace hl
