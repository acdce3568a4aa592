// The X11 declarations come with the framework's headers only when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "HostKeys.h"

#if JUCE_LINUX || JUCE_BSD
namespace
{
// The X key symbol of a key as the framework reports it: special keys carry the low byte of their symbol,
// marked with the framework's flag for the keys of the 0xFF00 page; characters are their own symbols.
KeySym keySymbolOf (const juce::KeyPress& key)
{
    constexpr int extendedKey = 0x10000000;
    const int code = key.getKeyCode();
    if ((code & extendedKey) != 0)
        return (KeySym)(0xff00 | (code & 0xff));
    for (const int control :
         {juce::KeyPress::tabKey, juce::KeyPress::returnKey, juce::KeyPress::escapeKey, juce::KeyPress::backspaceKey})
        if (code == control)
            return (KeySym)(0xff00 | code);
    if (code > 0 && code < 0x100)
        return (KeySym)code;
    return code > 0 ? (KeySym)(0x01000000 | code) : NoSymbol;
}

unsigned int modifierMaskOf (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return (mods.isShiftDown() ? ShiftMask : 0u) | (mods.isCtrlDown() ? ControlMask : 0u) |
           (mods.isAltDown() ? Mod1Mask : 0u);
}
} // namespace

bool passKeyToHostWindow (juce::Component& window, const juce::KeyPress& key)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;
    auto& x = *juce::X11Symbols::getInstance();
    const auto ours = (::Window)peer->getNativeHandle();

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (x.xQueryTree (display, ours, &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        x.xFree (children);
    // A window of its own (the standalone application) has no host to hand keys to.
    if (parent == 0 || parent == root)
        return false;

    const auto symbol = keySymbolOf (key);
    const auto keycode = symbol != NoSymbol ? x.xKeysymToKeycode (display, symbol) : 0;
    if (keycode == 0)
        return false;

    // The press and its release, sent to the host's window and on up to whichever of its ancestors listens
    // for keys, as the server would deliver them to the host's own window. (The event types by number: the
    // framework's headers take back the names, which clash with its own.)
    constexpr int keyPressEvent = 2, keyReleaseEvent = 3;
    XEvent event{};
    auto& k = event.xkey;
    k.display = display;
    k.window = parent;
    k.root = root;
    k.time = CurrentTime;
    k.state = modifierMaskOf (key);
    k.keycode = keycode;
    k.same_screen = True;
    k.type = keyPressEvent;
    const bool sent = x.xSendEvent (display, parent, True, KeyPressMask, &event) != 0;
    k.type = keyReleaseEvent;
    x.xSendEvent (display, parent, True, KeyReleaseMask, &event);
    x.xFlush (display);
    return sent;
}

bool hostWindowHasFocus (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;
    auto& x = *juce::X11Symbols::getInstance();

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window focus = 0;
    int revert = 0;
    x.xGetInputFocus (display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return false;
    // Up from the plug-in's window to the root: the focus on one of its ancestors.
    auto current = (::Window)peer->getNativeHandle();
    for (int depth = 0; depth < 16; ++depth)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (x.xQueryTree (display, current, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            x.xFree (children);
        if (parent == 0 || parent == root)
            return false;
        if (parent == focus)
            return true;
        current = parent;
    }
    return false;
}

juce::String desktopResources()
{
    // Without a display to ask, the framework would try to open one.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return {};
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return {};
    auto& x = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto property = x.xInternAtom (display, "RESOURCE_MANAGER", True);
    if (property == None)
        return {};
    const juce::XWindowSystemUtilities::GetXProperty resources (display, x.xDefaultRootWindow (display), property, 0,
                                                                65536, false, XA_STRING);
    if (!resources.success || resources.data == nullptr || resources.actualFormat != 8)
        return {};
    return juce::String::fromUTF8 ((const char*)resources.data, (int)resources.numItems);
}
#else
juce::String desktopResources() { return {}; }
bool passKeyToHostWindow (juce::Component&, const juce::KeyPress&) { return false; }
bool hostWindowHasFocus (juce::Component&) { return false; }
#endif
