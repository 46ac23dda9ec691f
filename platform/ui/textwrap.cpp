#include "textwrap.h"

#include <QEvent>
#include <QFont>
#include <QTextLayout>

namespace vemo {

namespace {

// Where the lines of one paragraph start when it is wrapped at `width`.
QList<int> lineStarts(const QString &para, const QFont &font, int width)
{
    QTextLayout layout(para, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.append(line.textStart());
    }
    layout.endLayout();
    return starts;
}

} // namespace

QString OrphanFreeText(const QString &text, const QFont &font, int width)
{
    if (width <= 0)
        return text;
    QStringList out;
    for (const QString &para : text.split(QLatin1Char('\n'))) {
        QList<int> starts = lineStarts(para, font, width);
        const qsizetype n = starts.size();
        if (n >= 2 && para.size() - starts[n - 1] == 1 && starts[n - 1] - starts[n - 2] > 2)
            --starts[n - 1];
        for (qsizetype i = 0; i < n; ++i) {
            const int from = starts[i];
            const int to = i + 1 < n ? starts[i + 1] : int(para.size());
            out.append(para.mid(from, to - from).trimmed());
        }
        if (n == 0)
            out.append(QString());
    }
    return out.join(QLatin1Char('\n'));
}

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent) : QLabel(text, parent), m_text(text)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void WrappedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    rewrap();
}

void WrappedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        rewrap();
}

void WrappedLabel::rewrap()
{
    // A little short of the room, so the label's own wrap keeps these lines.
    const QString wrapped = OrphanFreeText(m_text, font(), contentsRect().width() - 2);
    if (wrapped != text())
        setText(wrapped);
}

} // namespace vemo
