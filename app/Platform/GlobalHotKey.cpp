#include "Platform/GlobalHotKey.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QObject>
#include <QString>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <vector>

#include "Services/Core/TolvarLogger.h"

namespace tolvar {

namespace {

// The modifier bits callers use, in the historical mask layout.
constexpr quint32 kCommandBit = 256;
constexpr quint32 kShiftBit = 512;
constexpr quint32 kOptionBit = 2048;
constexpr quint32 kControlBit = 4096;

// The eight core modifier bits of an event's state; the rest are buttons.
constexpr uint16_t kModifierBits = 0xff;
// NumLock sits on Mod2 on every common keymap; CapsLock is always Lock.
constexpr uint16_t kLockBits = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
// Each combination is grabbed once per lock state.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

struct Combination {
    xcb_keysym_t keysym = 0;
    uint16_t modifiers = 0;
};

// The one table from the callers' key code and modifier mask to X11. Key
// codes are the positions of the ANSI keyboard's letters (46 is M); letters
// are all a global shortcut here needs. Command maps to Super, the key that
// plays its part on Linux desktops; Option to Alt. Any other key code or
// modifier bit has no counterpart and yields nothing.
std::optional<Combination> x11Combination(quint32 keyCode, quint32 modifiers)
{
    struct Key {
        quint32 code;
        xcb_keysym_t keysym;
    };
    static constexpr Key kLetters[] = {
        {0, XK_a},  {1, XK_s},  {2, XK_d},  {3, XK_f},  {4, XK_h},  {5, XK_g},  {6, XK_z},
        {7, XK_x},  {8, XK_c},  {9, XK_v},  {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e},
        {15, XK_r}, {16, XK_y}, {17, XK_t}, {31, XK_o}, {32, XK_u}, {34, XK_i}, {35, XK_p},
        {37, XK_l}, {38, XK_j}, {40, XK_k}, {45, XK_n}, {46, XK_m},
    };
    struct Modifier {
        quint32 bit;
        uint16_t mask;
    };
    static constexpr Modifier kModifiers[] = {
        {kCommandBit, XCB_MOD_MASK_4},
        {kShiftBit, XCB_MOD_MASK_SHIFT},
        {kOptionBit, XCB_MOD_MASK_1},
        {kControlBit, XCB_MOD_MASK_CONTROL},
    };

    Combination combination;
    for (const Key &key : kLetters) {
        if (key.code == keyCode)
            combination.keysym = key.keysym;
    }
    if (combination.keysym == 0)
        return std::nullopt;
    quint32 unknown = modifiers;
    for (const Modifier &modifier : kModifiers) {
        if (modifiers & modifier.bit) {
            combination.modifiers |= modifier.mask;
            unknown &= ~modifier.bit;
        }
    }
    if (unknown != 0)
        return std::nullopt;
    return combination;
}

// The key that carries the letter's keysym in the first group of the
// current keyboard map, lower or upper case.
std::optional<xcb_keycode_t> keycodeFor(xcb_connection_t *connection, xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_keycode_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, first, static_cast<uint8_t>(count)), nullptr);
    if (!reply)
        return std::nullopt;
    const xcb_keysym_t upper = keysym - (XK_a - XK_A);
    const int perKey = reply->keysyms_per_keycode;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(reply);
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
    std::optional<xcb_keycode_t> found;
    for (int index = 0; perKey > 0 && index < count && !found; ++index) {
        for (int column = 0; column < std::min(perKey, 2); ++column) {
            const int at = index * perKey + column;
            if (at < length && (symbols[at] == keysym || symbols[at] == upper)) {
                found = static_cast<xcb_keycode_t>(first + index);
                break;
            }
        }
    }
    std::free(reply);
    return found;
}

void logNoX11Once()
{
    static std::atomic_bool logged{false};
    if (!logged.exchange(true))
        TolvarLogger::info(QStringLiteral("global hot key not available: no X11"));
}

} // namespace

struct GlobalHotKey::Impl final : QAbstractNativeEventFilter {
    struct Grab {
        xcb_window_t root;
        uint16_t modifiers;
    };

    xcb_connection_t *connection = nullptr;
    std::vector<xcb_window_t> roots;
    xcb_keycode_t keycode = 0;
    uint16_t modifiers = 0;
    std::function<void()> onPress;
    std::vector<Grab> grabs;
    // Whether our key is down since a press we saw, and the server time of
    // its last release: the two ways an auto-repeat shows itself.
    bool held = false;
    std::optional<xcb_timestamp_t> lastRelease;
    // Queued presses are calls on this object; they die with it.
    QObject context;

    bool isRoot(xcb_window_t window) const
    {
        return std::find(roots.begin(), roots.end(), window) != roots.end();
    }

    // Grabs every lock variant on every root. All requests go out at once,
    // then each answer is checked; when any grab was refused (another
    // client holds that combination), the ones that took are released.
    bool grabAll()
    {
        std::vector<Grab> wanted;
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_window_t root : roots) {
            for (uint16_t lock : kLockVariants) {
                const Grab grab{root, static_cast<uint16_t>(modifiers | lock)};
                wanted.push_back(grab);
                // owner_events 0: press and release both go to the root
                // window, also while one of our own windows has the focus.
                // Otherwise that window would get the release, the hold
                // would never end and every later press would pass for a
                // repeat.
                cookies.push_back(xcb_grab_key_checked(connection, 0, grab.root, grab.modifiers, keycode,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
        bool complete = true;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            if (xcb_generic_error_t *error = xcb_request_check(connection, cookies[i])) {
                complete = false;
                std::free(error);
            } else {
                grabs.push_back(wanted[i]);
            }
        }
        if (!complete)
            ungrabAll();
        return complete;
    }

    void ungrabAll()
    {
        for (const Grab &grab : grabs)
            xcb_ungrab_key(connection, keycode, grab.root, grab.modifiers);
        grabs.clear();
        xcb_flush(connection);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        // Presses and releases share one layout.
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        if (key->detail != keycode || !isRoot(key->event))
            return false;

        if (type == XCB_KEY_RELEASE) {
            const bool ours = held;
            held = false;
            lastRelease = key->time;
            return ours;
        }
        if ((key->state & kModifierBits & ~kLockBits) != modifiers)
            return false;
        const bool repeat = held || (lastRelease && *lastRelease == key->time);
        held = true;
        if (!repeat) {
            // Queued, so the action may destroy this object; the copy keeps
            // the action alive while it runs.
            QMetaObject::invokeMethod(
                &context,
                [this] {
                    const std::function<void()> action = onPress;
                    if (action)
                        action();
                },
                Qt::QueuedConnection);
        }
        return true;
    }
};

GlobalHotKey::GlobalHotKey(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::unique_ptr<GlobalHotKey> GlobalHotKey::create(quint32 keyCode, quint32 modifiers, std::function<void()> onPress)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app && QGuiApplication::platformName() == QLatin1String("xcb")
                    ? app->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        logNoX11Once();
        return nullptr;
    }

    const std::optional<Combination> combination = x11Combination(keyCode, modifiers);
    if (!combination)
        return nullptr;
    const std::optional<xcb_keycode_t> keycode = keycodeFor(connection, combination->keysym);
    if (!keycode)
        return nullptr;

    auto impl = std::make_unique<Impl>();
    impl->connection = connection;
    impl->keycode = *keycode;
    impl->modifiers = combination->modifiers;
    impl->onPress = std::move(onPress);
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0; xcb_screen_next(&it))
        impl->roots.push_back(it.data->root);
    if (!impl->grabAll()) {
        TolvarLogger::warn(QStringLiteral("global hot key not available: the key combination is taken by another "
                                          "program or Tolvar instance"));
        return nullptr;
    }

    app->installNativeEventFilter(impl.get());
    return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(std::move(impl)));
}

GlobalHotKey::~GlobalHotKey()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return; // the connection closed with the application, taking the grabs along
    app->removeNativeEventFilter(m_impl.get());
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection() == m_impl->connection)
        m_impl->ungrabAll();
}

} // namespace tolvar
