#pragma once

#include <QColor>
#include <QPixmap>

// The program's pictures, drawn in code so that every one of them is our own and scales cleanly.
namespace quorvel::art {

inline const QColor kAccent{191, 65, 27};
inline const QColor kAccentTint{251, 228, 218};
inline const QColor kInk{36, 50, 63};
inline const QColor kMuted{107, 119, 133};
inline const QColor kLine{216, 222, 229};
inline const QColor kGood{46, 150, 92};
inline const QColor kBad{200, 60, 50};

inline constexpr int kGlyphSize = 24;
inline constexpr int kGlyphCount = 19;

// The 24-pixel image list of the main window: 6 a step, 7 the current step, 8 marked, 9 not marked,
// 12 new search, 13 back, 14 next, 15 go, 17 cancel or close, 18 preview; the rest are spares.
QPixmap Glyph(int index);
// Removable drive (a USB stick) or any other drive (a hard disk), 56 pixels.
QPixmap DrivePicture(bool removable);
// Quick search or full analysis, 72 pixels.
QPixmap ModePicture(bool full);
QPixmap WelcomePicture();
// The type icons of ImageListTypeOfFiles (32 pixels), index by FileTypeIndex.
QPixmap TypeIcon(int index);
inline constexpr int kTypeIconCount = 9;
// The type icon of a file whose data would not decode: greyed, without the type's colour, with a photo
// torn in two over the page (48 pixels).
QPixmap DamagedTypeIcon(int index);
// Destinations: 1 folder, 2 CD/DVD, 3 FTP; 44 pixels.
QPixmap PathPicture(int path);
// The plus and minus marks of the mode descriptions, 18 pixels.
QPixmap SignIcon(bool plus);
QPixmap LogoMark(int size);
QPixmap FinalPicture(bool complete = true);
// Title bar buttons: 0 minimize, 1 close; 16 pixels, white.
QPixmap ChromeGlyph(int kind);

}  // namespace quorvel::art
