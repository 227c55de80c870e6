/*
 * Compares the program's INI reader and writer with QSettings on a set of hand-edited and foreign
 * INI files. For each case the bytes are read both ways into a map from keys to values, and any
 * difference is reported with both maps in full; each key is also fetched alone through
 * iniValueFromBytes. A second test rewrites the PassWord key of the QuorlSafe group with
 * iniTextWith and checks that QSettings then reads every other key as before. It also checks that
 * the program reads the rewrite the same way, that listed lines survive byte for byte and that
 * writing again gives the same bytes. Both tests take their rows from addForeignFiles.
 */
#include "app/iniparse.h"
#include "app/iniwrite.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"

#include <QDataStream>
#include <QDate>
#include <QSettings>
#include <QtTest>

namespace {

using Reading = QMap<QString, QVariant>;

// The types must match first, so a string and a byte array with the same text differ; lists are
// compared element by element with this same rule.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.userType() != b.userType())
        return false;
    if (a.userType() != QMetaType::QVariantList)
        return a == b;
    const QVariantList x = a.toList();
    const QVariantList y = b.toList();
    if (x.size() != y.size())
        return false;
    for (int i = 0; i < x.size(); ++i) {
        if (!sameValue(x.at(i), y.at(i)))
            return false;
    }
    return true;
}

QString shown(const Reading& reading)
{
    QString text;
    // QDebug writes into the string, one indented line per entry, with its own quoting of each key
    // and value.
    QDebug out(&text);
    for (auto it = reading.cbegin(); it != reading.cend(); ++it)
        out << "\n " << it.key() << it.value();
    return text;
}

// Where two readings differ, the keys and values of both.
QByteArray differences(const Reading& ours, const Reading& theirs)
{
    // The union of both key sets, so a key present in only one reading also counts as a
    // difference.
    QStringList keys = ours.keys() + theirs.keys();
    keys.removeDuplicates();
    for (const QString& key : qAsConst(keys)) {
        // Stops at the first differing key; an empty result means the two readings match.
        if (!ours.contains(key) || !theirs.contains(key) || !sameValue(ours.value(key), theirs.value(key)))
            return ("first at " + key + "\nours:" + shown(ours) + "\nthe framework's:" + shown(theirs)).toUtf8();
    }
    return QByteArray();
}

Reading oursOf(const QByteArray& bytes)
{
    Reading reading;
    // QMap::insert replaces, so when an entry repeats a key, the last one read wins.
    for (const Function::IniEntry& entry : Function::iniFileFromBytes(bytes).entries)
        reading.insert(entry.key, entry.value);
    return reading;
}

// A value's bytes as every byte escaped: "\xHH" followed by a backslash
// or the end never takes in a digit that is not its own.
QByteArray escapedBytes(const QByteArray& bytes)
{
    QByteArray out;
    for (const char c : bytes)
        out += "\\x" + QByteArray::number(uchar(c), 16);
    return out;
}

QByteArray variantText(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The stream version is fixed, so the bytes do not depend on the Qt version in use.
    stream.setVersion(QDataStream::Qt_4_0);
    stream << value;
    // Wrapped in the @Variant( ) marker, so a reader must decode the escaped stream bytes back
    // into a typed value.
    return "@Variant(" + escapedBytes(bytes) + ')';
}

// Hand-edited and foreign files: each case the framework reads its own way.
void addForeignFiles()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("kept"); // lines the rewrite keeps byte for byte
    const QList<QByteArray> none;
    // A PassWord line shared by many rows, so those files already hold the key the rewrite
    // replaces.
    const QByteArray digest = "PassWord=0123456789ABCDEF0123456789ABCDEF\n";
    QTest::newRow("a value ending in an escaped backslash, then a blank line")
        << "[General]\nLastFolder=E:\\\\\n\n[QuorlSafe]\n" + digest + "Language=2\n"
        << none;
    QTest::newRow("the same in the storage manager's INI")
        << QByteArray("[General]\nLastFolder=E:\\\\\n\n[Language]\nType=CN\n") << none;
    // In A, three backslashes and a line feed are one escaped backslash followed by a line join; B
    // and C put CRLF and LF CR after a single backslash.
    QTest::newRow("an odd run of backslashes joins the next line")
        << QByteArray("[QuorlSafe]\nA=x\\\\\\\ny\nB=1\\\r\n2\r\nC=3\\\n\r4\n") << none;
    QTest::newRow("a backslash at the very end") << QByteArray("[QuorlSafe]\nCipher=1\nA=x\\") << none;
    QTest::newRow("CRLF") << QByteArray("[QuorlSafe]\r\nPassWord=ABC\r\nCipher=1\r\n\r\n[Other]\r\nk=v\r\n") << none;
    QTest::newRow("CR only") << QByteArray("[QuorlSafe]\rPassWord=ABC\rCipher=1\r[Other]\rk=v\r") << none;
    QTest::newRow("a UTF-8 byte order mark before a header") << "\xef\xbb\xbf[QuorlSafe]\n" + digest
            + "Name=caf\xc3\xa9 \xe6\x8a\xa5\n" << none;
    QTest::newRow("a UTF-8 byte order mark before a key")
        << QByteArray("\xef\xbb\xbfLastFolder=E:\\\\\n[Language]\nType=CN\n") << none;
    QTest::newRow("a byte order mark and bytes that are no UTF-8")
        << QByteArray("\xef\xbb\xbf[QuorlSafe]\nName=\xff\xfe"
                      "a\nPassWord=ABC\n")
        << none;
    QTest::newRow("Latin-1 bytes without a mark") << QByteArray("[QuorlSafe]\nName=caf\xe9\nB=\xc3\xa9\n") << none;
    QTest::newRow("unknown escapes") << QByteArray("[QuorlSafe]\nFolder=C:\\Users\\q\nQ=a\\?b\\'c\\\"d\n") << none;
    QTest::newRow("\\x without hex digits")
        << QByteArray("[QuorlSafe]\nA=\\xg1\nB=ab\\x\nC=\\x41\\x4a5\nD=\\x\n") << none;
    QTest::newRow("octal escapes") << QByteArray("[QuorlSafe]\nA=\\101\\0\nB=\\0\nC=\\18\n") << none;
    QTest::newRow("a quoted value over two lines") << "[QuorlSafe]\nNote=\"first\nsecond\"\n" + digest << none;
    QTest::newRow("a quote left open takes in the lines after it") << "[QuorlSafe]\nA=\"open\n" + digest
            + "[Other]\nk=1\n" << none;
    QTest::newRow("a semicolon after a section header") << "[QuorlSafe] ; the settings\n" + digest
            + "[Language];x\nType=CN\n" << none;
    QTest::newRow("a semicolon inside a header") << "[Quorl;Safe]\n" + digest << none;
    QTest::newRow("comments") << "; top\n# hash=1\n[QuorlSafe]\n  ; indented=2\n" + digest
            + "Cipher=1 ; said\nE=\"1;2\"\nF=a;b\n"
                              << none;
    // Only the M and N lines must come through the rewrite byte for byte.
    QTest::newRow("lists with the framework's markers")
        << QByteArray("[QuorlSafe]\nL=@@a, b\nM=a, @String(b)\nN=@String(x)\nO=@@@x\nP=a, @Invalid()\n"
                      "Q=\"a,b\", c ,\nR=@x\n")
        << QList<QByteArray> {"M=a, @String(b)", "N=@String(x)"};
    // A typed value in the @Variant form, built with the stream format QSettings reads.
    const QByteArray date = variantText(QDate(2026, 12, 17));
    // The kept lines are typed values the rewrite must pass through exactly as written, the
    // undecodable one included.
    QTest::newRow("the framework's typed values")
        << "[QuorlSafe]\nB=@ByteArray(\\x1\\0ab)\nD=" + date
            + "\nV=@Variant(garbage)\nU=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x6Thing\\0)\nR=@Rect(1 2 3 4)\n"
              "S=@Size(1 2)\nT=@Point(1)\nI=@Invalid()\n"
        << QList<QByteArray> {"D=" + date, "V=@Variant(garbage)", "U=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x6Thing\\0)",
                              "R=@Rect(1 2 3 4)", "S=@Size(1 2)"};
    QTest::newRow("a group and a key written twice")
        << QByteArray("[QuorlSafe]\nPassWord=OLD\nCipher=1\n[Other]\nx=1\n[QuorlSafe]\nPassWord=NEWER\nCipher=0\n")
        << none;
    QTest::newRow("a key path through the general section, and case")
        << QByteArray("[General]\nQuorlSafe\\Cipher=1\nOther\\k=2\n[QuorlSafe]\nPassWord=ABC\n[quorlsafe]\n"
                      "PassWord=lower\n")
        << none;
    // A settings object's first look at one key misses it here (it parses
    // only the section whose name sorts right before the key); once it has
    // parsed them all, it finds it, as the program always does.
    QTest::newRow("a section below the group sorting after a key") << "[QuorlSafe]\n" + digest + "[QuorlSafe\\A]\nk=1\n"
                                                                   << none;
    // Names using percent escapes, including %U and an invalid %zz, and backslashes inside keys.
    QTest::newRow("escaped names") << QByteArray("[%General]\nk=1\n[a%20b]\nk%41=1\nk%U4e2d=2\nk%zz=3\n[S]\n"
                                                 "a\\b=1\nk\\=x=2\n")
                                   << none;
    QTest::newRow("blanks and tabs") << QByteArray("  [QuorlSafe]  \n\tPassWord =  ABC  \nE=\n Q = \" sp \" \n"
                                                   "T=a\\t \n")
                                     << none;
    QTest::newRow("lines without an equals sign") << "[QuorlSafe]\njunk\n" + digest + "[broken\nk=1\n" << none;
}

// kGroup is the group the rewrite targets; kPassWord is the same key as QSettings names it, group
// and key joined by a slash.
const QString kGroup = QStringLiteral("QuorlSafe");
const QString kPassWord = QStringLiteral("QuorlSafe/PassWord");

} // namespace

// INI files as hand edits and other programs leave them, read by the
// framework's own reader and by the program's: the same keys and values;
// a rewrite of one key keeps every other as the framework reads it.
class TestIniReader : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;
    // Counts the files written so far, giving each new file its own number.
    int m_files = 0;

    // A fresh name for each file: the framework keeps what it read of a
    // path by its size and time.
    Reading frameworkOf(const QByteArray& bytes)
    {
        const QString path = m_env->tmp() + QStringLiteral("/framework-%1.ini").arg(++m_files);
        if (!writeFile(path, bytes))
            return {{QStringLiteral("<not written>"), QVariant()}};
        const QSettings settings(path, QSettings::IniFormat);
        Reading reading;
        // allKeys gives group/key paths, the form oursOf must produce for the maps to match.
        for (const QString& key : settings.allKeys())
            reading.insert(key, settings.value(key));
        return reading;
    }

private slots:
    void init() { m_env = new TestEnv; }
    void cleanup()
    {
        delete m_env;
        m_env = nullptr;
    }

    void readAsTheFrameworkReads_data() { addForeignFiles(); }
    void readAsTheFrameworkReads()
    {
        QFETCH(QByteArray, bytes);
        const Reading theirs = frameworkOf(bytes);
        QVERIFY2(!theirs.contains(QStringLiteral("<not written>")), "the framework's file was not written");
        const Reading ours = oursOf(bytes);
        QVERIFY2(differences(ours, theirs).isEmpty(), differences(ours, theirs).constData());
        // The program's own road to one key, for every key.
        for (auto it = theirs.cbegin(); it != theirs.cend(); ++it)
            QVERIFY2(sameValue(Function::iniValueFromBytes(bytes, it.key()), it.value()), qPrintable(it.key()));
    }

    void rewriteKeepsEveryOtherKey_data() { addForeignFiles(); }
    void rewriteKeepsEveryOtherKey()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, kept);
        const QByteArray rewritten =
            Function::iniTextWith(bytes, kGroup, {{QStringLiteral("PassWord"), QStringLiteral("NEWDIGEST")}});
        // What QSettings read of the original, with only PassWord replaced, is what it must read
        // from the rewrite.
        Reading expected = frameworkOf(bytes);
        expected.insert(kPassWord, QStringLiteral("NEWDIGEST"));
        const Reading after = frameworkOf(rewritten);
        QVERIFY2(differences(after, expected).isEmpty(), (differences(after, expected) + "\n" + rewritten).constData());
        // The program's own reader must agree with QSettings on the rewritten bytes too.
        QVERIFY2(differences(oursOf(rewritten), after).isEmpty(), differences(oursOf(rewritten), after).constData());
        const QList<QByteArray> lines = rewritten.split('\n');
        for (const QByteArray& line : kept)
            QVERIFY2(lines.contains(line), (line + " not kept in\n" + rewritten).constData());
        // Nothing drifts from one write to the next.
        QCOMPARE(Function::iniTextWith(rewritten, kGroup, {{QStringLiteral("PassWord"), QStringLiteral("NEWDIGEST")}}),
                 rewritten);
    }
};

QTEST_GUILESS_MAIN(TestIniReader)
#include "test_inireader.moc"
