#include "textwrap.h"

#include <QFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// The rows of `text` wrapped as a label wraps it, at `width` pixels.
QStringList rows(const QString &text, const QFont &font, int width)
{
    QStringList out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        out << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

// Characters of a row that are neither punctuation, blanks nor joiners.
int wordCharacters(const QString &row)
{
    int n = 0;
    for (QChar c : row)
        n += !c.isSpace() && !c.isPunct() && !c.isSymbol() && c != QChar(0x2060);
    return n;
}

} // namespace

// At every width, a wrapped line's last row holds two characters or more;
// what shows is the text unchanged.
TEST(TextWrap, NoWidthLeavesOneCharacterAloneOnTheLastRow)
{
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(20);
    const QString texts[] = {
        QStringLiteral("没有发现新版本，如果有异常问题可以尝试强制修复"),
        QStringLiteral("2、管理员登陆后可创建记账成员，为每个成员设置权限。"),
        QStringLiteral("4、本软件是绿色软件，可以装在电脑/U盘，任意登陆。"),
    };
    for (const QString &text : texts) {
        const QString kept = vemo::KeepLastCharactersTogether(text);
        QString shown = kept;
        shown.remove(QChar(0x2060));
        EXPECT_EQ(shown, text);
        bool someWrapEndedAlone = false;
        for (int width = 60; width < 700; width += 7) {
            const QStringList plain = rows(text, font, width);
            someWrapEndedAlone = someWrapEndedAlone || (plain.size() > 1 && wordCharacters(plain.last()) == 1);
            const QStringList r = rows(kept, font, width);
            if (r.size() > 1) {
                EXPECT_GE(wordCharacters(r.last()), 2) << text.toStdString() << " at " << width;
            }
        }
        EXPECT_TRUE(someWrapEndedAlone) << "the case shows the fault: " << text.toStdString();
    }
    // Lines apart, each kept; a text of one character stays as it is.
    EXPECT_EQ(vemo::KeepLastCharactersTogether(QStringLiteral("甲乙\n丙")), QStringLiteral("甲\u2060乙\n丙"));
    EXPECT_EQ(vemo::KeepLastCharactersTogether(QStringLiteral("删除成功！")), QStringLiteral("删除成\u2060功！"));
}
