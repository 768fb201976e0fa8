/*
 * Checks CRect sizes, hit tests and adjustments; after the first checks one rectangle is changed
 * step by step, so each expected value builds on the one before.
 */
#include <gtest/gtest.h>
#include <hostkit/compat.h>

TEST(CRect, EdgesAndAdjustments) {
  CRect r(10, 20, 110, 70);
  EXPECT_EQ(r.Width(), 100);
  EXPECT_EQ(r.Height(), 50);
  EXPECT_EQ(r.CenterPoint(), CPoint(60, 45));
  EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));    // left/top edges are inside
  EXPECT_FALSE(r.PtInRect(CPoint(110, 20)));  // right/bottom edges are outside
  EXPECT_FALSE(r.PtInRect(CPoint(10, 70)));
  EXPECT_FALSE(r.IsRectEmpty());
  EXPECT_TRUE(CRect(5, 5, 5, 9).IsRectEmpty());
  // Left lies beyond right, so a negative width counts as empty too.
  EXPECT_TRUE(CRect(9, 0, 5, 9).IsRectEmpty());

  r.OffsetRect(-10, 5);
  EXPECT_EQ(r, CRect(0, 25, 100, 75));
  r.DeflateRect(10, 5);
  EXPECT_EQ(r, CRect(10, 30, 90, 70));
  r.InflateRect(1, 2, 3, 4);
  EXPECT_EQ(r, CRect(9, 28, 93, 74));
  // Assigning through TopLeft writes into the rectangle itself and leaves the opposite corner
  // where it was.
  r.TopLeft() = CPoint(0, 0);
  EXPECT_EQ(r.TopLeft(), CPoint(0, 0));
  EXPECT_EQ(r.BottomRight(), CPoint(93, 74));
  r.SetRect(1, 2, 3, 4);
  EXPECT_EQ(r.Size(), CSize(2, 2));
  EXPECT_TRUE(r != CRect());
}
