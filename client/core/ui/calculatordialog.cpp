/*
 * Implements a left-to-right pocket calculator and the frameless dialog around it.
 * CalculatorEngine keeps the shown text, an accumulator, the pending operator and a fresh-entry
 * flag. Each key updates these, and an operator or "=" folds the shown number into the accumulator
 * through apply. CalculatorDialog builds the button grid and maps keyboard keys onto the same key
 * strings. It passes each key to the engine and copies the engine's text into a read-only line
 * edit. Started from an amount, it shows an OK button, and Enter accepts the worked-out result.
 */
#include "calculatordialog.h"

#include "titlestrip.h"
#include "u_style.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

void CalculatorEngine::press(const QString &key)
{
    // Clear is handled before the error check, so it is the only key that leaves the division
    // error.
    if (key == QLatin1String("C")) {
        *this = CalculatorEngine();
        return;
    }
    if (m_error)
        return;
    if (key.size() == 1 && key[0].isDigit()) {
        // A fresh entry or a lone "0" is replaced by the digit. Otherwise digits are appended
        // until the text is 16 characters long, counting any sign and point.
        if (m_fresh || m_display == QLatin1String("0"))
            m_display = key;
        else if (m_display.size() < 16)
            m_display += key;
        m_fresh = false;
    } else if (key == QLatin1String(".")) {
        if (m_fresh) {
            m_display = QStringLiteral("0.");
            m_fresh = false;
        } else if (!m_display.contains(QLatin1Char('.')))
            m_display += QLatin1Char('.');
    } else if (key == QLatin1String("B")) {
        // Backspace does nothing on a fresh result, so a computed value cannot be edited digit by
        // digit. Chopping down to "" or "-" gives "0".
        if (!m_fresh) {
            m_display.chop(1);
            if (m_display.isEmpty() || m_display == QLatin1String("-"))
                m_display = QStringLiteral("0");
        }
    } else if (key == QStringLiteral("±")) {
        // Example: "12" becomes "-12" and back again, while "0" takes no sign.
        if (m_display != QLatin1String("0"))
            m_display = m_display.startsWith(QLatin1Char('-')) ? m_display.mid(1) : QLatin1Char('-') + m_display;
    } else if (key == QLatin1String("=")) {
        apply();
        m_op.clear();
        m_fresh = true;
    } else if (key == QLatin1String("+") || key == QLatin1String("-") || key == QLatin1String("*")
               || key == QLatin1String("/")) {
        // A fresh display with a pending operator only replaces the operator: 5 + * 3 = gives 15.
        // An empty m_op also applies, which moves a started-from amount into the accumulator.
        // Trace of 2 + 3 * 4 =: '+' stores 2, '*' applies 2+3 and shows 5, and '=' applies 5*4 and
        // shows 20.
        if (!m_fresh || m_op.isEmpty())
            apply();
        m_op = key;
        m_fresh = true;
    }
}

void CalculatorEngine::startFrom(const QString &amount)
{
    *this = CalculatorEngine();
    QString t = amount.trimmed();
    // Example: " 1,234.50 " becomes 1234.5. Text that is not a finite number leaves the display at
    // "0".
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok && std::isfinite(v))
        m_display = format(v);
}

void CalculatorEngine::apply()
{
    // With no pending operator the result is the shown number itself, which is how the first
    // operand reaches the accumulator.
    const double x = m_display.toDouble();
    double r = x;
    if (m_op == QLatin1String("+"))
        r = m_acc + x;
    else if (m_op == QLatin1String("-"))
        r = m_acc - x;
    else if (m_op == QLatin1String("*"))
        r = m_acc * x;
    else if (m_op == QLatin1String("/")) {
        // The error text takes the display's place and m_acc is kept; every key but C is ignored
        // from here on.
        if (x == 0) {
            m_error = true;
            m_display = QStringLiteral("除数不能为0");
            return;
        }
        r = m_acc / x;
    }
    m_acc = r;
    m_display = format(r);
}

QString CalculatorEngine::format(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("0");
    // Fifteen significant digits, so 0.1+0.2 shows "0.3"; very large or very small values come out
    // in exponent form.
    QString s = QString::number(v, 'g', 15);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

CalculatorDialog::CalculatorDialog(QWidget *parent) : QDialog(parent), m_display(new QLineEdit(this))
{
    setObjectName(QStringLiteral("jisuanqi"));
    setWindowTitle(QStringLiteral("Vemo方便计算器"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    auto *strip = new vemo::TitleStrip(this);
    strip->setObjectName(QStringLiteral("calcTitle"));
    strip->setCaption(windowTitle());
    strip->setFixedHeight(36);
    auto *close = new QToolButton(strip);
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    close->setFixedSize(30, 30);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    strip->addRight(close);
    outer->addWidget(strip);

    auto *body = new QWidget(this);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(6);
    m_display->setReadOnly(true);
    m_display->setAlignment(Qt::AlignRight);
    m_display->setMinimumHeight(44);
    m_display->setText(m_engine.display());
    grid->addWidget(m_display, 0, 0, 1, 4);
    // nullptr marks the cell covered by the "=" button, which spans columns 2 and 3.
    const char *const keys[5][4] = {{"C", "B", "±", "/"},
                                    {"7", "8", "9", "*"},
                                    {"4", "5", "6", "-"},
                                    {"1", "2", "3", "+"},
                                    {"0", ".", "=", nullptr}};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (!keys[r][c])
                continue;
            const QString key = QString::fromUtf8(keys[r][c]);
            QString face = key;
            if (key == QLatin1String("B"))
                face = QStringLiteral("←");
            else if (key == QLatin1String("*"))
                face = QStringLiteral("×");
            else if (key == QLatin1String("/"))
                face = QStringLiteral("÷");
            auto *b = new QPushButton(face, body);
            b->setMinimumSize(60, 44);
            // Buttons take no focus, so typed keys keep reaching the dialog's keyPressEvent.
            b->setFocusPolicy(Qt::NoFocus);
            connect(b, &QPushButton::clicked, this, [this, key] { press(key); });
            if (key == QLatin1String("="))
                grid->addWidget(b, r + 1, c, 1, 2);
            else
                grid->addWidget(b, r + 1, c);
        }
    }
    m_ok = new QPushButton(QStringLiteral("确定"), body);
    m_ok->setObjectName(QStringLiteral("calcOk"));
    m_ok->setMinimumSize(60, 44);
    m_ok->setFocusPolicy(Qt::NoFocus);
    // Hidden until startFrom, so a plain calculator has no way to accept a result.
    m_ok->hide();
    connect(m_ok, &QPushButton::clicked, this, &CalculatorDialog::takeResult);
    grid->addWidget(m_ok, 6, 0, 1, 4);
    outer->addWidget(body);
    // Drawn 120 percent of a plain calculator.
    resize(int(300 * 1.2), int(340 * 1.2));
    setStyleSheet(QStringLiteral("CalculatorDialog{background:white;border:1px solid #2196f3;}"));
}

QString CalculatorDialog::display() const
{
    return m_display->text();
}

void CalculatorDialog::startFrom(const QString &amount)
{
    m_engine.startFrom(amount);
    m_display->setText(m_engine.display());
    m_ok->show();
    m_takesResult = true;
}

void CalculatorDialog::takeResult()
{
    press(QStringLiteral("="));
    accept();
}

void CalculatorDialog::press(const QString &key)
{
    m_engine.press(key);
    m_display->setText(m_engine.display());
}

void CalculatorDialog::keyPressEvent(QKeyEvent *event)
{
    const QString t = event->text();
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // Escape is checked first. Enter accepts only after startFrom; otherwise Enter and "=" just
    // work out the result. Delete clears, Backspace goes back one place, and any single digit,
    // point or operator character goes to the engine. "±" has no key.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_takesResult)
        takeResult();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || t == QLatin1String("="))
        press(QStringLiteral("="));
    else if (event->key() == Qt::Key_Backspace)
        press(QStringLiteral("B"));
    else if (event->key() == Qt::Key_Delete)
        press(QStringLiteral("C"));
    else if (t.size() == 1 && QStringLiteral("0123456789.+-*/").contains(t))
        press(t);
    else
        QDialog::keyPressEvent(event);
}
