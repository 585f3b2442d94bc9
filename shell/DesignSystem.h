// "DS" in QML: the design tokens, the hexadecimal colour reader and the symbol glyphs.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQmlEngine>

namespace hl {

// DS.colors.<token>
class DesignColors : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor brand MEMBER m_brand CONSTANT)
    Q_PROPERTY(QColor brandGradientStart MEMBER m_brandGradientStart CONSTANT)
    Q_PROPERTY(QColor brandGradientEnd MEMBER m_brandGradientEnd CONSTANT)
    Q_PROPERTY(QColor ember MEMBER m_ember CONSTANT)
    Q_PROPERTY(QColor emberGradientStart MEMBER m_emberGradientStart CONSTANT)
    Q_PROPERTY(QColor emberGradientEnd MEMBER m_emberGradientEnd CONSTANT)
    Q_PROPERTY(QColor scanGradientStart MEMBER m_scanGradientStart CONSTANT)
    Q_PROPERTY(QColor success MEMBER m_success CONSTANT)
    Q_PROPERTY(QColor danger MEMBER m_danger CONSTANT)
    Q_PROPERTY(QColor textPrimary MEMBER m_textPrimary CONSTANT)
    Q_PROPERTY(QColor textSecondary MEMBER m_textSecondary CONSTANT)
    Q_PROPERTY(QColor textSecondary2 MEMBER m_textSecondary2 CONSTANT)
    Q_PROPERTY(QColor textMuted MEMBER m_textMuted CONSTANT)
    Q_PROPERTY(QColor textMuted2 MEMBER m_textMuted2 CONSTANT)
    Q_PROPERTY(QColor textFaint MEMBER m_textFaint CONSTANT)
    Q_PROPERTY(QColor border MEMBER m_border CONSTANT)
    Q_PROPERTY(QColor border2 MEMBER m_border2 CONSTANT)
    Q_PROPERTY(QColor border3 MEMBER m_border3 CONSTANT)
    Q_PROPERTY(QColor border4 MEMBER m_border4 CONSTANT)
    Q_PROPERTY(QColor borderStrong MEMBER m_borderStrong CONSTANT)
    Q_PROPERTY(QColor bodyGradientMid MEMBER m_bodyGradientMid CONSTANT)
    Q_PROPERTY(QColor sidebar MEMBER m_sidebar CONSTANT)
    Q_PROPERTY(QColor rowHover MEMBER m_rowHover CONSTANT)
    Q_PROPERTY(QColor content MEMBER m_content CONSTANT)
    Q_PROPERTY(QColor junkCardBg MEMBER m_junkCardBg CONSTANT)
    Q_PROPERTY(QColor junkCardBorder MEMBER m_junkCardBorder CONSTANT)
    Q_PROPERTY(QColor tintCardBg MEMBER m_tintCardBg CONSTANT)
    Q_PROPERTY(QColor tintCardBorder MEMBER m_tintCardBorder CONSTANT)
    Q_PROPERTY(QColor ringTrack MEMBER m_ringTrack CONSTANT)
    Q_PROPERTY(QColor trafficYellow MEMBER m_trafficYellow CONSTANT)
    Q_PROPERTY(QColor checkboxUncheckedBorder MEMBER m_checkboxUncheckedBorder CONSTANT)
    Q_PROPERTY(QColor accent MEMBER m_accent CONSTANT)
    Q_PROPERTY(QColor highlightCardBg MEMBER m_highlightCardBg CONSTANT)
    Q_PROPERTY(QColor highlightCardBorder MEMBER m_highlightCardBorder CONSTANT)
public:
    explicit DesignColors(QObject* parent = nullptr);

private:
    QColor m_brand;
    QColor m_brandGradientStart;
    QColor m_brandGradientEnd;
    QColor m_ember;
    QColor m_emberGradientStart;
    QColor m_emberGradientEnd;
    QColor m_scanGradientStart;
    QColor m_success;
    QColor m_danger;
    QColor m_textPrimary;
    QColor m_textSecondary;
    QColor m_textSecondary2;
    QColor m_textMuted;
    QColor m_textMuted2;
    QColor m_textFaint;
    QColor m_border;
    QColor m_border2;
    QColor m_border3;
    QColor m_border4;
    QColor m_borderStrong;
    QColor m_bodyGradientMid;
    QColor m_sidebar;
    QColor m_rowHover;
    QColor m_content;
    QColor m_junkCardBg;
    QColor m_junkCardBorder;
    QColor m_tintCardBg;
    QColor m_tintCardBorder;
    QColor m_ringTrack;
    QColor m_trafficYellow;
    QColor m_checkboxUncheckedBorder;
    QColor m_accent;
    QColor m_highlightCardBg;
    QColor m_highlightCardBorder;
};

// DS.typography.<token>
class DesignTypography : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // The families follow the interface language.
    Q_PROPERTY(QFont title READ title NOTIFY changed)
    Q_PROPERTY(QFont navItem READ navItem NOTIFY changed)
public:
    explicit DesignTypography(QObject* parent = nullptr);
    QFont title() const;
    QFont navItem() const;

signals:
    void changed();
};

class DesignSystem : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DS)
    QML_SINGLETON
    Q_PROPERTY(hl::DesignColors* colors READ colors CONSTANT)
    Q_PROPERTY(hl::DesignTypography* typography READ typography CONSTANT)
    // The family that stands in for the system font, for views that state their own size;
    // it follows the interface language.
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY fontFamilyChanged)
    // The family of monospaced texts (paths, values); it follows the interface language.
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily NOTIFY fontFamilyChanged)
    // The family of the symbol glyphs; empty when the font could not be loaded.
    Q_PROPERTY(QString symbolFontFamily READ symbolFontFamily CONSTANT)
public:
    explicit DesignSystem(QObject* parent = nullptr);

    DesignColors* colors() const { return m_colors; }
    DesignTypography* typography() const { return m_typography; }
    QString fontFamily() const;
    QString monospaceFamily() const;
    QString symbolFontFamily() const;

    // Color(hex:) for literals at the place of use.
    Q_INVOKABLE QColor hex(const QString& text) const;
    // The glyph that stands for a system symbol name; empty for a name the table lacks.
    Q_INVOKABLE QString symbol(const QString& name) const;
    // A font of the interface family whose pixel height equals `points`.
    Q_INVOKABLE QFont font(double points, int weight = 400) const;

signals:
    void fontFamilyChanged();

private:
    DesignColors* m_colors;
    DesignTypography* m_typography;
};

}  // namespace hl
