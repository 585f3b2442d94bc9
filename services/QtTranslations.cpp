#include "QtTranslations.h"

#include "LocalizationManager.h"

#include <QCoreApplication>
#include <QTranslator>

namespace hl {
namespace {

// Qt's catalogs of one language that answer every text, in Qt's own English where they have no
// translation, so that no catalog behind them speaks another language instead.
class AnsweringTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        const QString text = QTranslator::translate(context, sourceText, disambiguation, n);
        return text.isNull() ? QString::fromUtf8(sourceText) : text;
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

QtTranslations::QtTranslations(LocalizationManager& manager, const QString& directory, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_directory(directory)
{
    connect(&m_manager, &LocalizationManager::codeChanged, this, &QtTranslations::reload);
    reload();
}

QtTranslations::~QtTranslations()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}

QLocale QtTranslations::catalogLocale(const QString& languageCode)
{
    if (languageCode == u"zh-Hans")
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    if (languageCode == u"zh-Hant")
        return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
    return QLocale(languageCode);
}

QString QtTranslations::catalogFile() const { return m_translator ? m_translator->filePath() : QString(); }

void QtTranslations::bringToFront()
{
    if (!m_translator)
        return;
    QCoreApplication::removeTranslator(m_translator.get());
    QCoreApplication::installTranslator(m_translator.get());
}

void QtTranslations::reload()
{
    // "qt_<locale>" names the catalogs of every Qt module of that language (qtbase,
    // qtdeclarative …), which it loads beside itself. The new catalogs go in before the old
    // come out: the windows that are open never show Qt's English texts between the two.
    // A language without catalogs there installs an empty one all the same: it keeps Qt in
    // English.
    auto next = std::make_unique<AnsweringTranslator>();
    (void)next->load(catalogLocale(m_manager.effectiveCode()), QStringLiteral("qt"), QStringLiteral("_"), m_directory);
    QCoreApplication::installTranslator(next.get());
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator = std::move(next);
}

}  // namespace hl
