// Qt's own texts (the file panels' labels and buttons, standard button texts, the texts of
// Qt's dialogs) in the interface language, not in English beside the program's own texts.
#pragma once

#include <QLibraryInfo>
#include <QLocale>
#include <QObject>
#include <QString>

#include <memory>

class QTranslator;

namespace hl {
class LocalizationManager;

class QtTranslations : public QObject {
    Q_OBJECT
public:
    // Installs Qt's catalogs of `manager`'s language in force from `directory` into the
    // application, and replaces them at every switch. They answer every text: one they lack,
    // or all of a language without catalogs there, stays in Qt's own English, never passing to
    // catalogs of another language installed behind them.
    explicit QtTranslations(LocalizationManager& manager,
                            const QString& directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                            QObject* parent = nullptr);
    ~QtTranslations() override;

    // The locale whose catalogs ("qt_zh_CN.qm", "qt_pt_BR.qm" …) speak an interface language:
    // "zh-Hans" reads the mainland's, "zh-Hant" Taiwan's.
    static QLocale catalogLocale(const QString& languageCode);
    // The catalog file in force; empty when none is.
    QString catalogFile() const;
    // Puts the catalogs in force back in front of any installed since, which would otherwise
    // answer first: the QML application engine installs Qt's catalogs of the process locale
    // (LANG) as it loads its first view.
    void bringToFront();

private:
    void reload();

    LocalizationManager& m_manager;
    QString m_directory;
    std::unique_ptr<QTranslator> m_translator;
};

}  // namespace hl
