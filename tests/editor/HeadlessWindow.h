#pragma once

// A window for the editor without a display: a desktop window of its own kind, so that focus, the framework's
// mouse path (which hands the keyboard focus around on a click) and key presses run as they do on screen.

#include <juce_gui_basics/juce_gui_basics.h>

namespace test
{
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& c, int flags) : juce::ComponentPeer (c, flags), bounds (c.getBounds()) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    juce::ComponentPeer::OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool takeFocus) override
    {
        if (takeFocus)
            grabFocus();
    }
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return focused; }
    void grabFocus() override
    {
        if (!focused)
        {
            focused = true;
            handleFocusGain();
        }
    }
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {"Software Renderer"}; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

    bool focused = false;

private:
    juce::Rectangle<int> bounds;
};

// Holds a component in a headless desktop window.
class HeadlessWindow : public juce::Component
{
public:
    explicit HeadlessWindow (juce::Component& content) : held (content)
    {
        setBounds (content.getLocalBounds());
        addAndMakeVisible (content);
        addToDesktop (0);
        setVisible (true);
    }

    ~HeadlessWindow() override
    {
        removeChildComponent (&held);
        removeFromDesktop();
    }

    HeadlessPeer& peer() { return *static_cast<HeadlessPeer*> (getPeer()); }

    // A press and release at `at` in the content's coordinates, through the framework's own mouse path.
    void click (juce::Point<int> at, juce::ModifierKeys mods = {})
    {
        press (at, mods);
        release (at, mods);
    }

    // The pointer moving to `at` with no button down.
    void move (juce::Point<int> at) { send (at, {}); }

    // With the left button unless `mods` names another.
    void press (juce::Point<int> at, juce::ModifierKeys mods = {})
    {
        send (at, mods.isAnyMouseButtonDown() ? mods : mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    }

    void release (juce::Point<int> at, juce::ModifierKeys mods = {})
    {
        send (at, mods.withoutMouseButtons());
        // The framework tells a second click from a new one by time.
        time += 1000;
    }

    void clickOn (juce::Component& c, juce::ModifierKeys mods = {})
    {
        click (held.getLocalPoint (&c, c.getLocalBounds().getCentre()), mods);
    }

    // A key press as the platform reports it; whether a component used it.
    bool key (const juce::KeyPress& k) { return peer().handleKeyPress (k); }

private:
    void send (juce::Point<int> at, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        time += 50;
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, getLocalPoint (&held, at).toFloat(),
                                 mods, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, time);
    }

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new HeadlessPeer (*this, styleFlags); }

    juce::Component& held;
    juce::int64 time = 1000000;
};
} // namespace test
