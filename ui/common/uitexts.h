#pragma once
#include <QString>

// Every text a window shows is addressed by its index in three tables, one per
// language: 0 Simplified Chinese, 1 Traditional Chinese, 2 English.
constexpr unsigned int kUiTextCount = 128;

// The languages by their index in the tables, in the INI and in the settings
// dialog's list.
enum UiLanguage : int {
    LanguageSimplified = 0,
    LanguageTraditional = 1,
    LanguageEnglish = 2,
};

extern const QString g_TextSimplified[kUiTextCount];
extern const QString g_TextTraditional[kUiTextCount];
extern const QString g_TextEnglish[kUiTextCount];

// The refusals of the password judges (English wording in the comments).
enum JudgeText : unsigned int {
    TextPasswordEmpty = 86,     // "The password cannot be empty"
    TextPasswordBadLength = 90, // "Improper bits of password"
    TextPasswordIllegal = 91,   // "Password contains illegal character"
    TextPasswordWrong = 92,     // "Password formated is incorrect. Please retry!"
};

// The program's own texts, numbered on past the tables. GetUiText leaves
// them out: its answer for an index past the tables stays empty.
enum ExtraText : unsigned int {
    TextWriteFailure = kUiTextCount, // a value could not be written to the INI
    TextPasswordChanging,            // the wait of a password change
    TextDigestsPending,              // containers left for the next login; %1 their names
    TextMoreFiles,                   // the names not listed; %1 their count
    kExtraTextEnd
};

// The current language; plain int, used from the GUI thread only.
extern int g_Language;

namespace Function {

// The text of the current language; empty for an index past the tables or a
// language outside 0..2.
QString GetUiText(unsigned int index);
// The program's own text of index in language (any value outside 0..2 reads
// as English); empty outside their range.
QString GetExtraText(unsigned int index, int language);
// 0 or 1 as stored, 2 for every other value (which picks the Latin font).
int GetLanguage();
// Stores the value unchecked.
void SetLanguage(int language);
void ResetLanguage();

} // namespace Function
