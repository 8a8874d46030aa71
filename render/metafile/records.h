// The two record readers of the metafile player. Internal to
// render/metafile.
#pragma once

#include "render/metafile/player.h"

#include <string>
#include <vector>

namespace rqc::meta {

// Code-page text of a picture in the code page of the font's character
// set (Shift-JIS for 128, Windows Latin for 0, else the system's).
std::u16string decodeAnsi(const unsigned char* bytes, std::size_t count, std::uint8_t charset);
// The advances of the characters of code-page text from its advances per
// byte; empty when they do not come out one per UTF-16 unit of the text.
std::vector<double> advancesOfCharacters(const unsigned char* bytes, const std::vector<double>& perByte,
                                         std::uint8_t charset, std::size_t units);

// Plays the records of an enhanced metafile (its header included) until
// its end record, the end of the bytes or a record that does not fit.
void playEnhanced(Player& player, Bytes file);
// Plays the records of a Windows metafile after its 18-byte header.
void playWindows(Player& player, Bytes records);
// The first window origin and extent that the records of a Windows
// metafile set (the origin stays as given when none is set); false when
// they set no extent.
bool firstWindow(Bytes records, Point* origin, Point* extent);

}  // namespace rqc::meta
