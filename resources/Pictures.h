// The program's pictures, compiled into the resources of pellora_resources.
// Linking that library is enough to make the paths below work.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// Strips behind the title, the mode buttons and the status line; uniform
// across, so they stretch to any width.
inline constexpr char TitleStripPath[] = ":/pictures/title.png";    // 406 x 30
inline constexpr char ModeStripPath[] = ":/pictures/mode.png";      // 406 x 30
inline constexpr char StatusStripPath[] = ":/pictures/status.png";  // 406 x 22
// The program icon at 24 x 24, as the title strip shows it.
inline constexpr char ProgramIcon24Path[] = ":/pictures/icon24.png";
// Glyph of the button that orders a human translation (a red pencil).
inline constexpr char OrderGlyphPath[] = ":/pictures/order.png";
// Glyph of the selection popup's pin (a red push pin), 16 x 16.
inline constexpr char PinGlyphPath[] = ":/pictures/pin.png";

// The pictures of the window's image list, 16 x 16 each. The menu pictures
// of the three modes double as the glyphs of the mode buttons, and the search
// picture as the glyph of the search button.
enum TPictureIndex : int {
    piDict = 0,
    piExam = 1,
    piText = 2,
    piSettings = 3,
    piMinimise = 4,
    piMaximise = 5,
    piRestore = 6,
    piClose = 7,
    piPrevious = 8,
    piNext = 9,
    piSearch = 10,
};
inline constexpr int PictureCount = 11;

// Resource path of a picture (":/pictures/image03.png"); empty outside 0..10.
QString PicturePath(int index);
// The picture itself; a null pixmap outside 0..10.
QPixmap Picture(int index);
// The program icon in all its sizes (16 to 256 pixels).
QIcon ProgramIcon();

// Shorthands for the window's pictures.
QPixmap TitleStripPicture();
QPixmap ModeStripPicture();
QPixmap StatusStripPicture();
QPixmap ProgramIconPicture();  // 24 x 24
// Glyphs of the mode buttons and the search button, 16 x 16.
QPixmap DictGlyph();
QPixmap ExamGlyph();
QPixmap TextGlyph();
QPixmap OrderGlyph();
QPixmap PinGlyph();
QPixmap SearchGlyph();
