// The value of an operand read from a variable before code runs that may write the variable (a
// later operand or argument that calls a function, or the callee itself): a value of its own,
// made without copying text.
//
// A variable's own text (string, wide string, binary) moves into the holder and the cell keeps a
// borrowed record of it. A write into the cell releases only what the cell owns, so the text
// taken stays with the holder; when the cell still holds the borrowed record at the end, it gets
// its text back. A table is shared (a write through the cell then copies it first), an object
// shared by its reference count, a number copied.
#pragma once

#include <cstring>

#include "script/runtime.hpp"

namespace vyx::script {

class TakenValue {
public:
    explicit TakenValue(VYX_State* L) : L_(L) { vyx_init_nil(&o); }
    TakenValue(const TakenValue&) = delete;
    TakenValue& operator=(const TakenValue&) = delete;
    ~TakenValue() {
        give_back();
        if (o.ownership == VYX_OWNED && has_content(o.type)) VYX_FreeObjectContent(L_, &o);
    }

    // Takes the value the cell holds now; answers the record of the value taken.
    TObject* take(TObject* cell) {
        if (!has_content(cell->type)) {
            std::memcpy(&o, cell, sizeof o);
            o.ownership = VYX_OWNED;
        } else if (lendable(cell->type) && cell->ownership == VYX_OWNED) {
            std::memcpy(&o, cell, sizeof o);
            cell->ownership = VYX_BORROWED;
            lent_from_ = cell;
        } else if (lendable(cell->type) && cell->ownership == VYX_BORROWED) {
            // Lent already by a holder made before this one, which outlives it.
            std::memcpy(&o, cell, sizeof o);
        } else {
            copy_value(L_, &o, cell);
        }
        return &o;
    }

    // The text goes back to the cell when the cell still holds it; true then (the value taken is
    // the cell's value again, and this holder is empty). False when the cell was written
    // meanwhile or nothing was lent; the value taken stays here until the holder ends.
    bool give_back() {
        TObject* cell = lent_from_;
        if (!cell) return false;
        lent_from_ = nullptr;
        if (cell->ownership != VYX_BORROWED || cell->type != o.type ||
            vyx_payload_word(cell) != vyx_payload_word(&o))
            return false;
        cell->ownership = VYX_OWNED;
        vyx_init_nil(&o);
        return true;
    }

    TObject o;

private:
    static bool lendable(int type) {
        return type == VT_STRING || type == VT_WSTRING || type == VT_BINARY;
    }

    VYX_State* L_;
    TObject* lent_from_ = nullptr;
};

}  // namespace vyx::script
