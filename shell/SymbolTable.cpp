// The one name table from system symbol names to Material Icons glyphs. Names are the ones the
// screens ask for; the glyph is the nearest Material icon in meaning and shape.
#include "SymbolTable.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>

namespace hl::SymbolTable {
namespace {

// Every lookup in this file goes through this one map. It is a function-local static, so it is
// built on the first call, C++ guarantees that concurrent first calls build it once, and it is
// const from then on. That is why readers need no lock here, unlike the font state below.
const QHash<QString, char32_t>& table()
{
    // The code point 0 stands for "no such name" in codePoint() and glyph(), so no row may use it.
    // Several names may share a glyph, as checkmark.shield and checkmark.shield.fill both give
    // 0xe8e8, so a glyph cannot be mapped back to one name. A name listed more than once ends up
    // as a single key with the value of its last row, so repeated rows have to agree.
    static const QHash<QString, char32_t> map{
        {QStringLiteral("app.badge.checkmark"), 0xe834},            // check_box
        {QStringLiteral("app.dashed"), 0xe3c2},                     // crop_free
        {QStringLiteral("app.fill"), 0xe5c3},                       // apps
        {QStringLiteral("arrow.clockwise"), 0xe5d5},                // refresh
        {QStringLiteral("arrow.down.circle"), 0xe884},              // get_app
        {QStringLiteral("arrow.down.circle.fill"), 0xf181},         // arrow_circle_down
        {QStringLiteral("arrow.triangle.2.circlepath"), 0xe627},    // sync
        {QStringLiteral("arrow.triangle.branch"), 0xe0b6},          // call_split
        {QStringLiteral("arrow.up.arrow.down"), 0xe8d5},            // swap_vert
        {QStringLiteral("arrow.up"), 0xe5d8},                       // arrow_upward
        {QStringLiteral("arrow.down"), 0xe5db},                     // arrow_downward
        {QStringLiteral("arrow.uturn.backward.circle.fill"), 0xe166},  // undo
        {QStringLiteral("bell"), 0xe7f5},                           // notifications_none
        {QStringLiteral("bell.badge"), 0xe7f7},                     // notifications_active
        {QStringLiteral("bell.slash"), 0xe7f6},                     // notifications_off
        {QStringLiteral("checkmark"), 0xe5ca},                      // check
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},          // check_circle
        {QStringLiteral("checkmark.seal"), 0xef76},                 // verified
        {QStringLiteral("checkmark.shield"), 0xe8e8},               // verified_user
        {QStringLiteral("checkmark.shield.fill"), 0xe8e8},          // verified_user
        {QStringLiteral("checkmark.square.fill"), 0xe834},          // check_box
        {QStringLiteral("clock"), 0xe8b5},                          // schedule
        {QStringLiteral("clock.arrow.circlepath"), 0xe889},         // history
        {QStringLiteral("cpu"), 0xe322},                            // memory
        {QStringLiteral("doc.text.magnifyingglass"), 0xe880},       // find_in_page
        {QStringLiteral("envelope.fill"), 0xe0be},                  // email
        {QStringLiteral("hammer.fill"), 0xe869},                    // build
        {QStringLiteral("iphone"), 0xe325},                         // phone_iphone
        {QStringLiteral("message.fill"), 0xe0c9},                   // message
        {QStringLiteral("photo.on.rectangle.angled"), 0xe413},      // photo_library
        {QStringLiteral("square.stack.3d.up.fill"), 0xe53b},        // layers
        {QStringLiteral("chevron.down"), 0xe5cf},                   // expand_more
        {QStringLiteral("chevron.up"), 0xe5ce},                     // expand_less
        {QStringLiteral("chevron.left"), 0xe5cb},                   // chevron_left
        {QStringLiteral("chevron.right"), 0xe5cc},                  // chevron_right
        {QStringLiteral("chevron.up.chevron.down"), 0xe5d7},        // unfold_more
        {QStringLiteral("circle.fill"), 0xef4a},                    // circle
        {QStringLiteral("circle.grid.2x2.fill"), 0xe3ea},           // grain
        {QStringLiteral("clock.arrow.circlepath"), 0xe889},         // history
        {QStringLiteral("doc.badge.xmark"), 0xe14b},                // block
        {QStringLiteral("doc.fill"), 0xe24d},                       // insert_drive_file
        {QStringLiteral("doc.on.doc"), 0xe14d},                     // content_copy
        {QStringLiteral("envelope"), 0xe0e1},                       // mail_outline
        {QStringLiteral("exclamationmark.circle.fill"), 0xe000},    // error
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002},  // warning
        {QStringLiteral("externaldrive.badge.checkmark"), 0xe1db},  // storage
        {QStringLiteral("eye"), 0xe8f4},                            // visibility
        {QStringLiteral("eye.slash.fill"), 0xe8f5},                 // visibility_off
        {QStringLiteral("finder"), 0xe2c7},                         // folder: the font has no Finder face
        {QStringLiteral("folder"), 0xe2c8},                         // folder_open
        {QStringLiteral("folder.fill"), 0xe2c7},                    // folder
        {QStringLiteral("folder.badge.gearshape"), 0xe617},         // folder_special
        {QStringLiteral("folder.badge.plus"), 0xe2cc},              // create_new_folder
        {QStringLiteral("gearshape.2.fill"), 0xe8b9},               // settings_applications
        {QStringLiteral("globe"), 0xe80b},                          // public
        {QStringLiteral("hammer"), 0xe869},                         // build
        {QStringLiteral("hourglass"), 0xe88b},                      // hourglass_empty
        {QStringLiteral("icloud"), 0xe2bd},                         // cloud
        {QStringLiteral("icloud.and.arrow.up"), 0xe2c3},            // cloud_upload
        {QStringLiteral("flame.fill"), 0xe80e},                     // whatshot
        {QStringLiteral("info.circle"), 0xe88f},                    // info_outline
        {QStringLiteral("info.circle.fill"), 0xe88e},               // info
        {QStringLiteral("internaldrive.fill"), 0xe1db},             // storage
        {QStringLiteral("lightbulb"), 0xe90f},                      // lightbulb_outline
        {QStringLiteral("lock.fill"), 0xe897},                      // lock
        {QStringLiteral("lock.shield"), 0xe32a},                    // security
        {QStringLiteral("lock.shield.fill"), 0xe32a},               // security
        {QStringLiteral("macwindow"), 0xe069},                      // web_asset
        {QStringLiteral("magnifyingglass"), 0xe8b6},                // search
        {QStringLiteral("minus.circle.fill"), 0xe15c},              // remove_circle
        {QStringLiteral("moon.fill"), 0xe51c},                      // dark_mode
        {QStringLiteral("moon.zzz.fill"), 0xef44},                  // bedtime
        {QStringLiteral("network"), 0xe894},                        // language
        {QStringLiteral("network.slash"), 0xe2c1},                  // cloud_off
        {QStringLiteral("opticaldiscdrive"), 0xe019},               // album
        {QStringLiteral("person.2"), 0xe7fc},                       // people_outline
        {QStringLiteral("person.2.fill"), 0xe7fb},                  // people
        {QStringLiteral("plus.circle.fill"), 0xe147},               // add_circle
        {QStringLiteral("power"), 0xe8ac},                          // power_settings_new
        {QStringLiteral("puzzlepiece.extension.fill"), 0xe87b},     // extension
        {QStringLiteral("questionmark.app.dashed"), 0xe8fd},        // help_outline
        {QStringLiteral("questionmark.circle"), 0xe8fd},            // help_outline
        {QStringLiteral("scope"), 0xe1b3},                          // gps_fixed
        {QStringLiteral("shippingbox.fill"), 0xe1a1},               // inventory_2
        {QStringLiteral("speedometer"), 0xe9e4},                    // speed
        {QStringLiteral("square.and.arrow.up"), 0xe6b8},            // ios_share
        {QStringLiteral("square.grid.2x2.fill"), 0xe9b0},           // grid_view
        {QStringLiteral("square.grid.3x3.square"), 0xe3ec},         // grid_on
        {QStringLiteral("square.on.square"), 0xe3e0},               // filter_none
        {QStringLiteral("stop.fill"), 0xe047},                      // stop
        {QStringLiteral("trash"), 0xe92e},                          // delete_outline
        {QStringLiteral("tray"), 0xe156},                           // inbox
        {QStringLiteral("waveform.path.ecg"), 0xeaa2},              // monitor_heart
        {QStringLiteral("xmark"), 0xe5cd},                          // close
    };
    return map;
}

// Guards g_family and g_tried, which change together in loadFont(). The name table is not covered,
// as it never changes once built.
QMutex g_mutex;
// The family name as Qt reports it after registration. It is empty before the first attempt and
// stays empty after a failed one, so only g_tried tells these two states apart.
QString g_family;
// Set once a real attempt has been made, whether or not it succeeded.
bool g_tried = false;

}  // namespace

// Makes at most one registration attempt per process and afterwards answers from the stored
// result. A call before the GUI application exists returns false without using up that attempt.
bool loadFont()
{
    // Held through the registration itself, so a second thread waits for the result instead of
    // registering the font again.
    QMutexLocker lock(&g_mutex);
    // A failed attempt is final: a font installed while the program runs is not picked up until
    // the next start.
    if (g_tried)
        return !g_family.isEmpty();
    // Fonts can only be registered once a GUI application exists; try again later otherwise.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // Set after the application check and before the registration. Moved above the check, an early
    // call would block the font for good; moved into the success branch, a lacking font file would
    // be tried again on each call.
    g_tried = true;
    // Qt returns -1 when the file is absent or cannot be read as a font.
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontPath));
    // 0 is a valid id, so the test must include it.
    if (id >= 0) {
        // A font file can report several families or none; the first one is taken, and an empty
        // list leaves g_family empty, which counts as failure.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            g_family = families.first();
    }
    // The same test as in the early return above, so the first call and later calls report success
    // alike.
    return !g_family.isEmpty();
}

// Does not load anything: until loadFont() has succeeded the result is empty. The name is returned
// by value, so the caller's copy stays valid after the lock is released.
QString fontFamily()
{
    QMutexLocker lock(&g_mutex);
    return g_family;
}

// The match is exact and case-sensitive: "arrow.up" gives 0xe5d8, while "Arrow.Up" gives 0.
char32_t codePoint(const QString& symbolName) { return table().value(symbolName, 0); }

// Works without the font being loaded, since it only converts the number from the table. The
// values lie in Unicode's private use area, so the character shows the intended icon only when
// drawn in the family from fontFamily().
QString glyph(const QString& symbolName)
{
    const char32_t cp = codePoint(symbolName);
    // Without this test an unknown name would give a string holding one NUL character, which is
    // not empty and would defeat a caller's isEmpty() check.
    if (cp == 0)
        return {};
    // The table's values all fit in 16 bits, so the result is a single QChar.
    return QString::fromUcs4(&cp, 1);
}

// Each name appears once, even if the table lists it in two rows, because the list is made from
// the map's keys.
QStringList names()
{
    QStringList list = table().keys();
    // QHash gives its keys in no defined order, which can differ between runs; sorting makes the
    // list stable for callers.
    list.sort();
    return list;
}

}  // namespace hl::SymbolTable
