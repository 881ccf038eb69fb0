/*
 * Checks the tray pictures at each size in kIconSizes by sampling a corner and a point inside the
 * disc, and by comparing the states with one another.
 */
#include <gtest/gtest.h>

#include "relay/tray/IconPictures.h"

namespace relay {
namespace {

// The pixel (A, R, G, B) at x, y.
std::array<int, 4> Pixel(const IconPicture& p, int x, int y) {
    // The bytes lie row by row, four to a pixel with alpha first: in a picture 22 wide, pixel (4,
    // 11) starts at (11 * 22 + 4) * 4 = 984. Nothing checks x and y here.
    const uint8_t* q = &p.argb[(static_cast<size_t>(y) * p.width + x) * 4];
    return {q[0], q[1], q[2], q[3]};
}

TEST(IconPicturesTest, EveryStateHasItsOwnOpaqueDiscOnTransparency) {
    for (int size : kIconSizes) {
        const IconPicture ready = MakeIconPicture(kIconReady, size);
        const IconPicture docked = MakeIconPicture(kIconPenDocked, size);
        const IconPicture stopped = MakeIconPicture(kIconStopped, size);
        for (const IconPicture* p : {&ready, &docked, &stopped}) {
            ASSERT_EQ(p->width, size);
            ASSERT_EQ(p->height, size);
            ASSERT_EQ(p->argb.size(), static_cast<size_t>(size) * size * 4);
            EXPECT_EQ(Pixel(*p, 0, 0)[0], 0) << "corner of size " << size;
            EXPECT_EQ(Pixel(*p, size / 5, size / 2)[0], 255) << "inside of size " << size;
        }
        EXPECT_NE(ready.argb, docked.argb);
        EXPECT_NE(docked.argb, stopped.argb);
        EXPECT_NE(ready.argb, stopped.argb);
        const auto blue = Pixel(ready, size / 5, size / 2);
        const auto green = Pixel(docked, size / 5, size / 2);
        // Index 1 is red, 2 green and 3 blue, so the ready disc must lean to blue and the docked
        // one to green.
        EXPECT_GT(blue[3], blue[1]);
        EXPECT_GT(green[2], green[1]);
    }
}

TEST(IconPicturesTest, UnknownIconLooksStopped) {
    EXPECT_EQ(MakeIconPicture(1, 22).argb, MakeIconPicture(kIconStopped, 22).argb);
}

}  // namespace
}  // namespace relay
