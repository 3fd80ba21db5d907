// Stand-ins for parts that are still being built elsewhere: the pictures,
// and the update check. Each goes away when its
// real part arrives.
#pragma once

#include <QPixmap>
#include <QWidget>

void CheckUpdate(QWidget *owner);

inline QPixmap Picture(int /*index*/) { return QPixmap(); }
inline QPixmap TitleStripPicture() { return QPixmap(); }
inline QPixmap ModeStripPicture() { return QPixmap(); }
inline QPixmap StatusStripPicture() { return QPixmap(); }
inline QPixmap ProgramIconPicture() { return QPixmap(); }
inline QPixmap DictGlyph() { return QPixmap(); }
inline QPixmap ExamGlyph() { return QPixmap(); }
inline QPixmap TextGlyph() { return QPixmap(); }
inline QPixmap OrderGlyph() { return QPixmap(); }
inline QPixmap SearchGlyph() { return QPixmap(); }
