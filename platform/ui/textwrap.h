#pragma once

#include <QLabel>
#include <QString>

class QFont;

namespace vemo {

// `text` broken into lines no wider than `width` pixels in `font` (at the
// line-breaking rules' places, Chinese between any two characters), each of
// its own lines apart; a line's wrap never leaves a single character alone
// on its last line (one more comes down with it).
QString OrphanFreeText(const QString &text, const QFont &font, int width);

// A word-wrapped label whose last line never holds a single character alone:
// it breaks its text again at each width it gets.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(const QString &text, QWidget *parent = nullptr);

    QString fullText() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rewrap();

    QString m_text;
};

} // namespace vemo
