#pragma once

// A window other than the main one, built the first time anything reaches
// for it (its menu item, mostly) rather than at start-up: the program shows
// its main window without first laying out four hidden ones, their texts
// shaped and their grids set up. Once built it lives until the program ends,
// as a window built at start-up would.
template <class Window>
class OnDemand {
public:
    constexpr OnDemand() = default;
    OnDemand(const OnDemand&) = delete;
    OnDemand& operator=(const OnDemand&) = delete;

    // The window, built now if it was not yet.
    Window* get()
    {
        if (!window_)
            window_ = new Window;
        return window_;
    }
    Window* operator->() { return get(); }
    operator Window*() { return get(); }
    // Not a test of whether it exists, which would build it: see built().
    explicit operator bool() const = delete;

    // The window if it has been built, else null; builds nothing.
    Window* built() const { return window_; }

    void destroy()
    {
        delete window_;
        window_ = nullptr;
    }

private:
    Window* window_ = nullptr;
};
