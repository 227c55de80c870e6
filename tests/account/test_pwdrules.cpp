/*
 * Checks the password rules and the digests. A data-driven table runs each rule level through
 * registration, login, reset and change, and a seeded random loop checks that whatever a change
 * accepts is then accepted at login. Further tests cover security-question answers, the stored
 * digest format and exact digest comparison. Each test starts from a fresh TestEnv whose drive
 * becomes g_Disk, so the INI that CheckPwd, CheckRegisterFlag and CheckProNo consult is the one
 * storePassword writes. referenceDigest recomputes the digest without the code under test.
 */
#include "account/pwdrules.h"
#include "account/pwdrules_p.h"
#include "app/function.h"
#include "tests/support/testenv.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

#include "engine/containerkeys.h"

namespace {

// An independent computation of the stored digest.
QString referenceDigest(const QByteArray& text)
{
    // Two MD5 rounds: the text's upper-case hex digest is prefixed with the 32 bytes of
    // containerAesKey, hashed again, and returned as 32 upper-case hex characters.
    const QByteArray inner = QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper();
    QByteArray message(reinterpret_cast<const char*>(containerAesKey), 32);
    message += inner;
    return QString::fromLatin1(QCryptographicHash::hash(message, QCryptographicHash::Md5).toHex().toUpper());
}

} // namespace

class TestPwdRules : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;

    void storePassword(const QString& digest)
    {
        // Writes the PassWord key of the QuorlSafe section in the drive's INI; storing an empty
        // value leaves CheckRegisterFlag false, as judges checks.
        Function::WriteIniValue(Function::ConfigFilePath(), QStringLiteral("QuorlSafe"), QStringLiteral("PassWord"),
                                digest);
    }

private slots:
    void init()
    {
        // A new environment per test, applied to this process, so no INI written by one test is
        // seen by the next; cleanup deletes it.
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        g_Disk = m_env->drive();
        QDir().mkpath(Function::ConfigFolderPath());
    }
    void cleanup() { delete m_env; }

    // mode: "register" (first = password, second = confirmation),
    // "login" (first = the registered password, stored as its digest; second = typed),
    // "change" (first = new password, second = confirmation).
    void judges_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("expected");
        auto row = [](const char* name, const char* mode, int level, const QString& first, const QString& second,
                      int expected) {
            QTest::newRow(name) << QString::fromLatin1(mode) << level << first << second << expected;
        };
        // Level 0
        row("login0 five chars", "login", 0, "abc123", "abc12", PWD_BAD_LENGTH);
        row("login0 hyphen", "login", 0, "abc123", "abc-12", PWD_ILLEGAL_CHAR);
        row("login0 underscore", "login", 0, "abc123", "abc_12", PWD_ILLEGAL_CHAR);
        row("login0 right", "login", 0, "abc123", "abc123", PWD_OK);
        row("login0 other case", "login", 0, "abc123", "Abc123", PWD_WRONG);
        row("login0 empty typed", "login", 0, "abc123", "", PWD_EMPTY);
        row("register0 six zeros", "register", 0, "000000", "000000", PWD_OK);
        row("register0 last differs", "register", 0, "abc123", "abc124", PWD_WRONG);
        row("register0 empty confirmation", "register", 0, "abc123", "", PWD_EMPTY);
        // The first text is too short and the second holds an illegal hyphen; the length verdict
        // wins, so length is checked on both texts before characters.
        row("register0 length before chars", "register", 0, "abc-1", "abc-12", PWD_BAD_LENGTH);
        row("register0 illegal in confirmation", "register", 0, "abc123", "abc 12", PWD_ILLEGAL_CHAR);
        row("change0 ok", "change", 0, "aaaaaa", "aaaaaa", PWD_OK);
        row("change0 illegal", "change", 0, "aaaa_a", "aaaa_a", PWD_ILLEGAL_CHAR);
        // Level 1
        row("register1 six lower", "register", 1, "abcdef", "abcdef", PWD_WRONG);
        row("register1 letters underscore digits", "register", 1, "abc_12", "abc_12", PWD_WRONG);
        row("register1 lower underscore upper", "register", 1, "abc_DEF", "abc_DEF", PWD_OK);
        row("register1 digits underscores", "register", 1, "123_456", "123_456", PWD_OK);
        row("register1 upper lower digits", "register", 1, "Abcde12", "Abcde12", PWD_OK);
        row("register1 full stop between cases", "register", 1, "abc.DEF", "abc.DEF", PWD_ILLEGAL_CHAR);
        row("register1 class before character rule", "register", 1, "abcdef.", "abcdef.", PWD_WRONG);
        // The level 1 upper bound lies between these rows: 18 characters pass, 19 give
        // PWD_BAD_LENGTH.
        row("register1 19 chars", "register", 1, "abcdefghiABCDEFGHIj", "abcdefghiABCDEFGHIj", PWD_BAD_LENGTH);
        row("register1 18 chars", "register", 1, "abcdefghiABCDEFGHI", "abcdefghiABCDEFGHI", PWD_OK);
        row("register1 first illegal second fine", "register", 1, "abc.DEF", "abcDEF", PWD_ILLEGAL_CHAR);
        row("register1 differ", "register", 1, "abcDEF", "abcDEG", PWD_WRONG);
        row("login1 right", "login", 1, "abc_DEF", "abc_DEF", PWD_OK);
        row("login1 single class", "login", 1, "abc_DEF", "abcdef", PWD_WRONG);
        row("login1 illegal", "login", 1, "abc_DEF", "abc.DEF", PWD_ILLEGAL_CHAR);
        row("login1 wrong", "login", 1, "abc_DEF", "abc_DEG", PWD_WRONG);
        // The class rule applies on change as it does at login.
        row("change1 six equal lower", "change", 1, "aaaaaa", "aaaaaa", PWD_WRONG);
        row("change1 ok", "change", 1, "abc_DEF", "abc_DEF", PWD_OK);
        row("change1 character rule first", "change", 1, "abc.DEF", "aaaaaa", PWD_ILLEGAL_CHAR);
        row("change1 second single class", "change", 1, "abc_DEF", "aaaaaa", PWD_WRONG);
        row("change1 differ", "change", 1, "abc_DEF", "abc_DEG", PWD_WRONG);
        // Level 2
        row("register2 no special", "register", 2, "abc123", "abc123", PWD_WRONG);
        row("register2 lower bang digits", "register", 2, "abc!123", "abc!123", PWD_OK);
        row("register2 six bangs", "register", 2, "!!!!!!", "!!!!!!", PWD_WRONG);
        row("register2 paren", "register", 2, "abc!12(", "abc!12(", PWD_ILLEGAL_CHAR);
        row("register2 single slash", "register", 2, "abc!1/2", "abc!1/2", PWD_OK);
        row("register2 double slash", "register", 2, "abc!1//2", "abc!1//2", PWD_ILLEGAL_CHAR);
        row("register2 forbidden before class", "register", 2, "abcdef(", "abcdef(", PWD_ILLEGAL_CHAR);
        row("register2 forbidden in confirmation", "register", 2, "abc!123", "abc!12|", PWD_ILLEGAL_CHAR);
        row("register2 differ after class", "register", 2, "abc!123", "abc!124", PWD_WRONG);
        row("login2 paren accepted", "login", 2, "abc!12(", "abc!12(", PWD_OK);
        row("login2 no special", "login", 2, "abc!12(", "abc123", PWD_WRONG);
        row("login2 length", "login", 2, "abc!12(", "a!1", PWD_BAD_LENGTH);
        // Levels above 2 are judged by the level 2 rules.
        row("level 7 judged as 2", "register", 7, "abc!123", "abc!123", PWD_OK);
        row("change2 differ after class", "change", 2, "abc!123", "abc!124", PWD_WRONG);
        row("change2 class first", "change", 2, "abcdef", "abc!124", PWD_WRONG);
        row("change2 forbidden not tested", "change", 2, "abc!12(", "abc!12(", PWD_OK);
        row("change2 length", "change", 2, "abc!1", "abc!12", PWD_BAD_LENGTH);
        // An empty new password gives PWD_EMPTY rather than a length verdict.
        row("change empty", "change", 2, "", "abc!12", PWD_EMPTY);
    }
    void judges()
    {
        QFETCH(QString, mode);
        QFETCH(int, level);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, expected);
        // Change runs with an old digest registered. Login registers the digest of first and
        // passes that digest as CheckPwd's first argument. Register clears the stored value, so
        // CheckPwd judges its first argument as a new password.
        if (mode == QLatin1String("change")) {
            storePassword(referenceDigest("Old_pass1"));
            QCOMPARE(CheckUpdatePwd(first, second, level), expected);
        } else if (mode == QLatin1String("login")) {
            const QString stored = referenceDigest(first.toLocal8Bit());
            storePassword(stored);
            QVERIFY(CheckRegisterFlag());
            QCOMPARE(CheckPwd(stored, second, level), expected);
        } else {
            storePassword(QString());
            QVERIFY(!CheckRegisterFlag());
            QCOMPARE(CheckPwd(first, second, level), expected);
            // A reset judges its new password while the old digest is stored.
            storePassword(referenceDigest("Old_pass1"));
            // CheckNewPwd is held to the same expected result as the registration above.
            QCOMPARE(CheckNewPwd(first, second, level), expected);
        }
    }

    void loginWithoutStoredPassword()
    {
        // The login dialog passes the empty stored value on.
        QCOMPARE(CheckPwd(QString(), QStringLiteral("abc123"), 0), int(PWD_EMPTY));
        // After the call the INI still holds no registered password.
        QVERIFY(!CheckRegisterFlag());
    }

    // Whatever a change accepts at a level, login accepts at that level.
    void changeAcceptsOnlyWhatLoginAccepts()
    {
        const QByteArray alphabet = "abcXYZ019_!@#$%*.-(/";
        // A fixed seed draws the same 4000 passwords on every run, each 5 to 19 characters from an
        // alphabet that mixes every class with legal and illegal specials.
        QRandomGenerator rng(20261216);
        int accepted = 0;
        for (int i = 0; i < 4000; ++i) {
            const int length = 5 + int(rng.bounded(15));
            QString password;
            for (int k = 0; k < length; ++k)
                password += QLatin1Char(alphabet.at(int(rng.bounded(alphabet.size()))));
            for (int level = 0; level < 3; ++level) {
                // Passing the same text as password and confirmation isolates the rule checks from
                // the match check.
                if (CheckUpdatePwd(password, password, level) != PWD_OK)
                    continue;
                ++accepted;
                // The digest comes from the code under test, so this compares the change rules
                // against the login rules, not the digest.
                const QString digest = Function::GetPwdDigest(password.toLocal8Bit());
                storePassword(digest);
                QVERIFY2(CheckPwd(digest, password, level) == PWD_OK,
                         qPrintable(QStringLiteral("level %1: %2").arg(level).arg(password)));
            }
        }
        // Guards against a loop that passes only because almost nothing was accepted.
        QVERIFY(accepted > 200);
    }

    void answers()
    {
        // With the first argument false, any non-empty answer is PWD_OK, but an empty one is still
        // PWD_EMPTY.
        QCOMPARE(CheckProNo(false, 3, QStringLiteral("anything")), int(PWD_OK));
        QCOMPARE(CheckProNo(false, 3, QString()), int(PWD_EMPTY));
        QCOMPARE(CheckProNo(true, 3, QString()), int(PWD_EMPTY));
        QCOMPARE(CheckProNo(true, 3, QStringLiteral("Lisbon")), int(PWD_WRONG)); // key absent
        // A non-ASCII answer is stored as the reference digest of its local 8-bit bytes under
        // Question3; only index 3 matches, and 2, 0 and 6 give PWD_WRONG.
        const QString answer = QString::fromUtf16(u"\u5317\u4EAC\u4E00\u4E2D");
        Function::WriteIniValue(Function::ConfigFilePath(), QStringLiteral("QuorlSafe"), QStringLiteral("Question3"),
                                referenceDigest(answer.toLocal8Bit()));
        QCOMPARE(CheckProNo(true, 3, answer), int(PWD_OK));
        QCOMPARE(CheckProNo(true, 2, answer), int(PWD_WRONG));
        QCOMPARE(CheckProNo(true, 0, answer), int(PWD_WRONG));
        QCOMPARE(CheckProNo(true, 6, answer), int(PWD_WRONG));
    }

    void digest_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("six zeros") << QByteArray("000000");
        QTest::newRow("level 2") << QByteArray("abc!12(");
        QTest::newRow("18 chars") << QByteArray("abcdefghiABCDEFGHI");
        QTest::newRow("utf-8") << QString::fromUtf16(u"\u5BC6\u7801").toLocal8Bit();
    }
    void digest()
    {
        QFETCH(QByteArray, text);
        const QString digest = Function::GetPwdDigest(text);
        QCOMPARE(digest, referenceDigest(text));
        QCOMPARE(digest.size(), 32);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(digest).hasMatch());
        // Only the bytes before a NUL count.
        QCOMPARE(Function::GetPwdDigest(text + QByteArray("\0tail", 5)), digest);
    }

    void digestsCompareExactly()
    {
        // Comparison is exact: case and length both matter, and an empty digest does not equal
        // 'A'.
        QVERIFY(digestsEqual(QStringLiteral("ABCDEF"), QStringLiteral("ABCDEF")));
        QVERIFY(!digestsEqual(QStringLiteral("ABCDEF"), QStringLiteral("ABCDEf")));
        QVERIFY(!digestsEqual(QStringLiteral("ABCDEF"), QStringLiteral("ABCDE")));
        QVERIFY(!digestsEqual(QString(), QStringLiteral("A")));
    }
};

QTEST_GUILESS_MAIN(TestPwdRules)
#include "test_pwdrules.moc"
