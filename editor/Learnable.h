#pragma once

#include "../plugin/Plugin.h"
#include "CosmicLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A click that asks for a control's menu rather than working it: the right button, or Ctrl with the left one (the
// one-button habit, kept on every system).
inline bool isMenuClick (const juce::MouseEvent& e)
{
    return e.mods.isPopupMenu() || (e.mods.isCtrlDown() && e.mods.isLeftButtonDown());
}

// What every control that stands for a parameter has for MIDI learn: its menu, what the menu's items do, the look
// while a learn waits for a controller, and the controller in its tooltip. The parameter is the one the control is
// named after; only parameters a host may automate have a menu.
class LearnableControl
{
public:
    enum MenuItem
    {
        learnItem = 1,
        forgetItem,
        forgetAllItem
    };

    virtual ~LearnableControl()
    {
        if (owner != nullptr)
            owner->removeMouseListener (&parts);
    }

    // Gives the control its menu.
    void learnFrom (KaveluneProcessor& p)
    {
        processor = &p;
        row = kav::parameterIndex (component().getName().toStdString());
        if (owner == nullptr)
        {
            owner = &component();
            owner->addMouseListener (&parts, true);
        }
        showMenu = [this] (juce::PopupMenu menu)
        {
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&component()),
                                [safe = juce::Component::SafePointer<juce::Component> (&component()), this] (int item)
                                {
                                    if (safe != nullptr)
                                        choose (item);
                                });
        };
    }

    // The parameter's row in the parameter table, or -1.
    int parameter() const { return row; }
    bool hasMenu() const { return processor != nullptr && kav::ControllerBindings::learnableParameter (row); }

    // The menu a right-click opens; empty when the control has none.
    juce::PopupMenu menu() const
    {
        juce::PopupMenu m;
        if (!hasMenu())
            return m;
        m.addItem (learnItem, "Learn MIDI controller");
        if (const int controller = processor->controllerBindings.controllerOf (row); controller >= 0)
            m.addItem (forgetItem, "Forget CC " + juce::String (controller));
        m.addItem (forgetAllItem, "Forget all MIDI controllers", !processor->controllerBindings.list().empty());
        return m;
    }

    // What an item of the menu does.
    void choose (int item)
    {
        if (!hasMenu())
            return;
        const auto id = component().getName();
        if (item == learnItem)
            processor->learnController (id);
        else if (item == forgetItem)
            processor->forgetController (id);
        else if (item == forgetAllItem)
            processor->forgetAllControllers();
        else
            return;
        learnChanged();
    }

    // Shows the menu at the control, asynchronously; the tests look at it instead.
    std::function<void (juce::PopupMenu)> showMenu;
    // A learn started or ended here: the window follows at once rather than at its next tick.
    std::function<void()> onLearnChanged;

    // The waiting look follows the processor: painted again only when it changes.
    void follow()
    {
        const bool now = hasMenu() && processor->controllerBindings.learning() == row;
        if (now != waiting)
        {
            waiting = now;
            component().repaint();
        }
    }
    // As of the last follow.
    bool isWaiting() const { return waiting; }

    virtual juce::Component& component() = 0;

protected:
    // Whether a press is the menu's or ends a learn, rather than the control's.
    bool takesPress (const juce::MouseEvent& e)
    {
        if (!hasMenu())
            return false;
        if (processor->controllerBindings.learning() == row)
        {
            // The second click on a waiting control cancels the learn.
            processor->cancelLearning();
            learnChanged();
            return true;
        }
        if (!isMenuClick (e))
            return false;
        if (showMenu != nullptr)
            showMenu (menu());
        return true;
    }

    // A press the control never saw ends: a value box that a Ctrl-click opened for typing closes unchanged.
    void endTakenPress()
    {
        for (auto* child : component().getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                box->hideEditor (true);
    }

    juce::String withController (const juce::String& tooltip) const
    {
        const int controller = processor != nullptr ? processor->controllerBindings.controllerOf (row) : -1;
        if (controller < 0)
            return tooltip;
        const auto line = "MIDI CC " + juce::String (controller);
        return tooltip.isEmpty() ? line : tooltip + "\n" + line;
    }

    // An outline in the main accent round the whole control while it waits for a controller.
    void paintWaiting (juce::Graphics& g)
    {
        if (!waiting)
            return;
        const auto r = component().getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (cosmic::cyan.withAlpha (0.1f));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (cosmic::cyan);
        g.drawRoundedRectangle (r, 6.0f, 1.5f);
    }

    // Whether the control's own handler saw the press, and took it.
    bool pressSeen = false;
    bool pressTaken = false;

private:
    void learnChanged()
    {
        follow();
        if (onLearnChanged != nullptr)
            onLearnChanged();
    }

    // A press on a part of the control with clicks of its own (a slider's value box) opens the menu too, and
    // leaves the part what it does with a click.
    struct Parts : juce::MouseListener
    {
        explicit Parts (LearnableControl& c) : control (c) {}
        // Called after the control's own handlers, which see the presses on the control itself and on parts
        // that hand their presses on to it (a box's caption).
        void mouseDown (const juce::MouseEvent& e) override
        {
            taken = !control.pressSeen && control.takesPress (e);
            control.pressSeen = false;
        }
        void mouseUp (const juce::MouseEvent&) override
        {
            if (taken)
                control.endTakenPress();
            taken = false;
        }
        LearnableControl& control;
        bool taken = false;
    } parts{*this};

    KaveluneProcessor* processor = nullptr;
    juce::Component* owner = nullptr;
    int row = -1;
    bool waiting = false;
};

// A slider, box or toggle with MIDI learn: a right-click or Ctrl-click opens the menu and never also works the
// control (no drag, no list, no toggle), nor does the click that cancels a waiting learn.
template <typename Control> class Learnable : public Control, public LearnableControl
{
public:
    using Control::Control;

    void mouseDown (const juce::MouseEvent& e) override
    {
        pressTaken = takesPress (e);
        pressSeen = true;
        if (!pressTaken)
            Control::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (!pressTaken)
            Control::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (pressTaken)
            endTakenPress();
        else
            Control::mouseUp (e);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (!pressTaken)
            Control::mouseDoubleClick (e);
    }

    juce::String getTooltip() override { return withController (Control::getTooltip()); }

    void paintOverChildren (juce::Graphics& g) override
    {
        Control::paintOverChildren (g);
        paintWaiting (g);
    }

    juce::Component& component() override { return *this; }
};
