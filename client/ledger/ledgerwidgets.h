#pragma once

// Boxes of the ledger screens: an edit with a button, a date box that may
// be empty, and the amount box with its calculator.

#include <QDate>
#include <QLineEdit>
#include <QString>

class QAction;

namespace vemo::ledger {

// A line edit with a button at its right end. While the edit is read-only
// its button is disabled.
class ButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ButtonEdit(QWidget *parent = nullptr);

    QAction *button() const { return m_button; }
    void setButtonHint(const QString &hint);
    QString buttonHint() const;
    void setEditReadOnly(bool on);

signals:
    void buttonClicked();

protected:
    void setButtonGlyph(const QString &glyph);

private:
    QAction *m_button;
};

// Date box "yyyy-mm-dd", at most 10 characters, with a calendar drop-down.
// Its text may be empty; the text is what requests send.
class DateBox : public ButtonEdit {
    Q_OBJECT
public:
    explicit DateBox(QWidget *parent = nullptr);

    void setDate(const QDate &date);
    QDate date() const; // invalid when the text is no date

    // Wide enough for a whole date in its font, at any font height.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void popUpCalendar();
};

// Amount box: right aligned, at most 16 characters, numbers only, shown
// with grouping and two decimals (",0.00") once typed; its button opens the
// calculator "Vemo便捷计算器" and takes the result.
class AmountEdit : public ButtonEdit {
    Q_OBJECT
public:
    explicit AmountEdit(QWidget *parent = nullptr);

    // The amount; 0 for an empty text.
    double value() const;
    void setValue(double v);
    // The ",0.00" text of an amount.
    static QString displayText(double v);
    // Reads a typed amount (grouping commas allowed); false when it is none.
    static bool parse(const QString &text, double *v);

    // Wide enough for the largest amount in its font, at any font height.
    QSize minimumSizeHint() const override;

private:
    void reformat();
    void openCalculator();
};

// The width a box needs to show `text` whole in its font: the text between
// the box's frame and margins, and its button when it has one.
int BoxWidthFor(const QLineEdit *box, const QString &text);

// A read-only box of figures (a total, a page number) at least as wide as
// its widest expected text and always as wide as what it shows, in its font.
class FigureBox : public QLineEdit {
    Q_OBJECT
public:
    FigureBox(const QString &widest, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QString m_widest;
};

// Sets a box's text whole: a maximum length below the text's length is
// raised first, so a stored text is never cut.
void setStoredText(QLineEdit *edit, const QString &text);

} // namespace vemo::ledger
