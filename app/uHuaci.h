// The screen capture object. No capture mechanism is built in: switching it
// on or off changes nothing and it never calls back, but it keeps the
// callbacks that a capture mechanism would feed on the main thread.
#pragma once

#include <functional>

using TCaptureTextEvent = std::function<void(const char16_t *text)>;

class THuaciObj {
public:
    THuaciObj() = default;
    virtual ~THuaciObj() {
        SetHuaci(false);
        SetQuci(false);
    }
    THuaciObj(const THuaciObj &) = delete;
    THuaciObj &operator=(const THuaciObj &) = delete;

    TCaptureTextEvent OnHuaciText;
    TCaptureTextEvent OnQuciText;

    void SetHuaci(bool on) { FHuaciOn = on; }
    void SetQuci(bool on) { FQuciOn = on; }
    // The switches as last set, for a capture mechanism to follow.
    bool Huaci() const { return FHuaciOn; }
    bool Quci() const { return FQuciOn; }

private:
    bool FHuaciOn = false;
    bool FQuciOn = false;
};
