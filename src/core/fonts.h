#pragma once

#include <QString>

// The program's three type faces, registered from the resources at start-up.
// Family names are the ones Qt reports for the files (Bricolage registers under a long name).
class Fonts
{
public:
    // Registers every font file under :/assets/fonts. Safe to call more than once.
    static void registerAll();

    static QString sans();    // Instrument Sans: body text
    static QString display(); // Bricolage Grotesque: titles
    static QString mono();    // JetBrains Mono: code, labels
};
