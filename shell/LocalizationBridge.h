// "L" in QML: the interface-text rule and the language choice for the views.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

namespace hl {
class LocalizationManager;

class LocalizationBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(L)
    QML_SINGLETON
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString effectiveCode READ effectiveCode NOTIFY codeChanged)
    Q_PROPERTY(QVariantList supported READ supported CONSTANT)
public:
    explicit LocalizationBridge(LocalizationManager& manager, QObject* parent = nullptr);
    static LocalizationBridge* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QString code() const;
    void setCode(const QString& code);
    QString effectiveCode() const;
    QVariantList supported() const;

    // The text in the language in force.
    Q_INVOKABLE QString t(const QString& text) const;
    // The text in the language in force, filled with `values` ("%@", "%lld").
    Q_INVOKABLE QString tf(const QString& text, const QStringList& values) const;
    // A stored activity text (key and arguments joined with U+001F).
    Q_INVOKABLE QString stored(const QString& text) const;

signals:
    void codeChanged();

private:
    LocalizationManager& m_manager;
};

}  // namespace hl
