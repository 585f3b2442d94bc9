// Token values and the hexadecimal colour reader, which keeps the lenient scanner behaviour
// the palette was written against (partial reads, no short form, no error result).
#include "DesignTokens.h"

#include "SymbolTable.h"

#include "services/LocalizationManager.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QMutex>
#include <QScreen>
#include <QSet>
#include <QTextBoundaryFinder>

#include <limits>

namespace hl {
namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Leading white space skipped, optional 0x, digits up to the first non-digit; saturates.
quint64 scanHex(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i + 1 < text.size() && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')
        && i + 2 < text.size() && hexDigit(text.at(i + 2)) >= 0)
        i += 2;
    quint64 value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text.at(i));
        if (d < 0)
            break;
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            overflow = true;
        value = (value << 4) | quint64(d);
    }
    return overflow ? std::numeric_limits<quint64>::max() : value;
}

// Characters as the user sees them (grapheme clusters), not UTF-16 units.
qsizetype characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

}  // namespace

QColor colorFromHex(const QString& text)
{
    const QString rest = text.startsWith(u'#') ? text.mid(1) : text;
    const quint64 value = scanHex(rest);
    int r, g, b, a;
    if (characterCount(rest) == 8) {
        r = int((value >> 24) & 0xFF);
        g = int((value >> 16) & 0xFF);
        b = int((value >> 8) & 0xFF);
        a = int(value & 0xFF);
    } else {
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        a = 255;
    }
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(a / 255.0));
}

QStringList interfaceFontFamilies(const QString& languageCode)
{
    // Each CJK language gets the face drawn for it: the same code point has different
    // shapes in Chinese, Japanese and Korean. The CJK faces hold Latin letters too.
    if (languageCode == u"zh-Hant")
        return {QStringLiteral("Noto Sans CJK TC")};
    if (languageCode == u"ja")
        return {QStringLiteral("Noto Sans CJK JP")};
    if (languageCode == u"ko")
        return {QStringLiteral("Noto Sans CJK KR")};
    if (languageCode == u"zh-Hans")
        return {QStringLiteral("Noto Sans CJK SC")};
    // Latin and Cyrillic languages: the CJK faces draw quotes and apostrophes full-width
    // ("d’ ensemble"), so a Latin face comes first; the CJK face still draws the Chinese
    // names and characters such a text may hold.
    return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC")};
}

QStringList interfaceFontFamilies() { return interfaceFontFamilies(LocalizationManager::shared().effectiveCode()); }

namespace {
// The monospaced face of paths and values; it holds Latin, Greek and Cyrillic but no Han.
const QString kMonospaceFace = QStringLiteral("DejaVu Sans Mono");

// The CJK face of each language's monospaced family, and the name that family goes by.
struct MonospaceFamily {
    QString cjkFace;
    QString name;
};
const QList<MonospaceFamily>& monospaceFamilies()
{
    static const QList<MonospaceFamily> families = [] {
        QList<MonospaceFamily> list;
        for (const char* region : {"SC", "TC", "JP", "KR"})
            list.append({QStringLiteral("Noto Sans CJK ") + QLatin1String(region),
                         QStringLiteral("Harrowlight Mono ") + QLatin1String(region)});
        // A name the system has no face of: Qt takes its substitutes instead, in order, the
        // first for what it draws and the next for the characters the first lacks. So the
        // Han characters of a path come from the interface language's face, not from the
        // system's fallback, which picks its face by the process locale (LANG) and draws
        // Chinese in Japanese shapes outside a Chinese locale.
        for (const MonospaceFamily& family : list)
            QFont::insertSubstitutions(family.name, {kMonospaceFace, family.cjkFace});
        return list;
    }();
    return families;
}
}  // namespace

QString monospaceFontFamily(const QString& languageCode)
{
    // The CJK face the interface draws the language's Han characters with: its own, or the
    // Chinese face behind the Latin one.
    const QString cjkFace = interfaceFontFamilies(languageCode).constLast();
    for (const MonospaceFamily& family : monospaceFamilies())
        if (family.cjkFace == cjkFace)
            return family.name;
    return monospaceFamilies().constFirst().name;
}

QString monospaceFontFamily() { return monospaceFontFamily(LocalizationManager::shared().effectiveCode()); }

namespace {
// Every text, tooltip and dialog that names no family takes the application font: the
// interface families, so that its Han characters never take their shapes from the process
// locale.
void applyApplicationFont()
{
    QFont font = QGuiApplication::font();
    font.setFamilies(interfaceFontFamilies());
    QGuiApplication::setFont(font);
}

// Qt keeps the faces it found behind a face for as long as the process runs, whichever family
// list first asked for them: after a switch the monospaced face would still draw Han
// characters in the first language's CJK face. An application font added (and taken out
// again) is Qt's public way to have them looked up anew.
void forgetFontFallbacks()
{
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(SymbolTable::fontPath));
    if (id >= 0)
        QFontDatabase::removeApplicationFont(id);
}
}  // namespace

void installInterfaceFonts()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    static bool installed = false;
    if (!application || installed)
        return;
    installed = true;
    QObject::connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, application, [] {
        forgetFontFallbacks();
        applyApplicationFont();
    });
    applyApplicationFont();
}

QString interfaceFontFamily(const QString& languageCode)
{
    const QStringList faces = interfaceFontFamilies(languageCode);
    if (faces.size() == 1)
        return faces.constFirst();
    // "Harrowlight Sans SC": a name the system has no face of, so Qt draws with its substitutes,
    // the next for the characters the one before lacks (as the monospaced families do).
    const QString name = QStringLiteral("Harrowlight Sans ") + faces.constLast().section(u' ', -1);
    static QMutex mutex;
    static QSet<QString> named;
    const QMutexLocker lock(&mutex);
    if (!named.contains(name)) {
        QFont::insertSubstitutions(name, faces);
        named.insert(name);
    }
    return name;
}

QString interfaceFontFamily() { return interfaceFontFamily(LocalizationManager::shared().effectiveCode()); }

QFont interfaceFont(double points, QFont::Weight weight)
{
    QFont font;
    font.setFamilies(interfaceFontFamilies());
    // QFont turns points into pixels with the screen's logical DPI; undo that so a
    // 13.5-point token is 13.5 pixels tall like the rest of the layout.
    double dpi = 96.0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    font.setPointSizeF(points * 72.0 / (dpi > 0 ? dpi : 96.0));
    font.setWeight(weight);
    return font;
}

namespace DS {
namespace Colors {
#define HL_COLOR_TOKEN(name, hex)                                                                  \
    const QColor& name()                                                                           \
    {                                                                                              \
        static const QColor value = colorFromHex(QStringLiteral(hex));                             \
        return value;                                                                              \
    }
HL_COLOR_TOKEN(brand, "#2A6FDB")
HL_COLOR_TOKEN(brandGradientStart, "#3b82f6")
HL_COLOR_TOKEN(brandGradientEnd, "#2A6FDB")
HL_COLOR_TOKEN(ember, "#E0653A")
HL_COLOR_TOKEN(emberGradientStart, "#E0653A")
HL_COLOR_TOKEN(emberGradientEnd, "#d4502a")
HL_COLOR_TOKEN(scanGradientStart, "#F2A30F")
HL_COLOR_TOKEN(success, "#1F8A5B")
HL_COLOR_TOKEN(danger, "#e0463a")
HL_COLOR_TOKEN(textPrimary, "#1b1f24")
HL_COLOR_TOKEN(textSecondary, "#3a3f47")
HL_COLOR_TOKEN(textSecondary2, "#6b7280")
HL_COLOR_TOKEN(textMuted, "#9aa1ab")
HL_COLOR_TOKEN(textMuted2, "#aab0b9")
HL_COLOR_TOKEN(textFaint, "#c4cad2")
HL_COLOR_TOKEN(border, "#e7eaef")
HL_COLOR_TOKEN(border2, "#eef0f3")
HL_COLOR_TOKEN(border3, "#f4f6f8")
HL_COLOR_TOKEN(border4, "#f1f3f6")
HL_COLOR_TOKEN(borderStrong, "#e1e5ec")
HL_COLOR_TOKEN(bodyGradientMid, "#eef1f5")
HL_COLOR_TOKEN(sidebar, "#f6f7f9")
HL_COLOR_TOKEN(rowHover, "#f6f8fb")
HL_COLOR_TOKEN(junkCardBg, "#fdf2ec")
HL_COLOR_TOKEN(junkCardBorder, "#f6dccd")
HL_COLOR_TOKEN(tintCardBg, "#eef3fd")
HL_COLOR_TOKEN(tintCardBorder, "#d4e2fb")
HL_COLOR_TOKEN(ringTrack, "#e7ebf2")
HL_COLOR_TOKEN(trafficYellow, "#febc2e")
HL_COLOR_TOKEN(checkboxUncheckedBorder, "#cfd5de")
HL_COLOR_TOKEN(accent, "#E0653A")
HL_COLOR_TOKEN(highlightCardBg, "#eef3fd")
HL_COLOR_TOKEN(highlightCardBorder, "#d4e2fb")
#undef HL_COLOR_TOKEN

// The platform's plain white, not a hexadecimal value.
const QColor& content()
{
    static const QColor value = QColor::fromRgbF(1, 1, 1, 1);
    return value;
}
}  // namespace Colors

namespace Typography {
QFont title() { return interfaceFont(22, QFont::Bold); }

QFont navItem() { return interfaceFont(13.5, QFont::Medium); }
}  // namespace Typography
}  // namespace DS

}  // namespace hl
