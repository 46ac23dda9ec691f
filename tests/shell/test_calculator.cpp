/*
 * Presses key sequences into a fresh CalculatorEngine and compares the display each one leaves. It
 * also checks the dialog's window title and its starting display of 0.
 */
#include "calculatordialog.h"

#include <gtest/gtest.h>

TEST(Calculator, KeysGiveTheDisplay)
{
    struct Case {
        QStringList keys;
        QString display;
    };
    // The rows fix the rules: operators apply left to right, so 2+3*4 gives 20; '=' with no second
    // operand reuses the display, so 3+= gives 6; a second operator replaces the first; B drops
    // the last digit; C clears the division error.
    const Case cases[] = {
        {{"1", "2", "+", "3", "="}, "15"},
        {{"2", "+", "3", "*", "4", "="}, "20"}, // left to right
        {{"1", "0", "/", "4", "="}, "2.5"},
        {{"0", ".", "1", "+", "0", ".", "2", "="}, "0.3"},
        {{"5", "-", "8", "="}, "-3"},
        {{"1", "2", "3", "B"}, "12"},
        {{"7", "±"}, "-7"},
        {{"9", "/", "0", "="}, "除数不能为0"},
        {{"9", "/", "0", "=", "C", "4"}, "4"},
        {{"3", "+", "="}, "6"},
        {{"2", "*", "+", "5", "="}, "7"}, // the last operator counts
    };
    for (const Case &c : cases) {
        // A new engine for each row, so no operand or pending operator carries over from one
        // sequence to the next.
        CalculatorEngine e;
        for (const QString &k : c.keys)
            e.press(k);
        EXPECT_EQ(e.display(), c.display) << c.keys.join(' ').toStdString();
    }
}

TEST(Calculator, DialogCarriesItsTitle)
{
    CalculatorDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Vemo方便计算器"));
    EXPECT_EQ(dlg.display(), QStringLiteral("0"));
}
