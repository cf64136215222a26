/*
 * A key counts as not taken when OnKeyDown is unset or throws.
 */
#include "toolkit/forms.h"

bool TControl::KeyDown(TKey Key) {
    if (!OnKeyDown)
        return false;
    bool taken = false;
    CallHandler([this, Key, &taken] { taken = OnKeyDown(this, Key); });
    return taken;
}
