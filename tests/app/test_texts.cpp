#include "ui/common/uitexts.h"

#include <QtTest>

// The texts whose spaces, line breaks and full-width marks are easy to lose,
// written here as code points so that a source-encoding slip shows too.
class TestTexts : public QObject
{
    Q_OBJECT

private slots:
    void init() { Function::ResetLanguage(); }

    void exactEntries_data()
    {
        QTest::addColumn<unsigned>("index");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1/0") << 1u << 0 << QString::fromUtf16(u"\u8BF7\u6CE8\u518C\u5BC6\u7801\uFF1A");
        QTest::newRow("1/1") << 1u << 1 << QString::fromUtf16(u"\u8ACB\u8A3B\u518A\u5BC6\u78BC\uFF1A");
        QTest::newRow("1/2") << 1u << 2 << QString::fromUtf16(u"Please register password:");
        QTest::newRow("2/0") << 2u << 0 << QString::fromUtf16(u"\u8BF7\u786E\u8BA4\u5BC6\u7801\uFF1A");
        QTest::newRow("2/1") << 2u << 1 << QString::fromUtf16(u"\u8ACB\u78BA\u8A8D\u5BC6\u78BC\uFF1A");
        QTest::newRow("2/2") << 2u << 2 << QString::fromUtf16(u"Please confirm the password:");
        QTest::newRow("3/0") << 3u << 0 << QString::fromUtf16(u"\u8BF7\u8F93\u5165\u65E7\u5BC6\u7801\uFF1A");
        QTest::newRow("3/1") << 3u << 1 << QString::fromUtf16(u"\u8ACB\u8F38\u5165\u820A\u5BC6\u78BC\uFF1A");
        QTest::newRow("3/2") << 3u << 2 << QString::fromUtf16(u"Please enter old password:");
        QTest::newRow("4/0") << 4u << 0 << QString::fromUtf16(u"\u8BF7\u8F93\u5165\u65B0\u5BC6\u7801\uFF1A");
        QTest::newRow("4/1") << 4u << 1 << QString::fromUtf16(u"\u8ACB\u8F38\u5165\u65B0\u5BC6\u78BC\uFF1A");
        QTest::newRow("4/2") << 4u << 2 << QString::fromUtf16(u"Please enter new password:");
        QTest::newRow("5/0") << 5u << 0 << QString::fromUtf16(u"\u8BF7\u786E\u8BA4\u65B0\u5BC6\u7801\uFF1A");
        QTest::newRow("5/1") << 5u << 1 << QString::fromUtf16(u"\u8ACB\u78BA\u8A8D\u65B0\u5BC6\u78BC\uFF1A");
        QTest::newRow("5/2") << 5u << 2 << QString::fromUtf16(u"Please confirm the new \npassword:");
        QTest::newRow("53/0")
            << 53u << 0
            << QString::fromUtf16(
                   u"  "
                   u"\u672C\u8F6F\u4EF6\u65E0\u6CD5\u907F\u514D\u5728\u4F7F\u7528\u4E0D\u5F53\u6216\u8005\u5176\u4ED6"
                   u"\u539F\u56E0\u4E0B\u9020\u6210\n  "
                   u"\u60A8\u7684\u6587\u4EF6\u6216\u6570\u636E\u7684\u7834\u574F\u548C\u4E22\u5931\uFF0C\u8BF7\u53CA"
                   u"\u65F6\u5BF9\u6240\u6709\u6587\n  \u4EF6\u6216\u6570\u636E\u7ED9\u4E88\u5907\u4EFD\u3002");
        QTest::newRow("53/1")
            << 53u << 1
            << QString::fromUtf16(
                   u"  "
                   u"\u672C\u8EDF\u9AD4\u7121\u6CD5\u907F\u514D\u5728\u4F7F\u7528\u4E0D\u7576\u6216\u8005\u5176\u4ED6"
                   u"\u539F\u56E0\u4E0B\u9020\u6210\n  "
                   u"\u60A8\u7684\u6A94\u6216\u8CC7\u6599\u7684\u7834\u58DE\u548C\u4E1F\u5931\uFF0C\u8ACB\u53CA\u6642"
                   u"\u5C0D\u6240\u6709\u6587\n  \u4EF6\u6216\u8CC7\u6599\u7D66\u4E88\u5099\u4EFD\u3002");
        QTest::newRow("53/2") << 53u << 2
                              << QString::fromUtf16(
                                     u"  This software cannot avoid the damage and loss of your files \n  or data due "
                                     u"to improper use or other reasons. Please timely \n  backup all files or data.");
        QTest::newRow("54/0") << 54u << 0
                              << QString::fromUtf16(u"  "
                                                    u"\u672C\u8F6F\u4EF6\u5BF9\u52A0\u5BC6\u7684\u5355\u4E2A\u6587"
                                                    u"\u4EF6\u5927\u5C0F\u6700\u5927\u4E0D\u8D85\u8FC74GB\uFF01");
        QTest::newRow("54/1") << 54u << 1
                              << QString::fromUtf16(u"  "
                                                    u"\u672C\u8EDF\u9AD4\u5C0D\u52A0\u5BC6\u7684\u55AE\u500B\u6A94"
                                                    u"\u5927\u5C0F\u6700\u5927\u4E0D\u8D85\u904E4GB\uFF01");
        QTest::newRow("54/2")
            << 54u << 2
            << QString::fromUtf16(
                   u"  The maximum size of the single file encrypted by this software \n  is not more than 4GB!");
        QTest::newRow("55/0")
            << 55u << 0
            << QString::fromUtf16(
                   u"  "
                   u"\u672C\u8F6F\u4EF6\u52A0\u5BC6\u8FC7\u7A0B\u4E2D\u4E0D\u80FD\u5F3A\u5236\u5173\u95ED\u8F6F\u4EF6"
                   u"\uFF0C\u6216\u8005\u5F3A\u5236\n  \u62D4\u51FA\u8BBE\u5907\uFF01");
        QTest::newRow("55/1")
            << 55u << 1
            << QString::fromUtf16(
                   u"  "
                   u"\u672C\u8EDF\u9AD4\u52A0\u5BC6\u904E\u7A0B\u4E2D\u4E0D\u80FD\u5F37\u5236\u95DC\u9589\u8EDF\u9AD4"
                   u"\uFF0C\u6216\u8005\u5F37\u5236\n  \u62D4\u51FA\u8A2D\u5099\uFF01");
        QTest::newRow("55/2") << 55u << 2
                              << QString::fromUtf16(u"  This software encryption process can not be forced to close "
                                                    u"the \n  software,or forced to pull out the device!");
        QTest::newRow("57/0") << 57u << 0
                              << QString::fromUtf16(
                                     u"  "
                                     u"\u672C\u8F6F\u4EF6\u76EE\u524D\u53EA\u652F\u6301Windows\u7CFB\u7EDF\uFF0C\u5176"
                                     u"\u4ED6\u7CFB\u7EDF\u6682\u5F85\n  \u5F00\u53D1\uFF01");
        QTest::newRow("57/1") << 57u << 1
                              << QString::fromUtf16(
                                     u"  "
                                     u"\u672C\u8EDF\u9AD4\u76EE\u524D\u53EA\u652F\u6301Windows\u7CFB\u7D71\uFF0C\u5176"
                                     u"\u4ED6\u7CFB\u7D71\u66AB\u5F85\n  \u958B\u767C\uFF01");
        QTest::newRow("57/2")
            << 57u << 2
            << QString::fromUtf16(
                   u"  This software can only be used on Windows system,other systems\n  to be developed temporarily!");
        QTest::newRow("60/0")
            << 60u << 0
            << QString::fromUtf16(
                   u"\u672C\u8F6F\u4EF6\u4EC5\u652F\u6301\u5BF94GB\u6216\u4EE5\u5185\u7684\u6587\u4EF6\u8FDB\u884C\n  "
                   u"\u52A0\u5BC6\uFF0C\u7CFB\u7EDF\u68C0\u6D4B\u6240\u62D6\u62FD\u7684\u6587\u4EF6\u8D85\u8FC74GB"
                   u"\uFF01");
        QTest::newRow("60/1")
            << 60u << 1
            << QString::fromUtf16(
                   u"\u672C\u8EDF\u9AD4\u50C5\u652F\u63F4\u5C0D4GB\u6216\u4EE5\u5167\u7684\u6A94\u9032\u884C\n  "
                   u"\u52A0\u5BC6\uFF0C\u7CFB\u7D71\u6AA2\u6E2C\u6240\u62D6\u62FD\u7684\u6A94\u8D85\u904E4GB\uFF01");
        QTest::newRow("60/2") << 60u << 2
                              << QString::fromUtf16(u"File only in size of less than 4GB can \n  be encrypted in this "
                                                    u"system.The target \n  file is  in a size larger than 4GB!");
        QTest::newRow("65/0")
            << 65u << 0
            << QString::fromUtf16(u"6-"
                                  u"18\u4F4D\u5BC6\u7801\uFF0C\u542B\u6570\u5B57\u3001\u5B57\u6BCD\u6216\u4E0B\u5212"
                                  u"\u7EBF\n\u5176\u4E2D\u4E24\u79CD\uFF0C\u5E76\u533A\u5206\u5927\u5C0F\u5199\u3002");
        QTest::newRow("65/1")
            << 65u << 1
            << QString::fromUtf16(u"6-"
                                  u"18\u4F4D\u5143\u5BC6\u78BC\uFF0C\u542B\u6578\u4F4D\u3001\u5B57\u6BCD\u6216\u5E95"
                                  u"\u7DDA\n\u5176\u4E2D\u5169\u7A2E\uFF0C\u4E26\u5340\u5206\u5927\u5C0F\u5BEB\u3002");
        QTest::newRow("65/2") << 65u << 2
                              << QString::fromUtf16(
                                     u"A password of 6-18 digits that includes numbers, \nletters, or underscores, or "
                                     u"any combination of \ntwo of them, and is case sensitive. ");
        QTest::newRow("66/0")
            << 66u << 0
            << QString::fromUtf16(
                   u"6-18\u4F4D\u5BC6\u7801\uFF0C\u5FC5\u987B\u542B!@#$%*"
                   u"\u4E2D\u4EFB\u610F\u5B57\n\u7B26\uFF0C\u5E76\u542B\u6570\u5B57\u3001\u5B57\u6BCD\u6216\u4E0B\u5212"
                   u"\u7EBF\u5176\u4E2D\u4E24\n\u79CD\uFF0C\u5E76\u533A\u5206\u5927\u5C0F\u5199\u3002");
        QTest::newRow("66/1")
            << 66u << 1
            << QString::fromUtf16(
                   u"6-18\u4F4D\u5143\u5BC6\u78BC\uFF0C\u5FC5\u9808\u542B!@#$%*"
                   u"\u4E2D\u4EFB\u610F\n\u5B57\u5143\uFF0C\u4E26\u542B\u6578\u4F4D\u3001\u5B57\u6BCD\u6216\u5E95\u7DDA"
                   u"\u5176\u4E2D\u5169\n\u7A2E\uFF0C\u4E26\u5340\u5206\u5927\u5C0F\u5BEB\u3002");
        QTest::newRow("66/2")
            << 66u << 2
            << QString::fromUtf16(
                   u"A password of 6-18 digits that must include \ncharacters \"!@#$%*\", and numbers, letters, or "
                   u"\nunderscores, or any combination of two of them, \nand is case sensitive. ");
        QTest::newRow("101/0") << 101u << 0 << QString::fromUtf16(u"\u52A0\u5BC6\u5931\u8D25");
        QTest::newRow("101/1") << 101u << 1 << QString::fromUtf16(u"\u52A0\u5BC6\u5931\u6557");
        QTest::newRow("101/2") << 101u << 2 << QString::fromUtf16(u"Encrypted unsuccessfully ");
        QTest::newRow("120/0") << 120u << 0
                               << QString::fromUtf16(
                                      u"\u8F6F\u4EF6\u6B63\u5728\u52A0\u5BC6\uFF0C\u8BF7\u7A0D\u7B49\n  "
                                      u"\u5F53\u524D\u4EFB\u52A1\u5B8C\u6210\u540E\u518D\u6DFB\u52A0\uFF01");
        QTest::newRow("120/1") << 120u << 1
                               << QString::fromUtf16(
                                      u"\u8EDF\u4EF6\u6B63\u5728\u52A0\u5BC6\uFF0C\u8ACB\u7A0D\u7B49\n  "
                                      u"\u7576\u524D\u4EFB\u52D9\u5B8C\u6210\u5F8C\u518D\u6DFB\u52A0\uFF01");
        QTest::newRow("120/2")
            << 120u << 2
            << QString::fromUtf16(
                   u"The software is encrypting, please \nwait until the current task is \n complete and then add!");
        QTest::newRow("121/0") << 121u << 0 << QString::fromUtf16(u"\u6B64\u8F6F\u4EF6\u5DF2\u542F\u52A8\uFF01");
        QTest::newRow("121/1") << 121u << 1 << QString::fromUtf16(u"\u6B64\u8EDF\u9AD4\u5DF2\u555F\u52D5\uFF01");
        QTest::newRow("121/2") << 121u << 2 << QString::fromUtf16(u"This software has started!");
        QTest::newRow("10/0") << 10u << 0 << QString::fromUtf16(u"\u786E\u5B9A");
        QTest::newRow("10/1") << 10u << 1 << QString::fromUtf16(u"\u78BA\u5B9A");
        QTest::newRow("10/2") << 10u << 2 << QString::fromUtf16(u"OK");
        QTest::newRow("43/0") << 43u << 0 << QString::fromUtf16(u"English");
        QTest::newRow("43/1") << 43u << 1 << QString::fromUtf16(u"English");
        QTest::newRow("43/2") << 43u << 2 << QString::fromUtf16(u"English");
    }
    void exactEntries()
    {
        QFETCH(unsigned, index);
        QFETCH(int, language);
        QFETCH(QString, expected);
        Function::SetLanguage(language);
        QCOMPARE(Function::GetUiText(index), expected);
    }

    void tableStructure()
    {
        const QString* tables[] = {g_TextSimplified, g_TextTraditional, g_TextEnglish};
        for (int language = 0; language < 3; ++language) {
            Function::SetLanguage(language);
            for (unsigned i = 0; i < kUiTextCount; ++i)
                QCOMPARE(Function::GetUiText(i), tables[language][i]);
            for (unsigned i = 122; i < 128; ++i)
                QVERIFY2(Function::GetUiText(i).isEmpty(), qPrintable(QString::number(i)));
            for (unsigned i : {128u, 129u, 1000u, 0xFFFFFFFFu})
                QVERIFY(Function::GetUiText(i).isEmpty());
            // Every message a window shows exists in all three languages.
            for (unsigned i = 0; i < 122; ++i)
                QCOMPARE(g_TextEnglish[i].isEmpty(), tables[language][i].isEmpty());
        }
    }

    void languageOutOfRange_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("reported");
        QTest::addColumn<bool>("textsEmpty");
        QTest::newRow("0") << 0 << 0 << false;
        QTest::newRow("1") << 1 << 1 << false;
        QTest::newRow("2") << 2 << 2 << false;
        QTest::newRow("3") << 3 << 2 << true;
        QTest::newRow("-1") << -1 << 2 << true;
    }
    void languageOutOfRange()
    {
        QFETCH(int, language);
        QFETCH(int, reported);
        QFETCH(bool, textsEmpty);
        Function::SetLanguage(language);
        QCOMPARE(g_Language, language); // stored unchecked
        QCOMPARE(Function::GetLanguage(), reported);
        QCOMPARE(Function::GetUiText(10).isEmpty(), textsEmpty);
        QCOMPARE(Function::GetUiText(121).isEmpty(), textsEmpty);
    }

    void resetLanguage()
    {
        Function::SetLanguage(2);
        Function::ResetLanguage();
        QCOMPARE(Function::GetLanguage(), 0);
        QCOMPARE(Function::GetUiText(10), QString::fromUtf16(u"\u786E\u5B9A"));
    }

    void textsShareTheirCharacters()
    {
        // Handing out a text copies no characters.
        Function::SetLanguage(2);
        QCOMPARE(Function::GetUiText(53).constData(), g_TextEnglish[53].constData());
    }
};

QTEST_APPLESS_MAIN(TestTexts)
#include "test_texts.moc"
