// What a reader of a translated screen would see go wrong with its texts: a text cut short
// ("Saved st…"), a text running out of its own box or its parent, two texts drawn over each
// other. Walks every visible Text item below a root item.
#pragma once

#include "services/LocalizationManager.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>

namespace hl::test {

namespace detail {

inline bool isShownText(const QQuickItem* item)
{
    return item->inherits("QQuickText") && item->isVisible() && item->opacity() > 0.01 && item->width() > 0 &&
           !item->property("text").toString().trimmed().isEmpty();
}

// Where the letters are drawn inside the item: its content size placed by its alignment.
inline QRectF paintedRect(const QQuickItem* text)
{
    const qreal cw = std::min(text->property("contentWidth").toReal(), text->width());
    const qreal ch = std::min(text->property("contentHeight").toReal(), text->height());
    const int h = text->property("effectiveHorizontalAlignment").toInt();
    const int v = text->property("verticalAlignment").toInt();
    qreal x = 0;
    if (h & Qt::AlignRight)
        x = text->width() - cw;
    else if (h & Qt::AlignHCenter)
        x = (text->width() - cw) / 2;
    qreal y = 0;
    if (v & Qt::AlignBottom)
        y = text->height() - ch;
    else if (v & Qt::AlignVCenter)
        y = (text->height() - ch) / 2;
    return text->mapRectToScene(QRectF(x, y, cw, ch));
}

inline QString describe(const QQuickItem* item)
{
    QString name = item->objectName();
    if (name.isEmpty() && item->parentItem())
        name = QStringLiteral("in ") + QString::fromLatin1(item->parentItem()->metaObject()->className());
    return QStringLiteral("\"%1\" (%2)").arg(item->property("text").toString().left(60), name);
}

// Inside a scrolling view the parent's edge is not the edge of what is seen.
inline bool scrolls(const QQuickItem* item)
{
    for (const QQuickItem* p = item; p; p = p->parentItem())
        if (p->inherits("QQuickFlickable"))
            return true;
    return false;
}

inline void walk(QQuickItem* item, QStringList& faults)
{
    if (!item->isVisible() || item->opacity() <= 0.01)
        return;
    QList<QQuickItem*> texts;
    for (QQuickItem* child : item->childItems()) {
        if (!isShownText(child))
            continue;
        texts << child;
        const QString name = describe(child);
        // A path is cut in its middle on purpose (Text.ElideMiddle): both ends say what it is.
        const QString shown = child->property("text").toString();
        const bool path = shown.startsWith(u'/') || shown.startsWith(QLatin1String("~/"));
        if (child->property("truncated").toBool() && !(path && child->property("elide").toInt() == Qt::ElideMiddle))
            faults << QStringLiteral("cut short: ") + name;
        const bool wraps = child->property("wrapMode").toInt() != 0;
        if (!wraps && child->property("contentWidth").toReal() > child->width() + 1.5 &&
            child->property("elide").toInt() == Qt::ElideNone && !child->clip())
            faults << QStringLiteral("wider than its box: ") + name;
        const QRectF painted = paintedRect(child);
        const QRectF parent = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (item->width() > 0 && !scrolls(item) &&
            (painted.left() < parent.left() - 1.5 || painted.right() > parent.right() + 1.5))
            faults << QStringLiteral("wider than its parent: ") + name;
    }
    // A row or column with a negative spacing lays its texts over each other on purpose (two
    // glyphs drawn as one symbol).
    const bool meantToOverlap = item->property("spacing").isValid() && item->property("spacing").toReal() < 0;
    for (qsizetype i = 0; i < texts.size() && !meantToOverlap; ++i)
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const QRectF overlap = paintedRect(texts[i]).intersected(paintedRect(texts[j]));
            if (overlap.width() > 1.5 && overlap.height() > 1.5)
                faults << QStringLiteral("drawn over each other: ") + describe(texts[i]) + QStringLiteral(" and ") +
                              describe(texts[j]);
        }
    for (QQuickItem* child : item->childItems())
        walk(child, faults);
}

}  // namespace detail

// Every fault of the visible texts below `root`, one line each.
inline QStringList textLayoutFaults(QQuickItem* root)
{
    QStringList faults;
    if (root)
        detail::walk(root, faults);
    faults.removeDuplicates();
    return faults;
}

// Every text drawn below `root` (each visible Text item's), in the order of the item tree.
inline QStringList shownTexts(QQuickItem* root)
{
    QStringList texts;
    if (!root || !root->isVisible() || root->opacity() <= 0.01)
        return texts;
    if (detail::isShownText(root))
        texts << root->property("text").toString();
    for (QQuickItem* child : root->childItems())
        texts << shownTexts(child);
    return texts;
}

// Whether `text` holds a Chinese character: a Han ideograph, CJK punctuation or a full-width
// form.
inline bool holdsChinese(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (c.script() == QChar::Script_Han || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF01 && u <= 0xFF5E))
            return true;
    }
    return false;
}

// The texts drawn below `root` that hold Chinese: after a switch from Chinese to a language
// written otherwise, the texts a view kept from before.
inline QStringList chineseTexts(QQuickItem* root)
{
    QStringList found;
    for (const QString& text : shownTexts(root))
        if (holdsChinese(text))
            found << text;
    found.removeDuplicates();
    return found;
}

// The window as it is now in each of `codes`: a picture "<name>-<code>.png" in the screenshot
// folder and the faults of its texts, each line led by the language. The language in force
// before comes back after.
inline QStringList defaultPictureLanguages()
{
    return {QStringLiteral("de"), QStringLiteral("ja"), QStringLiteral("ru"), QStringLiteral("en")};
}

// For a view that does not rebuild itself when the language changes: `windowInLanguage` is
// called once the language is set and gives the window to look at (a view loaded anew).
inline QStringList picturesInLanguages(const std::function<QQuickWindow*()>& windowInLanguage, const QString& name,
                                       const QStringList& codes = defaultPictureLanguages())
{
    LocalizationManager& languages = LocalizationManager::shared();
    const QString before = languages.code();
    QStringList faults;
    const QString folder = QStringLiteral(HL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (const QString& code : codes) {
        languages.setCode(code);
        QQuickWindow* window = windowInLanguage();
        QTest::qWait(250);  // bindings read their texts, layouts settle
        if (!window) {
            faults << code + QStringLiteral(": no window");
            continue;
        }
        if (!window->grabWindow().save(folder + u'/' + name + u'-' + code + QStringLiteral(".png")))
            faults << code + QStringLiteral(": picture not saved");
        for (const QString& fault : textLayoutFaults(window->contentItem()))
            faults << code + QStringLiteral(": ") + fault;
    }
    languages.setCode(before);
    windowInLanguage();
    QTest::qWait(250);
    return faults;
}

// The main window rebuilds its views for a new language by itself.
inline QStringList picturesInLanguages(QQuickWindow* window, const QString& name,
                                       const QStringList& codes = defaultPictureLanguages())
{
    return picturesInLanguages([window] { return window; }, name, codes);
}

}  // namespace hl::test
