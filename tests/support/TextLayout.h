// What a reader of a translated screen would see go wrong with its texts: a text cut short
// ("Saved st…"), a text running out of its own box, its parent or the column around it, two
// texts drawn over each other, a word broken at a line end ("Deinstallationsdien|st"), and in
// a Latin or Cyrillic language a quote or apostrophe drawn full-width ("d’ ensemble"). Walks
// every visible Text item, and one-line text edit, below a root item. A text cut on purpose (at
// its end, or a path in its middle) passes when a tool tip carries its whole text;
// `hoverShowsWhole` checks that a hover really shows it.
#pragma once

#include "services/LocalizationManager.h"

#include "WindowWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace hl::test {

namespace detail {

// A Text item, or a selectable value kept to one line (a text edit that does not wrap), which
// reads as a text does.
inline bool isShownText(const QQuickItem* item)
{
    const bool text = item->inherits("QQuickText") ||
                      (item->inherits("QQuickTextEdit") && item->property("wrapMode").toInt() == 0);
    return text && item->isVisible() && item->opacity() > 0.01 && item->width() > 0 &&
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

// The whole of a text: a text cut to its lines before it reaches the view (the view's own
// eliding would lose the mark) keeps what it cuts in a `wholeText` property.
inline QString wholeText(const QQuickItem* text)
{
    const QVariant whole = text->property("wholeText");
    return whole.isValid() ? whole.toString() : text->property("text").toString();
}

// A text the reader sees only in part: cut by the view ("Saved st…") or before it.
inline bool isCut(const QQuickItem* text)
{
    return text->property("truncated").toBool() || wholeText(text) != text->property("text").toString();
}

// Whether a tool tip reading `tip` carries `whole`: the same text, or for a path written from
// the home folder ("~/Library/Caches") the same path written out in full.
inline bool tipCarries(const QString& tip, const QString& whole)
{
    if (tip == whole)
        return true;
    return whole.startsWith(QLatin1String("~/")) && tip.startsWith(u'/') && tip.endsWith(whole.mid(1));
}

// A text cut on purpose that shows itself whole on hover: a tool tip attached to it or to a
// control around it carries the whole text.
inline bool wholeOnHover(const QQuickItem* text)
{
    const QString whole = wholeText(text);
    for (const QQuickItem* holder = text; holder; holder = holder->parentItem()) {
        for (const QObject* child : holder->children())
            if (child->inherits("QQuickToolTipAttached") && tipCarries(child->property("text").toString(), whole))
                return true;
    }
    return false;
}

// Inside a scrolling view the parent's edge is not the edge of what is seen.
inline bool scrolls(const QQuickItem* item)
{
    for (const QQuickItem* p = item; p; p = p->parentItem())
        if (p->inherits("QQuickFlickable"))
            return true;
    return false;
}

inline bool isFlickableContent(const QQuickItem* item)
{
    return item->parentItem() && item->parentItem()->inherits("QQuickFlickable");
}

// The languages whose texts are set with full-width punctuation.
inline bool fullWidthPunctuation(const QString& code)
{
    return code.startsWith(QLatin1String("zh")) || code == u"ja" || code == u"ko";
}

// Letters that belong to one word when they meet at a line end: alphabetic scripts, and, in a
// label or name (no Japanese sentence punctuation), a run of katakana: a loan word such as
// "バージョン" is one word though the line breaker may split it. Running Japanese prose breaks
// between any two kana, as Japanese is set.
inline bool joinsWord(QChar before, QChar after, bool prose)
{
    auto alphabetic = [](QChar c) {
        if (!c.isLetterOrNumber() && c.category() != QChar::Mark_NonSpacing)
            return false;
        const QChar::Script script = c.script();
        return script == QChar::Script_Latin || script == QChar::Script_Cyrillic || script == QChar::Script_Greek ||
               (script == QChar::Script_Common && c.isDigit());
    };
    auto katakana = [](QChar c) { return c.script() == QChar::Script_Katakana || c == QChar(0x30FC); };
    return (alphabetic(before) && alphabetic(after)) || (!prose && katakana(before) && katakana(after));
}

// A wrapping plain text laid out as the item lays it out: where its lines break inside a word.
inline QStringList wordsBroken(const QQuickItem* text)
{
    const int wrap = text->property("wrapMode").toInt();
    if (wrap == 0 || wrap == int(QTextOption::WrapAnywhere))  // WrapAnywhere: cut anywhere on purpose
        return {};
    if (text->property("textFormat").toInt() == 1 /* RichText */)
        return {};
    const QString shown = text->property("text").toString();
    if (shown.contains(u'<'))
        return {};
    const qreal width = text->width() - text->property("leftPadding").toReal() - text->property("rightPadding").toReal();
    QString laid = shown;
    laid.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laid, text->property("font").value<QFont>());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapMode(wrap));
    layout.setTextOption(option);
    const bool prose = shown.contains(QChar(0x3001)) || shown.contains(QChar(0x3002));  // 、 。
    QStringList broken;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        if (end <= 0 || end >= laid.size())
            continue;
        const QChar before = laid.at(end - 1);
        const QChar after = laid.at(end);
        if (joinsWord(before, after, prose))
            broken << laid.left(end) + u'|' + laid.mid(end);
    }
    layout.endLayout();
    return broken;
}

// Quotes and apostrophes that the font draws a full em wide in a language that sets them
// narrow ("d’ ensemble"): the gap after the mark is wider than a space.
inline QString fullWidthMarks(const QQuickItem* text)
{
    const QString shown = text->property("text").toString();
    static const QString marks = QStringLiteral("\u2018\u2019\u201C\u201D\u201E");
    QTextLayout layout(shown, text->property("font").value<QFont>());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    if (!line.isValid())
        return {};
    const qreal space = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(u' ');
    QString wide;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (!marks.contains(shown.at(i)))
            continue;
        const qreal advance = line.cursorToX(int(i + 1)) - line.cursorToX(int(i));
        // A narrow mark is under a space and a half wide; a full-width one is an em.
        if (advance > 2 * space && !wide.contains(shown.at(i)))
            wide += shown.at(i);
    }
    return wide;
}

inline void walk(QQuickItem* item, QStringList& faults, const QString& language)
{
    if (!item->isVisible() || item->opacity() <= 0.01)
        return;
    QList<QQuickItem*> texts;
    for (QQuickItem* child : item->childItems()) {
        if (!isShownText(child))
            continue;
        texts << child;
        const QString name = describe(child);
        // A path cut in its middle (Text.ElideMiddle) keeps both ends, but what it drops is
        // what tells two such paths apart: it too shows whole on hover.
        if (isCut(child) && !wholeOnHover(child))
            faults << QStringLiteral("cut short (%1 in %2 wide): ").arg(qRound(child->implicitWidth())).arg(qRound(child->width())) +
                          name;
        // Wrapping between words only, a word longer than the line runs out of the box too.
        const int wrap = child->property("wrapMode").toInt();
        const bool wraps = wrap != 0 && wrap != int(QTextOption::WordWrap);
        if (!wraps && child->property("contentWidth").toReal() > child->width() + 1.5 &&
            child->property("elide").toInt() == Qt::ElideNone && !child->clip())
            faults << QStringLiteral("wider than its box: ") + name;
        const QRectF painted = paintedRect(child);
        const QRectF parent = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (item->width() > 0 && !scrolls(item) &&
            (painted.left() < parent.left() - 1.5 || painted.right() > parent.right() + 1.5))
            faults << QStringLiteral("wider than its parent: ") + name;
        // A control wider than the column that holds it: the text runs past an ancestor's edge
        // (inside a scrolling view, up to the view's content).
        for (const QQuickItem* a = item; a && a->parentItem() && !isFlickableContent(a) &&
                                         !a->inherits("QQuickFlickable");
             a = a->parentItem()) {
            if (a->width() <= 0 || a->clip() || (a == item && !scrolls(item)))
                continue;
            const QRectF column = a->mapRectToScene(QRectF(0, 0, a->width(), a->height()));
            if (painted.left() < column.left() - 1.5 || painted.right() > column.right() + 1.5) {
                faults << QStringLiteral("wider than an enclosing item (%1 wide): ").arg(a->width()) + name;
                break;
            }
        }
        for (const QString& cut : wordsBroken(child))
            faults << QStringLiteral("word broken at the line end: ") + name + QStringLiteral(" as \"") + cut + u'"';
        if (!fullWidthPunctuation(language))
            if (const QString wide = fullWidthMarks(child); !wide.isEmpty())
                faults << QStringLiteral("full-width %1 in a Latin-script text: ").arg(wide) + name;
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
        walk(child, faults, language);
}

}  // namespace detail

// Every fault of the visible texts below `root`, one line each.
inline QStringList textLayoutFaults(QQuickItem* root)
{
    QStringList faults;
    if (root)
        detail::walk(root, faults, LocalizationManager::shared().effectiveCode());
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

// After a switch from Chinese to a language written otherwise: the texts below `root` still
// Chinese once the views have had up to `ms` to redraw (a rebuilt view is made over the next
// frames, later on a busy machine); empty as soon as none is left.
inline QStringList chineseTextsLeft(QQuickItem* root, int ms = 5000)
{
    QStringList left;
    (void)QTest::qWaitFor([&] {
        left = chineseTexts(root);
        return left.isEmpty();
    }, ms);
    return left;
}

// The texts of the visible items named `objectName` below `root`, top down, then left to right
// (a list makes its rows in any order).
inline QStringList textsTopDown(QQuickItem* root, const QString& objectName)
{
    QList<QQuickItem*> found;
    QList<QQuickItem*> queue{root};
    for (qsizetype i = 0; i < queue.size(); ++i) {
        QQuickItem* item = queue[i];
        if (!item)
            continue;
        if (item->objectName() == objectName && item->isVisible())
            found << item;
        queue << item->childItems();
    }
    std::stable_sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
        const QPointF pa = a->mapToScene(QPointF());
        const QPointF pb = b->mapToScene(QPointF());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList texts;
    for (QQuickItem* item : found)
        texts << item->property("text").toString();
    return texts;
}

// The key behind a text read in Simplified Chinese: the few texts it shows through its own
// table ("Launchd Label" drawn as "启动标签") map back to their keys, any other text is its own.
// The keys of a second meaning ("运行状态#running") show their plain text, itself a key: not
// mapped.
inline QString simplifiedChineseKey(const QString& shown)
{
    static const QHash<QString, QString> keys = [] {
        QHash<QString, QString> out;
        QDir strings(LocalizationManager::shared().stringsDirectory());
        if (strings.dirName().endsWith(QLatin1String(".lproj")))
            strings.cdUp();
        const QDir own(strings.filePath(QStringLiteral("zh-Hans.lproj")));
        for (const QString& name : own.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile f(own.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QJsonObject table = QJsonDocument::fromJson(f.readAll()).object();
            for (auto e = table.begin(); e != table.end(); ++e)
                if (!e.key().contains(u'#'))
                    out.insert(e.value().toString(), e.key());
        }
        return out;
    }();
    return keys.value(shown, shown);
}

// `texts`, read in Simplified Chinese, as the language in force reads them: a text that is a key
// of the string tables in its translation, any other (a file name, a path, a figure) as it
// stands.
inline QStringList inLanguageNow(const QStringList& texts)
{
    QStringList now;
    for (const QString& text : texts)
        now << LocalizationManager::shared().localized(simplifiedChineseKey(text));
    return now;
}

// After a switch from Chinese, whether the result is still there: the texts of the items named
// `objectName` below `root` once they read as `before` did, in the new language (the same rows,
// made again by a rebuilt view over the next frames); as they stand after `ms` when they never
// do. Equal to `inLanguageNow(before)` when the rows are all drawn again.
inline QStringList textsAfterSwitch(QQuickItem* root, const QString& objectName, const QStringList& before,
                                    int ms = 5000)
{
    const QStringList expected = inLanguageNow(before);
    QStringList now;
    (void)QTest::qWaitFor([&] {
        now = textsTopDown(root, objectName);
        return now == expected;
    }, ms);
    return now;
}

// Of the interface texts `keys`, each that the language in force does not translate or that
// nothing below `root` draws in its translation ("key → translation"): empty when every one is
// drawn in the new language.
inline QStringList translationsNotShown(QQuickItem* root, const QStringList& keys)
{
    const QStringList shown = shownTexts(root);
    QStringList missing;
    for (const QString& key : keys) {
        const QString translated = LocalizationManager::shared().localized(key);
        if (translated == key)
            missing << key + QStringLiteral(" (not translated)");
        else if (!shown.contains(translated))
            missing << key + QStringLiteral(" → ") + translated;
    }
    return missing;
}

// Whether a tool tip reading `whole` is on screen for `source`: a visible popup that does not
// hold `source` itself (a sheet's own texts are no tool tip) shows a text reading so.
inline bool toolTipShows(QQuickWindow* window, const QQuickItem* source, const QString& whole)
{
    QList<QQuickItem*> popups;
    QList<QQuickItem*> all{window->contentItem()};
    for (qsizetype i = 0; i < all.size(); ++i) {
        QQuickItem* item = all[i];
        if (!item->isVisible() || item->opacity() < 0.5)
            continue;
        if (item->inherits("QQuickPopupItem") && !item->isAncestorOf(source))
            popups << item;
        else
            all << item->childItems();
    }
    for (QQuickItem* popup : std::as_const(popups)) {
        QList<QQuickItem*> inside{popup};
        for (qsizetype i = 0; i < inside.size(); ++i) {
            QQuickItem* item = inside[i];
            if (!item->isVisible() || item->opacity() < 0.5)
                continue;
            if (item->inherits("QQuickText") && detail::tipCarries(item->property("text").toString(), whole))
                return true;
            inside << item->childItems();
        }
    }
    return false;
}

// Whether a tool tip is on screen in `window`, opening or closing.
inline bool anyToolTipUp(QQuickWindow* window)
{
    QList<QQuickItem*> all{window->contentItem()};
    for (qsizetype i = 0; i < all.size(); ++i) {
        QQuickItem* item = all[i];
        if (!item->isVisible())
            continue;
        if (item->inherits("QQuickPopupItem") && item->parent() && item->parent()->inherits("QQuickToolTip"))
            return true;
        all << item->childItems();
    }
    return false;
}

// The pointer over the letters of `text`: whether a tool tip with its whole text shows within
// `ms`. The pointer is moved off the text first, so the hover starts anew, and comes in once
// the last text's tool tip has closed: one still closing (slowly, on a busy machine) can lie
// over this text and take the pointer. While no tool tip shows, the resting pointer stirs by
// a pixel each second, as a hand does: a window busy redrawing can miss the pointer coming in.
inline bool hoverShowsWhole(QQuickWindow* window, QQuickItem* text, int ms = 3000)
{
    QTest::mouseMove(window, QPoint(1, window->height() - 2));
    (void)QTest::qWaitFor([&] { return !anyToolTipUp(window); }, ms);
    const QPoint centre = detail::paintedRect(text).center().toPoint();
    QTest::mouseMove(window, centre);
    const QString whole = detail::wholeText(text);
    QElapsedTimer resting;
    resting.start();
    int stirs = 0;
    return QTest::qWaitFor([&] {
        if (toolTipShows(window, text, whole))
            return true;
        if (resting.elapsed() >= 1000) {
            QTest::mouseMove(window, centre + QPoint(++stirs % 2, 0));
            resting.restart();
        }
        return false;
    }, ms);
}

// For each of `objectNames`, the first text of that name that is drawn cut inside the window
// (top down) hovered: the ones whose hover did not show them whole, as "name: whole text".
// `hovered` gets the names hovered; with a `picture` name the window is saved with each tool
// tip up ("<picture>-<name>.png" in the screenshot folder). The pointer leaves the window's
// texts afterwards.
inline QStringList cutTextsNotShownOnHover(QQuickWindow* window, const QStringList& objectNames,
                                           QStringList* hovered = nullptr, const QString& picture = {})
{
    QStringList notShown;
    const QRectF seen(0, 0, window->width(), window->height());
    for (const QString& name : objectNames) {
        QList<QQuickItem*> all{window->contentItem()}, named;
        for (qsizetype i = 0; i < all.size(); ++i) {
            QQuickItem* item = all[i];
            if (!item->isVisible() || item->opacity() <= 0.01)
                continue;
            if (item->objectName() == name && detail::isShownText(item) && detail::isCut(item) &&
                seen.contains(detail::paintedRect(item).center()))
                named << item;
            all << item->childItems();
        }
        if (named.isEmpty())
            continue;
        std::stable_sort(named.begin(), named.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QQuickItem* text = named.first();
        if (hovered)
            *hovered << name;
        if (!hoverShowsWhole(window, text)) {
            notShown << name + QStringLiteral(": ") + detail::wholeText(text);
            continue;
        }
        if (!picture.isEmpty()) {
            const QString folder = QStringLiteral(HL_SCREENSHOT_DIR);
            QDir().mkpath(folder);
            window->grabWindow().save(folder + u'/' + picture + u'-' + name + QStringLiteral(".png"));
        }
    }
    QTest::mouseMove(window, QPoint(1, window->height() - 2));
    return notShown;
}

// In the languages whose texts run longest (pt-BR and ru): the cut texts of `objectNames` whose
// hover does not show them whole, added to `notShown` as "<code>: name: whole text"; `hovered`
// gets the names hovered, the pictures are "<picture>-hover-<code>-<name>.png". Other languages
// add nothing.
inline void checkCutTextsOnHover(QQuickWindow* window, const QStringList& objectNames, const QString& picture,
                                 QStringList& notShown, QStringList& hovered)
{
    const QString code = LocalizationManager::shared().code();
    if (code != u"pt-BR" && code != u"ru")
        return;
    for (const QString& fault :
         cutTextsNotShownOnHover(window, objectNames, &hovered, picture + QStringLiteral("-hover-") + code))
        notShown << code + QStringLiteral(": ") + fault;
}

// Where every shown text lies and what it reads: unchanged once the views have settled.
inline QString textPlaces(const QQuickItem* item)
{
    QString places;
    if (!item || !item->isVisible() || item->opacity() <= 0.01)
        return places;
    if (detail::isShownText(item)) {
        const QRectF r = detail::paintedRect(item);
        places += item->property("text").toString() + QStringLiteral("@%1,%2,%3,%4;").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    for (const QQuickItem* child : item->childItems())
        places += textPlaces(child);
    return places;
}

// Waits until the texts of `window` keep their places and words for a while (a view rebuilt
// for a new language is laid out and animated over the next frames, later on a busy machine),
// at most `ms`.
inline void waitForStillTexts(QQuickWindow* window, int ms = 5000)
{
    // Still over two drawn frames too: a window that draws no frame lays nothing out. Frames
    // are swapped on the render thread, and the count outlives this call for a late one.
    const auto swapped = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection counting = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [swapped] { ++*swapped; }, Qt::DirectConnection);
    QString last;
    QElapsedTimer still;
    still.start();
    (void)QTest::qWaitFor([&] {
        const QString now = textPlaces(window->contentItem());
        if (now != last) {
            last = now;
            still.restart();
            *swapped = 0;
        }
        if (*swapped < 2)
            window->update();
        return still.elapsed() >= 200 && *swapped >= 2;
    }, ms);
    QObject::disconnect(counting);
}

// Every language of the interface, the source first: each is read on a translated screen, as
// a translation longer than its column or a mark drawn wide turns up in any of them.
inline QStringList reviewedLanguages()
{
    return {QStringLiteral("zh-Hans"), QStringLiteral("en"), QStringLiteral("zh-Hant"), QStringLiteral("fr"),
            QStringLiteral("de"),      QStringLiteral("it"), QStringLiteral("ja"),      QStringLiteral("ko"),
            QStringLiteral("pt-BR"),   QStringLiteral("ru"), QStringLiteral("es")};
}

inline QStringList defaultPictureLanguages()
{
    return reviewedLanguages();
}

// The window as it is now in each of `codes` (each once): a picture "<name>-<code>.png" in the
// screenshot folder and the faults of its texts, each line led by the language. The language in
// force before comes back after.
// For a view that does not rebuild itself when the language changes, `windowInLanguage` is
// called once the language is set and gives the window to look at (a view loaded anew).
inline QStringList picturesInLanguages(const std::function<QQuickWindow*()>& windowInLanguage, const QString& name,
                                       const QStringList& codes = defaultPictureLanguages())
{
    LocalizationManager& languages = LocalizationManager::shared();
    const QString before = languages.code();
    QStringList faults;
    const QString folder = QStringLiteral(HL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    QStringList once = codes;
    once.removeDuplicates();
    for (const QString& code : std::as_const(once)) {
        languages.setCode(code);
        QQuickWindow* window = windowInLanguage();
        if (window) {  // bindings read their texts, layouts settle
            (void)windowAtRest(window);
            waitForStillTexts(window);
        }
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
    if (QQuickWindow* window = windowInLanguage()) {
        (void)windowAtRest(window);
        waitForStillTexts(window);
    }
    return faults;
}

// The main window rebuilds its views for a new language by itself.
inline QStringList picturesInLanguages(QQuickWindow* window, const QString& name,
                                       const QStringList& codes = defaultPictureLanguages())
{
    return picturesInLanguages([window] { return window; }, name, codes);
}

}  // namespace hl::test
