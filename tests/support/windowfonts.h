#pragma once
// The fonts the window tests measure with, and what to install when one is
// missing: without them the metrics are another font's and the failure would
// say nothing about why.
#include "ui/common/parentdlg.h"

#include <QFont>
#include <QFontInfo>
#include <QString>

// Empty when "SimHei" and "Calibri" land on the fonts the look was made for;
// else which Debian package to install.
inline QString missingWindowFonts()
{
    installFontSubstitutions();
    struct Wanted
    {
        const char* name;
        const char* family;
        const char* package;
    };
    static const Wanted wanted[] = {
        {"SimHei", "WenQuanYi Micro Hei", "fonts-wqy-microhei"},
        {"Calibri", "Carlito", "fonts-crosextra-carlito"},
    };
    QString missing;
    for (const Wanted& w : wanted) {
        const QString got = QFontInfo(QFont(QString::fromLatin1(w.name))).family();
        if (got != QLatin1String(w.family))
            missing += QStringLiteral("\"%1\" lands on \"%2\", not \"%3\": install the package %4. ")
                           .arg(QLatin1String(w.name), got, QLatin1String(w.family), QLatin1String(w.package));
    }
    return missing.trimmed();
}

// In a test function: the fonts are there, or the case fails naming the package.
#define REQUIRE_WINDOW_FONTS()                                                                                         \
    do {                                                                                                               \
        const QString missingFonts = missingWindowFonts();                                                             \
        QVERIFY2(missingFonts.isEmpty(), qPrintable(missingFonts));                                                    \
    } while (false)
