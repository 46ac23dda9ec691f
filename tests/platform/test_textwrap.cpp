#include "textwrap.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

// Wrapped at a width, no line is wider, nothing is lost, and a wrap never
// leaves one character alone on its last line.
TEST(TextWrap, LinesFitAndNoneEndsWithOneCharacterAlone)
{
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(20);
    const QFontMetrics fm(font);
    const int em = fm.horizontalAdvance(QChar(0x6536)); // 收
    struct Case {
        QString text;
        int chars; // width in Chinese characters
    };
    const Case cases[] = {
        {QStringLiteral("没有发现新版本，如果有异常问题可以尝试强制修复"), 22}, // one left over
        {QStringLiteral("没有发现新版本，如果有异常问题可以尝试强制修复"), 11},
        {QStringLiteral("4、本软件是绿色软件，可以装在电脑/U盘，任意登陆。"), 12},
        {QStringLiteral("是否确认删除账套【家庭】\n删除账套，该账套下的数据也会删除"), 14},
        {QStringLiteral("保存成功"), 20},
        {QStringLiteral("短"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.chars));
        const QString wrapped = vemo::OrphanFreeText(c.text, font, c.chars * em);
        QString joined = wrapped;
        joined.remove(QLatin1Char('\n'));
        QString original = c.text;
        original.remove(QLatin1Char('\n'));
        EXPECT_EQ(joined, original);
        const QStringList paras = c.text.split(QLatin1Char('\n'));
        int para = 0;
        QString soFar;
        const QStringList lines = wrapped.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_LE(fm.horizontalAdvance(lines[i]), c.chars * em) << lines[i].toStdString();
            soFar += lines[i];
            const bool endsPara = soFar == paras.value(para);
            if (endsPara && soFar.size() > 1) {
                EXPECT_GT(lines[i].size(), 1) << "alone: " << lines[i].toStdString();
            }
            if (endsPara) {
                ++para;
                soFar.clear();
            }
        }
        EXPECT_EQ(para, paras.size());
    }
}
