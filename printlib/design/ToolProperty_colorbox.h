#pragma once

// The colour box of the property dialog: a drop-down of colour values.

#include "pubUnit.h"

#include <QComboBox>

#include <functional>

// The standard, extended and system colours, the value the box was last
// given when it is none of them, and a last entry "自定义..." that asks for
// any RGB colour.
class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget *parent = nullptr);
    TColor Selected() const;
    void SetSelected(TColor value);

    // Where "自定义..." gets its colour; a colour dialog when unset. False
    // when cancelled.
    static void SetColorChooser(std::function<bool(QWidget *, TColor &)> chooser);

private:
    void activatedAt(int index);
    int indexOfValue(TColor value) const;
    TColor FLast = clBlack;
};
