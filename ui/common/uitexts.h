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

// The texts that code names (English wording in the comments).
enum UiText : unsigned int {
    TextTitle = 0,                    // "File encrypting lock ensures both security and convenience"
    TextRegisterPassword = 1,         // "Please register password:"
    TextConfirmPassword = 2,          // "Please confirm the password:"
    TextOldPassword = 3,              // "Please enter old password:"
    TextNewPassword = 4,              // "Please enter new password:"
    TextConfirmNewPassword = 5,       // "Please confirm the new password:"
    TextDecrypt = 9,                  // "Decrypt"
    TextOk = 10,                      // "OK"
    TextCancel = 11,                  // "Cancel"
    TextForgetPassword = 12,          // "Forget password"
    TextChangePassword = 13,          // "Change password"
    TextSetting = 14,                 // "Setting"
    TextAbout = 15,                   // "About"
    TextNotes = 16,                   // "Notes"
    TextClose = 17,                   // "Close"
    TextMinimize = 18,                // "Minimize"
    TextSettingTip = 19,              // "Setting"
    TextProtectionQuestionTitle = 20, // "Password protection question"
    TextRefresh = 29,                 // "Refresh"
    TextDelete = 34,                  // "Delete"
    TextPaste = 36,                   // "Paste"
    TextLanguageLabel = 40,           // "Software language:"
    TextSimplifiedChinese = 41,       // "Simplified Chinese"
    TextTraditionalChinese = 42,      // "Traditional Chinese"
    TextEnglish = 43,                 // "English"
    TextCipherLabel = 45,             // "Encryption algorithm:"
    TextCipherAes = 46,               // "AES256 hardware encryption algorithm"
    TextCipherSm4 = 47,               // "SM4 IDEA"
    TextAboutLeader = 48,             // "Leader in Mobile storage field"
    TextAboutVersion = 49,            // "QUORL File Encryption V1.1.1.3"
    TextAboutTravel = 50,             // "Locked files travel with your drive"
    TextAboutCiphers = 51,            // "AES256 or SM4, under one password"
    TextAboutBackup = 52,             // "Keep a backup of your files"
    TextNoteDamage = 53,              // "This software cannot avoid the damage and loss of your fi..."
    TextNoteMaxSize = 54,             // "The maximum size of the single file encrypted by this sof..."
    TextNoteNoForcedClose = 55,       // "This software encryption process can not be forced to clo..."
    TextNoteWindowsOnly = 57,         // "This software can only be used on Windows system,other sy..."
    TextDropHere = 58,                // "Encrypt by dragging or pasting the target file to this area"
    TextNoFolders = 59,               // "This software does not support encrypted folders!"
    TextFileTooLarge = 60,            // "File only in size of less than 4GB can be encrypted in th..."
    TextFileMissing = 61,             // "The file does not exists. Please retry!"
    TextFileEncrypted = 63,           // "The file is encrypted.Please retry!"
    TextLevelSimple = 64,             // "Six digits or letters"
    TextLevelMedium = 65,             // "A password of 6-18 digits that includes numbers, letters,..."
    TextLevelStrong = 66,             // "A password of 6-18 digits that must include characters "!..."
    TextProtectionQuestion = 68,      // "Password protection question:"
    TextDecryptionIn = 73,            // "Decryption in"
    TextResetHint = 75,               // "You can reset the password by entering correct answer to ..."
    TextChooseQuestion = 76,          // "Please choose your password protection question?"
    TextQuestionMotherBirthday = 77,  // "When is your mother's birthday?"
    TextQuestionBirthday = 78,        // "When is your birthday?"
    TextQuestionSchool = 79,          // "Which junior high school did you graduate from?"
    TextQuestionMovie = 80,           // "What's your favorite movie?"
    TextQuestionMobile = 81,          // "What's your mobile number?"
    TextYourAnswer = 82,              // "Your answer:"
    TextAnswerWrong = 83,             // "Your answer is incorrect. Please enter again"
    TextResetDone = 84,               // "Reset password successfully, please login again!"
    TextPasswordChanged = 94,         // "Password changed successfully"
    TextEnterPassword = 95,           // "Enter your password"
    TextDecryptSucceeded = 96,        // "Decryption success"
    TextDecryptFailed = 97,           // "Decryption failure"
    TextCalculatingSize = 98,         // "Calculating file size"
    TextEncrypting = 99,              // "Encrypting"
    TextEncryptSucceeded = 100,       // "Encrypted successfully"
    TextEncryptFailed = 101,          // "Encrypted unsuccessfully"
    TextReadFailed = 102,             // "Failed to read file"
    TextOpenFailed = 103,             // "Failed to open file"
    TextSourceExists = 104,           // "The source file already exists, please try again!"
    TextDestinationExists = 105,      // "The destination file already exists, please try again!"
    TextTooManyFiles = 107,           // "No more than 10 files can be encrypted at the same time!"
    TextNotContainer = 109,           // "Current file is not encrypted file, please try again!"
    TextDeleteFailed = 110,           // "Delete operation failed, please try again!"
    TextColumnName = 111,             // "Name"
    TextColumnDate = 112,             // "Change date"
    TextColumnType = 113,             // "Type"
    TextColumnSize = 114,             // "Size"
    TextDrive = 116,                  // "Drive:"
    TextCloseWhileEncrypting = 117,   // "Now encrypting,are you sure to close the software?"
    TextDecryptingNoSettings = 118,   // "Now decrypting,Please do not change the Settings!"
    TextEncryptingWait = 120,         // "The software is encrypting, please wait until the current..."
    TextAlreadyRunning = 121,         // "This software has started!"
};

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
    TextDriveGone,                   // a drop while the drive is not where it was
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
