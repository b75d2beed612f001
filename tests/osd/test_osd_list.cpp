// The presenter list panel: rows, colours, pages and the "more" entry.
#include "osd_fixture.h"

#include <cstring>

namespace {

// Draws the presenter list over the information screen and judges it by sampling pixels: one point
// for a bar's colour, a count of inked pixels for the presence of text. Tests fill the users
// array, call draw() with a focus, a count and a page, and probe the returned image through the
// small helpers. Positions are offsets from the frame origin, so they hold only for the output
// that SetUp starts. Drawing can also write to the records, which the last test checks.
constexpr int x0 = 112, y0 = 88; // the frame of output code 1
constexpr uint32_t kTeal = 0x007FA4, kYellow = 0xFFFF00, kOrange = 0xFF5C00;

class PresenterList : public OsdTest {
  protected:
    void SetUp() override {
        start(1, 1024, 768);
        std::memset(users, 0, sizeof users);
    }

    // Presenter i gets the address 10.0.0.(i + 1). With the default of -1 no index matches, so
    // everyone is queued.
    void fill_users(int n, int playing = -1) {
        for (int i = 0; i < n; ++i) {
            snprintf(users[i].disp_name, USER_NAME_LEN, "Presenter %d", i);
            snprintf(users[i].login_name, USER_NAME_LEN, "Presenter %d", i);
            snprintf(users[i].ip, USER_IP_LEN, "10.0.0.%d", i + 1);
            snprintf(users[i].state, USER_TEXT_LEN, "%s", i == playing ? "Playing" : "Queued");
        }
    }

    sim::Image draw(int focus, int count, int page) {
        // The information screen is drawn anew each time, so nothing of an earlier panel is left
        // under the next one.
        draw_osd(&jdec, 1, OSD_MODE_INFO, &_osdinfo);
        draw_user(&jdec, users, focus, count, 1, page);
        return screen();
    }

    // The colour of row r's bar (right end, away from the texts) and whether the row has text.
    static uint32_t bar(const sim::Image &img, int r) { return img.at(x0 + 365 + 320, y0 + 449 + 19 * r + 10); }
    // Rows are 19 pixels apart: row 2 starts at y0 + 449 + 38. The window begins 2 pixels lower
    // and is 14 high, so it stays inside its own row.
    static bool row_text(const sim::Image &img, int r) { return ink(img, x0 + 375, y0 + 449 + 19 * r + 2, 300, 14) > 20; }
    // Sampled at x0 + 420, just right of the window more_text() counts in, which ends at x0 + 415.
    static uint32_t more_box(const sim::Image &img) { return img.at(x0 + 365 + 55, y0 + 566 + 7); }
    static bool more_text(const sim::Image &img) { return ink(img, x0 + 375, y0 + 566, 40, 14) > 10; }

    user_entry users[USER_MAX];
};

TEST_F(PresenterList, ThirteenPresentersOnTheLastPageShowOneRowAndMore) {
    fill_users(13);
    // Pages count from 0 and hold six rows, so page 2 starts at index 12 and has one presenter
    // left of 13. The "more" entry stays even on this last page.
    sim::Image img = draw(-1, 13, 2);
    EXPECT_TRUE(row_text(img, 0)) << "presenter 12 in the first row";
    for (int r = 1; r < 6; ++r) EXPECT_FALSE(row_text(img, r)) << "row " << r;
    EXPECT_TRUE(more_text(img));
    EXPECT_EQ(kTeal, more_box(img));

    img = draw(-1, 13, 0);
    for (int r = 0; r < 6; ++r) EXPECT_TRUE(row_text(img, r)) << "row " << r;
    EXPECT_TRUE(more_text(img));
}

TEST_F(PresenterList, SixPresentersFillOnePageWithoutMore) {
    fill_users(6);
    // Exactly six is the boundary: a full page with nothing beyond it gets no "more" entry.
    sim::Image img = draw(-1, 6, 0);
    for (int r = 0; r < 6; ++r) EXPECT_TRUE(row_text(img, r)) << "row " << r;
    EXPECT_FALSE(more_text(img));
}

TEST_F(PresenterList, FocusIsYellowPlayingIsOrangeOthersTeal) {
    fill_users(5, /*playing=*/3);
    sim::Image img = draw(1, 5, 0);
    EXPECT_EQ(kTeal, bar(img, 0));
    EXPECT_EQ(kYellow, bar(img, 1));
    EXPECT_EQ(kTeal, bar(img, 2));
    EXPECT_EQ(kOrange, bar(img, 3));

    img = draw(3, 5, 0);
    EXPECT_EQ(kYellow, bar(img, 3)) << "focus wins over Playing";
    snprintf(users[0].state, USER_TEXT_LEN, "playing");
    EXPECT_EQ(kTeal, bar(draw(-1, 5, 0), 0)) << "only exactly \"Playing\" is orange";
}

TEST_F(PresenterList, FocusOnMoreLightsOnlyMore) {
    fill_users(8);
    // Eight presenters need a second page, so the entry exists. OSD_MORE_FOCUS takes the place of
    // a row index, and no row may light up with it.
    sim::Image img = draw(OSD_MORE_FOCUS, 8, 0);
    EXPECT_EQ(kYellow, more_box(img));
    for (int r = 0; r < 6; ++r) EXPECT_EQ(kTeal, bar(img, r)) << "row " << r;
}

TEST_F(PresenterList, NoPresentersLeaveAnEmptyPanel) {
    // Focus 0 points at a row that has no presenter; its bar must stay teal.
    sim::Image img = draw(0, 0, 0);
    for (int r = 0; r < 6; ++r) EXPECT_FALSE(row_text(img, r));
    EXPECT_EQ(kTeal, bar(img, 0));
}

TEST_F(PresenterList, WideNameIsShortenedInTheRecord) {
    fill_users(2);
    const char *long_name = "Presenter with a remarkably long display name";
    snprintf(users[1].disp_name, USER_NAME_LEN, "%s", long_name);
    sim::Image img = draw(-1, 2, 0);
    std::string shown = users[1].disp_name;
    // At most 18 characters including the three dots, so 15 or fewer of the name remain.
    EXPECT_LE(shown.size(), 18u) << shown;
    EXPECT_EQ("...", shown.substr(shown.size() - 3));
    // find() returning 0 means that what precedes the dots is an unchanged beginning of the long
    // name.
    EXPECT_EQ(0u, std::string(long_name).find(shown.substr(0, shown.size() - 3)));
    EXPECT_STREQ("Presenter 0", users[0].disp_name) << "a name that fits is untouched";
    EXPECT_STREQ("Presenter 1", users[1].login_name) << "the login name is never changed";
    // Measured in the 24-px font, drawn in the 16-px one: the shortened name ends well before the address.
    EXPECT_EQ(0, ink(img, x0 + 515, y0 + 449 + 19 + 2, 23, 14));
    EXPECT_GT(ink(img, x0 + 540, y0 + 449 + 19 + 2, 80, 14), 10) << "the address";
}

} // namespace
