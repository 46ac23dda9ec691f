#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// Arithmetic of the calculator: immediate execution, left to right, like a
// pocket calculator.
class CalculatorEngine {
public:
    // Keys: digits, ".", "+", "-", "*", "/", "=", "C" (clear), "B" (back),
    // "±" (sign).
    void press(const QString &key);
    QString display() const { return m_display; }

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

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void press(const QString &key);

    CalculatorEngine m_engine;
    QLineEdit *m_display;
};
