#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// Arithmetic of the calculator: immediate execution, left to right, like a
// pocket calculator.
class CalculatorEngine {
public:
    // Keys: digits, ".", "+", "-", "*", "/", "=", "C" (clear), "B" (back),
    // "±" (sign).
    void press(const QString &key);
    QString display() const { return m_display; }
    // Starts over from an amount (its grouping commas ignored), as if typed
    // and followed by "=": the next digit starts a new number.
    void startFrom(const QString &amount);

private:
    void apply();
    static QString format(double v);

    QString m_display = QStringLiteral("0");
    double m_acc = 0;
    QString m_op;
    bool m_fresh = true; // the next digit starts a new number
    bool m_error = false;
};

// The calculator dialog of the main window, frameless with a title strip.
class CalculatorDialog : public QDialog {
    Q_OBJECT
public:
    explicit CalculatorDialog(QWidget *parent = nullptr);

    QString display() const;
    // For an amount box: starts from its amount and shows the OK button.
    // The result is taken (the dialog accepted) only by Enter, which first
    // works out "=", or by OK; Escape and the close picture reject it.
    void startFrom(const QString &amount);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void press(const QString &key);

    void takeResult();

    CalculatorEngine m_engine;
    QLineEdit *m_display;
    QPushButton *m_ok;
    bool m_takesResult = false; // started from an amount
};
