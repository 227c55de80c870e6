/*
 * Judges passwords, their confirmations and security answers, returning a PwdResult code, and
 * makes the digest under which passwords and answers are stored. Each judge refuses first on
 * emptiness and length, then on the level's character rules, and only last on equality or on the
 * digest, so the code returned names the first rule broken. Every character rule rests on
 * classesOf, which puts each character into one of six classes. Login, answer and
 * registration-flag judges read the configuration at every call.
 */
#include "account/pwdrules.h"
#include "account/pwdrules_p.h"
#include "app/configvalues.h"
#include "app/function.h"
#include "engine/containerformat.h"
#include "engine/md5.h"
#include "engine/wipe.h"

#include <cstring>

namespace {

// The classes found in a text; countOfFour counts digits, ASCII lower- and upper-case letters and
// the underscore, never the special or other class.
struct Classes
{
    bool digit = false, lower = false, upper = false, underscore = false, special = false, other = false;
    int countOfFour() const { return int(digit) + int(lower) + int(upper) + int(underscore); }
};

// Each character lands in exactly one class, tested in this order; the u < 128 test keeps
// non-ASCII code points away from strchr, so anything outside the ranges, the underscore and
// "!@#$%*", such as a space, a bracket or a non-ASCII letter, counts as other.
Classes classesOf(const QString& text)
{
    Classes c;
    for (QChar ch : text) {
        const ushort u = ch.unicode();
        if (u >= '0' && u <= '9')
            c.digit = true;
        else if (u >= 'a' && u <= 'z')
            c.lower = true;
        else if (u >= 'A' && u <= 'Z')
            c.upper = true;
        else if (u == '_')
            c.underscore = true;
        else if (u < 128 && std::strchr("!@#$%*", char(u)))
            c.special = true;
        else
            c.other = true;
    }
    return c;
}

// Two or more of the four classes, but never digits, underscore and a letter together: "abc123"
// passes, "ab_12" fails, and "123456" fails with one class.
bool meetsLevelOneClassRule(const QString& text)
{
    const Classes c = classesOf(text);
    return c.countOfFour() >= 2 && !(c.digit && c.underscore && (c.lower || c.upper));
}

// True on any special or other character, or on the mix the class rule refuses; "ab_c" has no
// digit and is not refused.
bool breaksLevelOneCharacterRule(const QString& text)
{
    const Classes c = classesOf(text);
    return c.special || c.other || (c.digit && c.underscore && (c.lower || c.upper));
}

bool lengthIn(const QString& text, int lo, int hi)
{
    return text.size() >= lo && text.size() <= hi;
}

QString storedValue(ConfigKey key)
{
    return readConfig(key).toString();
}

bool digestMatches(const QString& text, const QString& digest)
{
    return digestsEqual(Function::GetPwdDigest(text.toLocal8Bit()), digest);
}

bool hasNonAlnum(const QString& text)
{
    const Classes c = classesOf(text);
    return c.underscore || c.special || c.other;
}

// A special character plus two of the four classes: "abc12!" passes, "abcde!" has one class and
// fails.
bool isMatchingAllAndOther(const QString& text)
{
    const Classes c = classesOf(text);
    return c.special && c.countOfFour() >= 2;
}

bool countCharClasses(int mode, const QString& text)
{
    if (mode == 1)
        return meetsLevelOneClassRule(text);
    if (mode == 2)
        return isMatchingAllAndOther(text);
    return false;
}

// Mode 2 applies the level-one character rule, mode 3 refuses text lacking the special-character
// mix; any other mode refuses nothing.
bool isIllegalForLevel(int mode, const QString& text)
{
    if (mode == 2)
        return breaksLevelOneCharacterRule(text);
    if (mode == 3)
        return !isMatchingAllAndOther(text);
    return false;
}

// The first listed string found, or nullptr; "//" matches only two slashes in a row, so a single
// slash passes.
const char* forbiddenStringIn(const QString& text)
{
    static const char* const kForbidden[] = {"(", ")", "-",  "+", "{",  "}", "\\", "~", "`", "^",
                                             "<", ">", "//", "?", "\"", ":", ";",  ",", "'", "|"};
    for (const char* s : kForbidden) {
        if (text.contains(QLatin1String(s)))
            return s;
    }
    return nullptr;
}

// What both judges of a new password and its confirmation refuse first:
// either empty, then six letters or digits at level 0, 6 to 18 characters at
// the others. PWD_OK when neither is refused here.
int pairShapeRefusal(const QString& first, const QString& second, int level)
{
    if (first.isEmpty() || second.isEmpty())
        return PWD_EMPTY;
    if (level == 0) {
        if (first.size() != 6 || second.size() != 6)
            return PWD_BAD_LENGTH;
        if (hasNonAlnum(first) || hasNonAlnum(second))
            return PWD_ILLEGAL_CHAR;
    } else if (!lengthIn(first, 6, 18) || !lengthIn(second, 6, 18)) {
        return PWD_BAD_LENGTH;
    }
    return PWD_OK;
}

// The password was registered under one of the three levels, so the right
// one passes that level's rules; a wrong one hears level 0's answer.
template <typename Judge>
int atAnyLevel(Judge judge)
{
    for (const int level : {1, 2}) {
        if (judge(level) == PWD_OK)
            return PWD_OK;
    }
    return judge(0);
}

} // namespace

bool digestsEqual(const QString& a, const QString& b)
{
    return sameDigest(a.toStdString(), b.toStdString());
}

// With no PassWord stored the pair is judged as a new password and confirmation; otherwise second
// is judged by the level's rules before any digest is made and compared with the stored one in
// first.
int CheckPwd(QString first, QString second, int level)
{
    if (first.isEmpty() || second.isEmpty())
        return PWD_EMPTY;
    if (storedValue(ConfigKey::PassWord).isEmpty())
        return CheckNewPwd(first, second, level);

    if (level == 0) {
        if (second.size() != 6)
            return PWD_BAD_LENGTH;
        if (hasNonAlnum(second))
            return PWD_ILLEGAL_CHAR;
    } else if (level == 1) {
        if (!lengthIn(second, 6, 18))
            return PWD_BAD_LENGTH;
        // Class rule before character rule: "ab_12x" hears PWD_WRONG, while "abc!12" passes the
        // class rule and hears PWD_ILLEGAL_CHAR.
        if (!countCharClasses(1, second))
            return PWD_WRONG;
        if (isIllegalForLevel(2, second))
            return PWD_ILLEGAL_CHAR;
    } else {
        // Level 2 and every other level; no forbidden strings at login.
        if (!lengthIn(second, 6, 18))
            return PWD_BAD_LENGTH;
        if (!countCharClasses(2, second))
            return PWD_WRONG;
    }
    return digestMatches(second, first) ? PWD_OK : PWD_WRONG;
}

int CheckPwdAtAnyLevel(const QString& first, const QString& second)
{
    return atAnyLevel([&](int level) { return CheckPwd(first, second, level); });
}

int CheckUpdatePwdAtAnyLevel(const QString& first, const QString& second)
{
    return atAnyLevel([&](int level) { return CheckUpdatePwd(first, second, level); });
}

// Level 0 is judged by shape alone before equality. Level 1 tests the class rule on second only,
// since a differing first still ends in PWD_WRONG at the equality test; levels above 1 look for
// forbidden strings before the special-character rule.
int CheckNewPwd(const QString& first, const QString& second, int level)
{
    const int shape = pairShapeRefusal(first, second, level);
    if (shape != PWD_OK)
        return shape;
    if (level == 1) {
        if (!countCharClasses(1, second))
            return PWD_WRONG;
        if (isIllegalForLevel(2, second) || isIllegalForLevel(2, first))
            return PWD_ILLEGAL_CHAR;
    } else if (level != 0) {
        if (forbiddenStringIn(first) || forbiddenStringIn(second))
            return PWD_ILLEGAL_CHAR;
        if (!countCharClasses(2, second) || !countCharClasses(2, first))
            return PWD_WRONG;
    }
    return first == second ? PWD_OK : PWD_WRONG;
}

// As CheckNewPwd, except that no forbidden strings are looked for above level 1 and, at level 1,
// the character rule runs before the class rule.
int CheckUpdatePwd(QString first, QString second, int level)
{
    const int shape = pairShapeRefusal(first, second, level);
    if (shape != PWD_OK)
        return shape;
    if (level == 1) {
        if (isIllegalForLevel(2, first) || isIllegalForLevel(2, second))
            return PWD_ILLEGAL_CHAR;
        // Login applies the class rule: a password it would refuse must not
        // be accepted here, or the user could never log in again.
        if (!countCharClasses(1, first) || !countCharClasses(1, second))
            return PWD_WRONG;
    } else if (level != 0) {
        if (!countCharClasses(2, first) || !countCharClasses(2, second))
            return PWD_WRONG;
    }
    return first == second ? PWD_OK : PWD_WRONG;
}

// Without compare only emptiness is judged. A question outside 1 to 5, or one with no stored
// answer, is PWD_WRONG, so an unset question never matches.
int CheckProNo(bool compare, int question, QString answer)
{
    if (answer.isEmpty())
        return PWD_EMPTY;
    if (!compare)
        return PWD_OK;
    if (question < 1 || question > 5)
        return PWD_WRONG;
    const QString stored = storedValue(questionKey(question));
    return !stored.isEmpty() && digestMatches(answer, stored) ? PWD_OK : PWD_WRONG;
}

bool CheckRegisterFlag()
{
    return !storedValue(ConfigKey::PassWord).isEmpty();
}

namespace Function {

// Exactly 32 characters are taken from out; the stack buffer is wiped before returning so only the
// QString keeps the digest.
QString GetPwdDigest(const QByteArray& text)
{
    // The same check string the container header carries.
    char out[33];
    passwordCheckDigest(text.constData(), out);
    const QString digest = QString::fromLatin1(out, 32);
    wipeMemory(out, sizeof out);
    return digest;
}

} // namespace Function
