/*
 * Gives points, sizes and rectangles value arithmetic on top of plain aggregates, so the wrappers
 * can be passed wherever the plain structs are expected. The wrappers add no data members; each
 * converts implicitly from its plain struct, which lets results and arguments of both kinds mix.
 * Most of the rectangle's moving and resizing overloads funnel into a few edge-adjusting methods,
 * and nothing clamps or reorders edges unless NormalizeRect is called.
 */
#pragma once
// POINT, SIZE and RECT with the MFC wrappers CPoint, CSize and CRect (inline, value types).
// A rectangle's right and bottom edges are exclusive, as in Windows: PtInRect counts the left and
// top edges in and the right and bottom edges out.
#include <utility>

#include <hostkit/compat/types.h>

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
// Field order matters: CRect fills it by position, and its TopLeft and BottomRight view left/top
// and right/bottom as adjacent x/y pairs.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPPOINT = POINT *;
using LPSIZE = SIZE *;
using LPRECT = RECT *;
using LPCRECT = const RECT *;

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int x, int y) : SIZE{x, y} {}
  CSize(SIZE s) : SIZE(s) {}
  bool operator==(const CSize &o) const { return cx == o.cx && cy == o.cy; }
  bool operator!=(const CSize &o) const { return !(*this == o); }
  CSize operator+(SIZE o) const { return CSize(cx + o.cx, cy + o.cy); }
  CSize operator-(SIZE o) const { return CSize(cx - o.cx, cy - o.cy); }
  CSize operator-() const { return CSize(-cx, -cy); }
  void operator+=(SIZE o) { cx += o.cx, cy += o.cy; }
  void operator-=(SIZE o) { cx -= o.cx, cy -= o.cy; }
};

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int initX, int initY) : POINT{initX, initY} {}
  CPoint(POINT p) : POINT(p) {}
  CPoint(SIZE s) : POINT{s.cx, s.cy} {}
  void Offset(int dx, int dy) { x += dx, y += dy; }
  void Offset(POINT p) { Offset(p.x, p.y); }
  void Offset(SIZE s) { Offset(s.cx, s.cy); }
  void SetPoint(int nx, int ny) { x = nx, y = ny; }
  bool operator==(const CPoint &o) const { return x == o.x && y == o.y; }
  bool operator!=(const CPoint &o) const { return !(*this == o); }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
  // The difference of two positions is a size, while subtracting a SIZE gives a position: (7,5) -
  // (2,1) is the size 5 by 4.
  CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
  CPoint operator-() const { return CPoint(-x, -y); }
  void operator+=(SIZE s) { Offset(s); }
  void operator-=(SIZE s) { Offset(-s.cx, -s.cy); }
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT &r) : RECT(r) {}
  // Copies the rectangle pointed to; r is dereferenced unchecked, so it must not be null.
  CRect(LPCRECT r) : RECT(*r) {}
  CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
  CRect(POINT top_left, POINT bottom_right) : RECT{top_left.x, top_left.y, bottom_right.x, bottom_right.y} {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  // On a non-const rectangle this is a reference into it, so changing the result moves that corner
  // and leaves the opposite one; the const overload returns a copy.
  CPoint &TopLeft() { return *reinterpret_cast<CPoint *>(&left); }
  CPoint &BottomRight() { return *reinterpret_cast<CPoint *>(&right); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division rounds toward zero: edges 1 and 4 give 2, but -4 and -1 give -2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  // Empty when it has no area (width or height zero or negative).
  BOOL IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
  // Stricter than IsRectEmpty: {5,5,5,5} is empty but not null.
  BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  // With left > right or top > bottom no point can match, so normalize such a rectangle first.
  BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
  void SetRectEmpty() { SetRect(0, 0, 0, 0); }
  void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
  void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
  void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
  // Moves both opposite edges, so the width grows by 2 * dx: {10,10,20,20} with (2,3) becomes
  // {8,7,22,23}.
  void InflateRect(int dx, int dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
  void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
  void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
  // Too large an amount crosses the edges: a width of 10 deflated by 6 becomes -2.
  void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  void DeflateRect(SIZE s) { InflateRect(-s.cx, -s.cy); }
  void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
  // Swaps each axis on its own: {30,5,10,20} becomes {10,5,30,20}.
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  // Shifts by the distance from the current corner, which keeps the size: {10,20,30,50} moved to
  // (0,0) becomes {0,0,20,30}.
  void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
  bool operator==(const CRect &o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
  bool operator!=(const CRect &o) const { return !(*this == o); }
  // The pointer refers to this object, so a callee's writes land here and it is valid only while
  // the object lives.
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};
