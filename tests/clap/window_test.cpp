#include "ClapHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <array>
#include <cmath>

namespace
{
// The X windows under `parent`.
unsigned int children (Display* display, Window parent)
{
    Window root = 0, up = 0, *list = nullptr;
    unsigned int count = 0;
    XSync (display, False);
    if (XQueryTree (display, parent, &root, &up, &list, &count) == 0)
        return 0;
    if (list != nullptr)
        XFree (list);
    return count;
}

TEST (ClapWindow, OpensResizesAndClosesTenTimes)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    // A host keeps the X errors of its plug-ins' requests to itself, as every toolkit's handler does; Xlib's own
    // would end the process (the framework asks for window-manager properties this bare display lacks).
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 2000, 1400, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    const claphost::Module module (KAV_CLAP_FILE);
    ASSERT_TRUE (module.error.empty()) << module.error;
    claphost::Host h (module);
    ASSERT_NE (h.plugin, nullptr);
    ASSERT_TRUE (h.activate (48000.0, 512));
    const auto* gui = h.gui();
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (h.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (h.plugin, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (gui->create (h.plugin, CLAP_WINDOW_API_X11, true)) << "floating windows are not offered";

    std::vector<float> left (512), right (512);
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        const double scale = round % 2 == 0 ? 1.0 : 1.5;
        ASSERT_TRUE (gui->create (h.plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (gui->set_scale (h.plugin, scale));
        EXPECT_FALSE (gui->set_scale (h.plugin, std::nan ("")));
        std::uint32_t w = 0, hgt = 0;
        ASSERT_TRUE (gui->get_size (h.plugin, &w, &hgt));
        EXPECT_EQ (w, (std::uint32_t) (1280 * scale));
        EXPECT_EQ (hgt, (std::uint32_t) (860 * scale));

        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (h.plugin, &window));
        ASSERT_TRUE (gui->show (h.plugin));
        EXPECT_EQ (children (display, parent), 1u);
        h.runTimers (3);
        h.process (left.data(), right.data(), 512, {claphost::noteOn (0, 60 + round, 0.7)});

        EXPECT_TRUE (gui->can_resize (h.plugin));
        // The window keeps within 900 x 645 .. 2560 x 1720, in the host's pixels at its scale.
        for (const auto& [askW, askH, wantW, wantH] :
             {std::array<std::uint32_t, 4>{100, 100, 900, 645}, {5000, 5000, 2560, 1720}, {1000, 700, 1000, 700}})
        {
            w = (std::uint32_t) (askW * scale);
            hgt = (std::uint32_t) (askH * scale);
            ASSERT_TRUE (gui->adjust_size (h.plugin, &w, &hgt));
            // A host pixel size covers the window's own size: 645 at 1.5 is 968 pixels.
            EXPECT_EQ (w, (std::uint32_t)std::ceil (wantW * scale));
            EXPECT_EQ (hgt, (std::uint32_t)std::ceil (wantH * scale));
        }
        // A size the host has had adjusted is the size the window takes.
        std::uint32_t wantW = (std::uint32_t) (1100 * scale), wantH = (std::uint32_t) (777 * scale);
        ASSERT_TRUE (gui->adjust_size (h.plugin, &wantW, &wantH));
        ASSERT_TRUE (gui->set_size (h.plugin, wantW, wantH));
        h.runTimers (2);
        ASSERT_TRUE (gui->get_size (h.plugin, &w, &hgt));
        EXPECT_EQ (w, wantW);
        EXPECT_EQ (hgt, wantH);
        EXPECT_NEAR (hgt, 777 * scale, scale); // within one unit of the editor

        ASSERT_TRUE (gui->hide (h.plugin));
        gui->destroy (h.plugin);
        h.runTimers (1);
        EXPECT_EQ (children (display, parent), 0u) << "the window went with the editor";
    }
    EXPECT_EQ (h.resizeRequests, 0) << "the host's own resizes are not requested back";

    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
} // namespace
