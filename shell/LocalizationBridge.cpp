/*
 * Passes interface-text lookups and the language choice from QML on to one LocalizationManager,
 * held by reference and not owned. A new code is written to the manager, and the manager's
 * codeChanged signal is sent on as the bridge's own, which makes QML bindings read the code again.
 */
#include "LocalizationBridge.h"

#include "services/LocalizationManager.h"
#include "services/LogText.h"

namespace hl {

LocalizationBridge::LocalizationBridge(LocalizationManager& manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    connect(&m_manager, &LocalizationManager::codeChanged, this, &LocalizationBridge::codeChanged);
}

LocalizationBridge* LocalizationBridge::create(QQmlEngine*, QJSEngine*)
{
    // The QML engine owns the bridge returned here; the manager behind it is the shared one and
    // has to outlive it.
    return new LocalizationBridge(LocalizationManager::shared());
}

QString LocalizationBridge::code() const { return m_manager.code(); }

void LocalizationBridge::setCode(const QString& code) { m_manager.setCode(code); }

QString LocalizationBridge::effectiveCode() const { return m_manager.effectiveCode(); }

QVariantList LocalizationBridge::supported() const
{
    QVariantList list;
    for (const auto& language : LocalizationManager::supported())
        list << QVariantMap{{QStringLiteral("code"), language.code},
                            {QStringLiteral("name"), m_manager.localized(language.displayName)}};
    return list;
}

QString LocalizationBridge::t(const QString& text) const { return m_manager.localized(text); }

QString LocalizationBridge::tf(const QString& text, const QStringList& values) const
{
    return m_manager.format(text, values);
}

QString LocalizationBridge::stored(const QString& text) const { return LogText::loc(text, m_manager); }

}  // namespace hl
