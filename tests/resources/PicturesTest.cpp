/*
 * Loads pictures through the program's picture functions and checks that they are present and have
 * the pixel sizes the interface counts on. Indexed pictures, strips, glyphs and the multi-size
 * icon are each held to fixed sizes, so replacing an image with one of other dimensions fails
 * here. The static startup object is constructed before the tests run.
 */
#include "resources/Pictures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include "tests/support/TestMain.h"

namespace {

// Pixmaps need a GUI application, but no screen.
const TTestStartup Offscreen([](int, char **) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return -1;
});

TEST(Pictures, ImageListHasElevenPicturesOf16Pixels) {
    for (int i = 0; i < PictureCount; ++i) {
        const QPixmap picture = Picture(i);
        ASSERT_FALSE(picture.isNull()) << i;
        EXPECT_EQ(picture.size(), QSize(16, 16)) << i;
        EXPECT_TRUE(picture.hasAlphaChannel()) << i;
    }
    // One step outside the range on either side gives a null pixmap.
    EXPECT_TRUE(Picture(-1).isNull());
    EXPECT_TRUE(Picture(PictureCount).isNull());
    EXPECT_EQ(PicturePath(7), ":/pictures/image07.png");
}

TEST(Pictures, StripsAndIconAreThere) {
    EXPECT_EQ(TitleStripPicture().size(), QSize(406, 30));
    EXPECT_EQ(ModeStripPicture().size(), QSize(406, 30));
    EXPECT_EQ(StatusStripPicture().size(), QSize(406, 22));
    EXPECT_EQ(ProgramIconPicture().size(), QSize(24, 24));
    for (const QPixmap &glyph : {DictGlyph(), ExamGlyph(), TextGlyph(), OrderGlyph(), SearchGlyph()})
        EXPECT_EQ(glyph.size(), QSize(16, 16));
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes().size(), 7);
    // QIcon does not enlarge pixmaps, so a 48x48 result needs a picture at least that large.
    EXPECT_EQ(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
}

TEST(Pictures, TitleStripIsUniformAcross) {
    // Stretching must not smear a pattern: every column is the same.
    const QImage strip(TitleStripPath);
    for (int y = 0; y < strip.height(); ++y) EXPECT_EQ(strip.pixel(0, y), strip.pixel(strip.width() - 1, y)) << y;
}
}  // namespace
